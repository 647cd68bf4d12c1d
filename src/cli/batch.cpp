/*
 * Runs one photo command over one photo or many. runPhotos picks the single form, which checks -o
 * and the mask and calls the run once, or the batch form. The batch form checks its options,
 * expands folders into photo and mask files and creates OUTDIR. planBatch then gives each photo a
 * result path, a matched mask or a refusal, and runPool works through the items on several
 * threads. Those threads share an atomic index and one ProgressLines, whose closing count gives
 * the exit code.
 */
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "cli/cli_support.h"

namespace pm::cli {
namespace {

namespace fs = std::filesystem;

// Any filesystem error, including a missing path, counts as not a folder, so such a path is
// handled as a file.
bool isFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string lowercase(std::string text) {
    // Each char goes through unsigned char first, because std::tolower on a negative char value is
    // undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hasPhotoExtension(const fs::path& path) {
    static const std::set<std::string> kExtensions = {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".bmp", ".webp"};
    // The extension keeps its dot and is lowercased first, so "A.JPG" matches ".jpg".
    return kExtensions.count(lowercase(path.extension().string())) > 0;
}

// Files as given, folders as the photos in them, in the order given.
std::vector<std::string> expand(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        // A missing or mistyped path is passed on unchanged and fails at its own run, not here.
        if (!isFolder(path)) {
            files.push_back(path);
            continue;
        }
        const std::vector<std::string> inFolder = photosInFolder(path);
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    return files;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The same file whichever way it was named, also for files that do not exist yet.
std::string identity(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    // weakly_canonical resolves the part of the path that exists; if it fails, the absolute,
    // lexically normalised path stands in. For example, "out/../a.png" becomes the absolute path
    // of "a.png".
    return ec ? fs::absolute(path, ec).lexically_normal().string() : canonical.string();
}

// A photo of the batch with where its result goes; `refusal` says why it is not run at all.
struct BatchItem {
    PhotoTask task;
    std::string refusal;
};

std::vector<BatchItem> planBatch(const std::vector<std::string>& photos, const std::vector<std::string>& masks,
                                 const PhotoArguments& args, const PhotoCommand& command) {
    // Masks are counted as inputs too, so a result that would land on a mask file is refused as
    // well.
    std::set<std::string> inputs;
    for (const auto* list : {&photos, &masks})
        for (const std::string& file : *list) inputs.insert(identity(file));
    std::map<std::string, std::string> resultOf;  // result identity -> the photo it belongs to
    std::vector<BatchItem> items;
    for (const std::string& photo : photos) {
        BatchItem item;
        item.task.photo = photo;
        const fs::path source(photo);
        // Results keep the photo's type where they can be written in it.
        const bool keepsType = !command.writesPng && outputTypeOf(photo).has_value();
        // For example, "x/a.tif" keeps ".tif" when outputTypeOf gives a type and the command does
        // not write PNG; otherwise it becomes "a.png". "p/a.jpg" and "q/a.jpg" give the same
        // result, so the second is refused below.
        const std::string name = source.stem().string() + (keepsType ? source.extension().string() : ".png");
        item.task.output = (fs::path(args.outDir) / name).string();
        const std::string result = identity(item.task.output);
        // A refused photo's result is not recorded in resultOf, so only accepted photos can claim
        // a result.
        if (inputs.count(result) > 0) {
            item.refusal = "its result " + item.task.output + " would overwrite one of the inputs; choose another -O";
        } else if (const auto earlier = resultOf.find(result); earlier != resultOf.end()) {
            item.refusal = "its result " + item.task.output + " is already the result of " + earlier->second;
        } else {
            resultOf.emplace(result, photo);
        }
        // Masks are matched only for photos not already refused. maskForPhoto's reason becomes the
        // refusal.
        if (item.refusal.empty() && command.takesMasks) {
            std::string why;
            const auto mask = maskForPhoto(photo, masks, &why);
            if (mask) item.task.mask = *mask;
            else item.refusal = why;
        }
        // Refused items stay in the plan so they get their own progress line and count as failed.
        items.push_back(std::move(item));
    }
    return items;
}

// What one photo's run said: its error line becomes the reason, anything else (warnings) is
// passed on below its progress line.
struct RunReport {
    bool ok = false;
    std::string reason;
    std::string otherLines;
};

RunReport runOne(const BatchItem& item, const PhotoRun& run) {
    RunReport report;
    if (!item.refusal.empty()) {
        report.reason = item.refusal;
        return report;
    }
    std::ostringstream said;
    // Starts at 1 so that a run that throws counts as failed.
    int code = 1;
    try {
        code = run(item.task, said);
    } catch (const std::exception& e) {
        said << "error: " << e.what() << '\n';
    } catch (...) {
        said << "error: the photo's run failed\n";
    }
    std::istringstream lines(said.str());
    for (std::string line; std::getline(lines, line);) {
        // Only the first "error: " line becomes the reason, minus its 7-character prefix; any
        // later error lines are passed on with the other lines.
        if (report.reason.empty() && line.rfind("error: ", 0) == 0) report.reason = line.substr(7);
        else report.otherLines += line + '\n';
    }
    report.ok = code == 0;
    // A non-zero exit without an error line still gets a reason. With exit 0, an error line is
    // kept but not printed.
    if (!report.ok && report.reason.empty()) report.reason = "the command ended with exit code " + std::to_string(code);
    return report;
}

// Progress lines are written whole, one photo at a time, from whichever worker finished it.
class ProgressLines {
public:
    ProgressLines(std::ostream& out, size_t total) : out_(out), total_(total) {}

    // The counter follows finishing order, not plan order. The line and the run's other lines go
    // out in one write under the lock, so output from different workers never interleaves.
    void report(const std::string& photo, const RunReport& r, double seconds) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        if (!r.ok) ++failed_;
        char time[32];
        // One decimal place: 1.23 s is shown as "1.2".
        std::snprintf(time, sizeof time, "%.1f", seconds);
        const std::string name = fs::path(photo).filename().string();
        std::string line = "[" + std::to_string(finished_) + "/" + std::to_string(total_) + "] " + name;
        line += r.ok ? " ok (" + std::string(time) + " s)\n" : " failed: " + r.reason + "\n";
        out_ << (line + r.otherLines) << std::flush;
    }

    // "10 done, 2 failed"; the exit code follows from it.
    int summarise() {
        const std::lock_guard<std::mutex> lock(mutex_);
        out_ << (finished_ - failed_) << " done, " << failed_ << " failed" << std::endl;
        // Refused photos are counted in failed_, so any refusal makes the exit code 1.
        return failed_ == 0 ? 0 : 1;
    }

private:
    std::ostream& out_;
    std::mutex mutex_;
    size_t total_;
    size_t finished_ = 0;
    size_t failed_ = 0;
};

int runPool(const std::vector<BatchItem>& items, int jobs, const PhotoRun& run, std::ostream& err) {
    ProgressLines progress(err, items.size());
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        // Each next++ claims a distinct index, so every item runs exactly once; a worker stops at
        // the first index past the end.
        for (size_t i = next++; i < items.size(); i = next++) {
            const auto start = std::chrono::steady_clock::now();
            const RunReport report = runOne(items[i], run);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            progress.report(items[i].task.photo, report, took.count());
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread is one worker, so jobs 4 with 10 items adds 3 threads, and jobs 8 with 2
    // items adds 1. items must not be empty, or the subtraction wraps around; runBatch ensures
    // this by refusing an empty photo list.
    const size_t extra = std::min<size_t>(static_cast<size_t>(jobs), items.size()) - 1;
    for (size_t i = 0; i < extra; ++i) helpers.emplace_back(worker);
    worker();
    for (std::thread& t : helpers) t.join();
    // Called only after every helper has joined, so the counts are final.
    return progress.summarise();
}

int runSingle(const PhotoArguments& args, const PhotoCommand& command, const PhotoRun& run, std::ostream& err) {
    if (args.output.empty()) return fail(err, "--output is required: -o OUT for the result, or -O OUTDIR");
    // photos is non-empty here, as runPhotos checked; the mask starts empty.
    PhotoTask task{args.photos.front(), args.output, {}};
    if (command.takesMasks) {
        if (args.masks.empty()) return fail(err, "--mask is required");
        if (args.masks.size() > 1) {
            return fail(err, "one photo takes one --mask; to match masks to several photos by name, give -O OUTDIR");
        }
        task.mask = args.masks.front();
        // A folder of masks holds this photo's mask under its name.
        if (isFolder(task.mask)) {
            std::string why;
            const auto mask = maskForPhoto(task.photo, photosInFolder(task.mask), &why);
            if (!mask) return fail(err, task.mask + ": " + why);
            task.mask = *mask;
        }
    }
    // The run writes straight to err, so no progress line or count is printed.
    return run(task, err);
}

int runBatch(const PhotoArguments& args, const PhotoCommand& command, const PhotoRun& run, std::ostream& err) {
    if (!args.output.empty()) return fail(err, "-o names the result of one photo; for several photos give -O OUTDIR");
    if (args.outDir.empty()) {
        return fail(err, "several photos need -O OUTDIR, the folder their results are written to (-o takes one photo)");
    }
    // For example, on 8 cores --jobs may be 1 to 32.
    if (args.jobs < 1 || args.jobs > maxJobs()) {
        return fail(err, "--jobs must be between 1 and " + std::to_string(maxJobs()) + " (four per core)");
    }
    if (command.takesMasks && args.masks.empty()) {
        return fail(err, "--mask is required: a folder of masks or one --mask per photo, matched by name");
    }
    const std::vector<std::string> photos = expand(args.photos);
    // A folder with no picture files expands to nothing.
    if (photos.empty()) return fail(err, "no photo files in " + joined(args.photos));
    const std::vector<std::string> masks = expand(args.masks);
    if (command.takesMasks && masks.empty()) return fail(err, "no mask files in " + joined(args.masks));

    std::error_code ec;
    // The error code is not checked directly: isFolder decides success, and an existing folder is
    // fine. When it fails without an error code, a file with that name is given as the reason.
    fs::create_directories(args.outDir, ec);
    if (!isFolder(args.outDir)) {
        const std::string why = ec ? ec.message() : "a file has its name";
        return fail(err, "cannot make the folder " + args.outDir + ": " + why);
    }
    return runPool(planBatch(photos, masks, args, command), args.jobs, run, err);
}

}  // namespace

void addPhotoArguments(CLI::App* command, PhotoArguments& args, const std::string& photoHelp,
                       const std::string& outputHelp) {
    command->add_option("PHOTO", args.photos, photoHelp + "; or several photos or folders of photos with -O")
        ->required();
    // jobs keeps the default of 1 from PhotoArguments when --jobs is absent.
    command->add_option("-o,--output", args.output, outputHelp);
    command->add_option("-O,--output-dir", args.outDir,
                        "the folder the results of several photos go to (created when missing), each named after "
                        "its photo");
    command->add_option("--jobs", args.jobs, "photos worked on at once with -O (default 1)");
}

CLI::Option* addMaskArgument(CLI::App* command, PhotoArguments& args, const std::string& help) {
    // One value per --mask, so that photos may follow it.
    return command
        ->add_option("--mask", args.masks,
                     help + "; with -O, a folder of masks or one --mask per photo, matched by name (a.png, "
                            "a_mask.png or a.mask.png for a.jpg)")
        ->allow_extra_args(false)
        ->required();
}

std::vector<std::string> photosInFolder(const std::string& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A missing or unreadable folder, or an error while iterating, ends the loop and leaves the
    // files found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code typeError;
        // Names starting with a dot are skipped. A failed type check counts as not a regular file.
        if (path.filename().string().rfind('.', 0) == 0 || !it->is_regular_file(typeError)) continue;
        if (hasPhotoExtension(path)) found.push_back(path);
    }
    // Sorted by file name, so the batch order and the progress lines do not depend on the
    // directory listing.
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return {found.begin(), found.end()};
}

std::optional<std::string> maskForPhoto(const std::string& photo, const std::vector<std::string>& masks,
                                        std::string* why) {
    const std::string stem = fs::path(photo).stem().string();
    // A mask that says it is one wins over a picture that merely shares the photo's name.
    for (const std::set<std::string>& names : {std::set<std::string>{stem + "_mask", stem + ".mask"},
                                               std::set<std::string>{stem}}) {
        std::vector<std::string> fitting;
        for (const std::string& mask : masks) {
            // sameFile keeps the photo itself out. For example, when the masks are the photo's own
            // folder, "a.png" must not become the mask of "a.png".
            if (names.count(fs::path(mask).stem().string()) > 0 && !sameFile(photo, mask)) fitting.push_back(mask);
        }
        // For photo a.jpg with masks a.png and a_mask.png, the first set matches only a_mask.png
        // and wins. With both a_mask.png and a.mask.png, the photo is refused as ambiguous.
        if (fitting.size() == 1) return fitting.front();
        if (fitting.size() > 1) {
            *why = "several masks fit " + fs::path(photo).filename().string() + ": " + joined(fitting);
            return std::nullopt;
        }
    }
    *why = "no mask named " + stem + ", " + stem + "_mask or " + stem + ".mask";
    return std::nullopt;
}

int maxJobs() {
    // hardware_concurrency may return 0; it is raised to 1, so the limit is at least 4.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(cores * 4);
}

int runPhotos(const PhotoArguments& args, const PhotoCommand& command, const PhotoRun& run, std::ostream& err) {
    if (args.photos.empty()) return fail(err, "no photo given");
    // Only one photo that is not a folder, without -O, takes the single form. For example, "a.jpg
    // -o b.jpg" is single, while "dir" or "a.jpg b.jpg" is a batch.
    const bool several = !args.outDir.empty() || args.photos.size() > 1 || isFolder(args.photos.front());
    return several ? runBatch(args, command, run, err) : runSingle(args, command, run, err);
}

}  // namespace pm::cli
