#pragma once
// photomend-server's command line: one table of options, each with the range it may take, and
// a refusal in one line that names the option when a value is out of range or no number.
#include <ostream>
#include <string>

#include "server/server.h"

namespace pm::server {

struct ServerCommandLine {
    ServerOptions options;
    std::string dataDir;  // where the self-made certificate is kept
    std::string cascade;
    std::string gallery;
    std::string damageModel;  // the learned damage detector auto repair marks damage with
    int drainSeconds = 30;  // how long SIGTERM waits for the requests in flight
};

// Fills `line` from the arguments. -1: go on and serve; otherwise the exit code (0 after
// --help, 2 after a refusal, which goes to `err` as one line).
int parseServerCommandLine(int argc, const char* const* argv, ServerCommandLine& line, std::ostream& out,
                           std::ostream& err);

}  // namespace pm::server
