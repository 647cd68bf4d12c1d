// photomend-cli with several photos: one result per photo in -O, a line per photo, a count at
// the end, and a failing photo that neither stops the rest nor hides in the exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/cli_process_test.h"
#include "engine/core/codec.h"
#include "engine/remote/protocol.h"
#include "support/https_peer.h"

namespace pm::cli {
namespace {

namespace fs = std::filesystem;

// Sample photos are read from this build-time data folder.
const std::string kData = PHOTOMEND_TEST_DATA_DIR;

// Runs the real program on folders of photos in its own scratch folder.
class BatchTest : public CliProcessTest {
protected:
    // The base SetUp makes dir_ first; in and masks are made after it.
    void SetUp() override {
        CliProcessTest::SetUp();
        fs::create_directories(dir_ / "in");
        fs::create_directories(dir_ / "masks");
    }

    // A small photo cut from a sample, so that every command runs in a moment.
    void writePhoto(const std::string& name, const std::string& sample) const {
        // Every photo is shrunk to 128 by 120, the same shape as writeMask's masks.
        cv::Mat small;
        cv::resize(cv::imread(kData + "/" + sample), small, {128, 120}, 0, 0, cv::INTER_AREA);
        // An ASSERT in a void helper returns only from the helper; the test itself carries on.
        ASSERT_TRUE(cv::imwrite(path(name), small)) << name;
    }
    void writeMask(const std::string& name) const {
        cv::Mat mask(120, 128, CV_8UC1, cv::Scalar(0));
        // A filled dot of radius 6 at (60, 50), well inside the 128 by 120 frame.
        cv::circle(mask, {60, 50}, 6, cv::Scalar(255), cv::FILLED);
        ASSERT_TRUE(cv::imwrite(path(name), mask)) << name;
    }
    void writeText(const std::string& name) const { std::ofstream(path(name)) << "not a photo\n"; }

    // Two photos, a file that only looks like one, and what a folder listing must pass over.
    void writeGoodAndBadPhotos() const {
        writePhoto("in/a.jpg", "fruits.jpg");
        writePhoto("in/b.png", "baboon.jpg");
        writeText("in/c.jpg");
        writePhoto("in/.hidden.jpg", "fruits.jpg");
        writeText("in/notes.txt");
    }

    // The error_code form gives an empty set for a folder that was never made, instead of
    // throwing.
    std::set<std::string> filesIn(const std::string& folder) const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_ / folder, ec)) names.insert(entry.path().filename());
        return names;
    }

    // Every file below the scratch folder with its content, to see that nothing was written.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            if (entry.is_regular_file()) files[entry.path().string()] = slurp(entry.path());
        return files;
    }
};

struct BatchCase {
    const char* name;
    std::string arguments;              // IN, MASKS and OUT stand for the scratch folders
    std::set<std::string> results;      // what OUT holds afterwards
    std::vector<std::string> lines;     // the start of each photo's line, as "a.jpg ok (" or "c.jpg failed: "
    const char* summary;
};

// After each replacement the search resumes past the inserted value, so a value that contains its
// own word is not expanded again; e.g. "IN/a.jpg" with IN = /s/in gives "/s/in/a.jpg".
std::string expanded(std::string text, const std::map<std::string, std::string>& words) {
    for (const auto& [word, value] : words)
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + value.size()))
            text.replace(at, word.size(), value);
    return text;
}

// "[k/n] ", the start of a progress line.
std::string counter(size_t k, size_t n) {
    std::string text = "[";
    text += std::to_string(k);
    text += '/';
    text += std::to_string(n);
    return text += "] ";
}

TEST_F(BatchTest, EveryCommandGoesOnPastABadPhotoAndReportsIt) {
    writeGoodAndBadPhotos();
    writeMask("masks/a_mask.png");
    // a takes a_mask.png and c takes c.png, but c still fails because c.jpg is text; b has none
    // and fails with "no mask named b".
    writeMask("masks/c.png");  // b.png has no mask
    // The remote command's server answers every photo with a small damage mask to fill.
    testing::HttpsPeer peer;
    // Answers with fixed text, whatever the request.
    peer.repairPort().Get("/apps/vlm2022/vm_mntmode.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("0,0", "text/plain");
    });
    // Decodes the photo sent in the body and answers with a base64 PNG mask of the same size,
    // holding a filled circle of radius 10 at its centre.
    peer.repairPort().Post("/repairvlm", [](const httplib::Request& req, httplib::Response& res) {
        const auto sent = decodeBase64ToImage(*imageValueOfBody(req.body));
        cv::Mat mask = cv::Mat::zeros(sent->raster.size(), CV_8UC1);
        cv::circle(mask, {mask.cols / 2, mask.rows / 2}, 10, cv::Scalar(255), -1);
        res.set_content(base64Encode(encodePng(Picture::fromRaster(mask))), "text/plain");
    });
    ASSERT_TRUE(peer.start());

    // Results keep the photo's extension for filter, fill and remote, while automask and detect
    // always write PNG masks.
    const std::vector<BatchCase> cases = {
        {"automask", "automask IN -O OUT --resolution 64", {"a.png", "b.png"},
         {"a.jpg ok (", "b.png ok (", "c.jpg failed: "}, "2 done, 1 failed"},
        {"detect", "detect IN -O OUT --resolution 64", {"a.png", "b.png"},
         {"a.jpg ok (", "b.png ok (", "c.jpg failed: "}, "2 done, 1 failed"},
        {"filter", "filter sharpen IN -O OUT --resolution 64", {"a.jpg", "b.png"},
         {"a.jpg ok (", "b.png ok (", "c.jpg failed: "}, "2 done, 1 failed"},
        {"fill by mask name", "fill IN --mask MASKS -O OUT --resolution 64", {"a.jpg"},
         {"a.jpg ok (", "b.png failed: no mask named b", "c.jpg failed: "}, "1 done, 2 failed"},
        {"remote, photos named one by one",
         "remote repair IN/a.jpg IN/c.jpg IN/b.png -O OUT --server https://" + peer.address() + " --ca " +
             peer.caFile(),
         {"a.jpg", "b.png"}, {"a.jpg ok (", "b.png ok (", "c.jpg failed: "}, "2 done, 1 failed"},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to its own folder (out-0, out-1, ...), so one case never sees another's
        // results.
        const std::string out = std::string("out-") + std::to_string(&c - cases.data());
        const Outcome o =
            run(expanded(c.arguments, {{"IN", path("in")}, {"MASKS", path("masks")}, {"OUT", path(out)}}));
        // Any failed photo makes the exit code nonzero, even though the others succeed.
        EXPECT_NE(o.exitCode, 0) << o.err;
        EXPECT_EQ(filesIn(out), c.results) << o.err;
        // The "] " prefix ties each message to a progress counter rather than to other text.
        for (const std::string& line : c.lines) EXPECT_NE(o.err.find("] " + line), std::string::npos) << o.err;
        // Three listed photos give "[3/3] "; counting the hidden file and notes.txt would make it
        // "[5/5] ".
        const size_t total = c.lines.size();
        EXPECT_NE(o.err.find(counter(total, total)), std::string::npos)
            << "hidden files and files of other types are passed over\n" << o.err;
        EXPECT_NE(o.err.find(std::string(c.summary) + "\n"), std::string::npos) << o.err;
    }

    // One photo with a folder of masks takes its own mask from it.
    const Outcome single =
        run("fill " + path("in/a.jpg") + " --mask " + path("masks") + " -o " + path("a.png") + " --resolution 64");
    EXPECT_EQ(single.exitCode, 0) << single.err;
    EXPECT_TRUE(fs::exists(path("a.png")));
}

TEST_F(BatchTest, SeveralJobsWriteWhatOneJobWrites) {
    const char* samples[] = {"fruits.jpg", "baboon.jpg", "building.jpg", "home.jpg", "messi5.jpg"};
    for (const char* sample : samples) {
        const std::string stem = fs::path(sample).stem();
        writePhoto("in/" + stem + ".png", sample);
        // Named stem.mask.png, which fill must still match to each photo.
        writeMask("masks/" + stem + ".mask.png");
    }
    for (const std::string command : {"filter denoise IN", "fill IN --mask MASKS"}) {
        SCOPED_TRACE(command);
        // Index 0 holds the files from one job, index 1 those from two.
        std::map<std::string, std::string> written[2];
        for (int jobs : {1, 2}) {
            const std::string out = "out" + std::to_string(jobs);
            const Outcome o = run(expanded(command, {{"IN", path("in")}, {"MASKS", path("masks")}}) + " -O " +
                                  path(out) + " --resolution 96 --jobs " + std::to_string(jobs));
            ASSERT_EQ(o.exitCode, 0) << o.err;
            EXPECT_NE(o.err.find("5 done, 0 failed\n"), std::string::npos) << o.err;
            // Each progress line is whole: it starts a line and ends with its time.
            for (int i = 1; i <= 5; ++i) {
                const size_t at = o.err.find(counter(i, 5));
                ASSERT_NE(at, std::string::npos) << o.err;
                EXPECT_TRUE(at == 0 || o.err[at - 1] == '\n') << o.err;
                // The three characters before the line's end must be the " s)" that closes its
                // time.
                EXPECT_EQ(o.err.substr(o.err.find('\n', at) - 3, 3), " s)") << o.err;
            }
            // Records each result's bytes, so the comparison below is exact rather than visual.
            for (const std::string& name : filesIn(out)) written[jobs - 1][name] = slurp(dir_ / out / name);
            fs::remove_all(dir_ / out);
        }
        EXPECT_EQ(written[0].size(), 5u);
        // The results must be byte-identical, with the same names and contents.
        EXPECT_TRUE(written[0] == written[1]) << "two jobs at once gave other results than one at a time";
    }
}

TEST_F(BatchTest, AmbiguousRequestsAreRefusedAndWriteNothing) {
    writeGoodAndBadPhotos();
    writeMask("masks/a.png");
    writeMask("masks/b.png");
    const std::string a = path("in/a.jpg");
    const std::string b = path("in/b.png");
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"filter sharpen " + a + " " + b, "several photos need -O OUTDIR"},
        {"automask " + path("in"), "several photos need -O OUTDIR"},
        {"filter sharpen " + a + " " + b + " -o " + path("x.png") + " -O " + path("out"),
         "-o names the result of one photo"},
        {"filter sharpen " + a, "--output is required"},
        {"fill " + a + " --mask " + path("masks/a.png") + " --mask " + path("masks/b.png") + " -o " + path("x.png"),
         "one photo takes one --mask"},
        {"filter sharpen " + path("in") + " -O " + path("out") + " --jobs 0", "--jobs must be between 1 and"},
        {"filter sharpen " + path("masks/nothing-here") + " -O " + path("out"), "cannot open"},
        // Results named after their photos would land on the photos themselves.
        {"filter sharpen " + path("in") + " -O " + path("in") + " --resolution 64",
         "b.png failed: its result " + b + " would overwrite one of the inputs"},
    };
    // Taken once; every refused case must leave it unchanged, contents included.
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = run(c.arguments);
        EXPECT_NE(o.exitCode, 0);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // Checked after each case, so the case that writes is the one reported.
        EXPECT_TRUE(snapshot() == before) << "a refused request changed the files";
    }
}

}  // namespace
}  // namespace pm::cli
