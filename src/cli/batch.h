#pragma once
// Several photos through one command: the photos and folders a command was given, where each
// result goes, the masks matched to photos by name, and a small pool that runs them with one
// progress line per photo. A command only says how it handles one photo.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace pm::cli {

// What a photo command was given on its command line besides its own options.
struct PhotoArguments {
    std::vector<std::string> photos;  // photo files and folders of photos
    std::string output;               // -o: the one result of a single photo
    std::string outDir;               // -O: the folder the results of several photos go to
    int jobs = 1;                     // photos worked on at once
    std::vector<std::string> masks;   // for commands that take masks: files and folders of masks
};

// Registers PHOTO..., -o, -O and --jobs on a command; `photoHelp` and `outputHelp` describe
// the single-photo form.
void addPhotoArguments(CLI::App* command, PhotoArguments& args, const std::string& photoHelp,
                       const std::string& outputHelp);
// Registers --mask for commands that take one mask per photo; several --mask or a folder match
// masks to photos by name.
CLI::Option* addMaskArgument(CLI::App* command, PhotoArguments& args, const std::string& help);

// One photo's work: where it is read from and written to, and its mask when the command takes
// one. The run writes its error as one "error: " line, as the single-photo commands do.
struct PhotoTask {
    std::string photo;
    std::string output;
    std::string mask;
};
using PhotoRun = std::function<int(const PhotoTask& task, std::ostream& err)>;

// The run of a command whose options name its photo, output and (if it has one) mask: each
// photo gets a copy of the options given, with its own paths.
template <typename Options, typename Run>
PhotoRun photoRunOf(const Options& options, Run run) {
    return [&options, run](const PhotoTask& task, std::ostream& err) {
        Options one = options;
        one.photo = task.photo;
        one.output = task.output;
        if constexpr (requires { one.mask; }) one.mask = task.mask;
        return run(one, err);
    };
}

struct PhotoCommand {
    bool writesPng = false;    // results are PNG whatever the photo's type (masks)
    bool takesMasks = false;   // every photo needs a mask, matched by name
};

// The photo files of a folder: the picture types a photo comes in, by name, without hidden
// files or subfolders.
std::vector<std::string> photosInFolder(const std::string& folder);

// Of `masks`, the one for `photo`: named as the photo, or with "_mask" or ".mask" after its
// name, with any picture extension. nullopt and a reason when there is none or more than one.
std::optional<std::string> maskForPhoto(const std::string& photo, const std::vector<std::string>& masks,
                                        std::string* why);

// The accepted range of --jobs on this machine.
int maxJobs();

// With one photo and -o, runs it exactly as the single-photo command. With several photos, a
// folder or -O, runs every photo to OUTDIR (created when missing): one line per photo
// ("[3/12] a.jpg ok (1.2 s)" or "[3/12] a.jpg failed: reason") and a closing count, going on
// past failures. Returns the exit code: non-zero when anything was refused or failed.
int runPhotos(const PhotoArguments& args, const PhotoCommand& command, const PhotoRun& run, std::ostream& err);

}  // namespace pm::cli
