#pragma once
// Files the programs ship with (the face cascade, the colour gallery, learned models), found
// relative to the running program so that an installed copy works wherever its prefix was
// moved, and a program run from the build tree finds the checkout's files.
#include <string>
#include <vector>

namespace pm {

// Where shipped files are looked for, best first: PREFIX/share/photomend for a program in
// PREFIX/bin, a "resources" folder beside the program, then the build's and the checkout's
// resources folders.
std::vector<std::string> resourceFolders();

// The path of the shipped file or folder `name` ("haarcascade_frontalface_default.xml",
// "gallery", "models/…") in the first of those folders that has it; empty when none does.
std::string resourcePath(const std::string& name);

}  // namespace pm
