#pragma once
// photomend-bench-server's pool run: the photomend-server program behind HAProxy (deploy/'s
// configuration), with one server and with three, each against one server reached directly.
#include "engine/core/picture.h"

namespace pm::bench {

// Prints the comparison; false when the servers or HAProxy could not be started.
bool runPoolComparison(const Picture& sent);

}  // namespace pm::bench
