// The remote tools in the editor against an HTTPS peer the test runs: an answer becomes one
// undo step at 2048 pixels, empty answers change nothing, failures show the "Error" alert once,
// and nothing else can run while a job is out.
#include <QProgressBar>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "editor_fixture.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/remote/protocol.h"
#include "app/fullres/edit_history.h"
#include "app/remote/remote_tools.h"
#include "app/remote/server_config.h"
#include "app/shell/keyboard.h"
#include "support/https_peer.h"

namespace pm::testing {
namespace {

std::string base64Jpeg(const cv::Mat& rgba) { return base64Encode(encodeJpeg(Picture::fromRaster(rgba), 1.0), 64); }

class RemoteToolsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        peer_.repairPort().Get("/apps/vlm2022/vm_mntmode.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("1,1", "text/plain");
        });
        Preferences::setValue("serverWebHost", QString::fromStdString(peer_.address() + ":5015"));
        for (const char* key : {"serverPrimaryHost", "serverFallbackHost", "serverColorizeHost"})
            Preferences::setValue(key, QString::fromStdString(peer_.address()));
        Preferences::setValue("serverCaFile", QString::fromStdString(peer_.caFile()));
        RemoteTools::timeouts() = {};
    }
    void TearDown() override {
        RemoteTools::timeouts() = {};
        EditorTest::TearDown();
        peer_.stop();
    }

    RemoteTools& tools() { return *remoteTools(editor()); }
    // Loads a 600 x 400 photo and runs a job to its end.
    void run(void (RemoteTools::*start)()) {
        load(solidPicture(600, 400, cv::Scalar(120, 80, 40, 255)));
        working_ = st().imageMat.size();
        ASSERT_TRUE(peer_.start());
        (tools().*start)();
        ASSERT_TRUE(tools().isRunning());
        ASSERT_TRUE(editor().loadingInd->isVisible());
        ASSERT_TRUE(waitFor([&] { return !tools().isRunning(); }, 20000));
    }
    size_t historySize() { return st().aOfImgs ? st().aOfImgs->size() : 0; }
    int errorAlerts() {
        int n = 0;
        for (auto* alert : openAlerts())
            n += alert->windowTitle() == "Error" &&
                 alert->informativeText() == "There was a problem with the connection. Please try again.";
        return n;
    }

    HttpsPeer peer_;
    cv::Size working_;  // the working image's size after the load (the photo at 1024 pixels)
};

TEST_F(RemoteToolsTest, AColorizedAnswerBecomesOneUndoStepAt2048Pixels) {
    std::string sentBody;
    peer_.colorizePort().Post("/", [&](const httplib::Request& req, httplib::Response& res) {
        sentBody = req.body;
        res.set_content(base64Jpeg(cv::Mat(1000, 1500, CV_8UC4, cv::Scalar(200, 100, 50, 255))), "text/plain");
    });
    LogCapture log;
    run(&RemoteTools::autoColorize);

    EXPECT_EQ(historySize(), 2u);
    EXPECT_EQ(st().currentImage.raster.size(), cv::Size(2048, 1365));
    EXPECT_EQ(st().imageMat.size(), cv::Size(2048, 1365));
    EXPECT_EQ(st().imageMat.at<cv::Vec4b>(10, 10)[0], 50) << "the working matrix is B, G, R, A";
    EXPECT_FALSE(editor().loadingInd->isVisible());
    EXPECT_EQ(errorAlerts(), 0);
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());
    EXPECT_TRUE(log.contains("Endpoints: (\"1\", \"1\")"));
    // The picture sent was the working image as true colours.
    const std::optional<Picture> sent = decodeBase64ToImage(*imageValueOfBody(sentBody));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->raster.size(), working_);
    EXPECT_NEAR(sent->raster.at<cv::Vec4b>(5, 5)[0], 120, 2);
    // The edit record keeps the colours at the enlarged size they were shown at.
    const std::vector<EditStep> steps = editHistory().stepsForExport(false);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ColorizeEdit>(steps[0].action));
    EXPECT_EQ(steps[0].workingSize, cv::Size(2048, 1365));
}

TEST_F(RemoteToolsTest, AHalfSizeRepairMaskIsScaledUpAndFilledLocally) {
    peer_.repairPort().Post("/repairvlm", [](const httplib::Request&, httplib::Response& res) {
        cv::Mat mask = cv::Mat::zeros(200, 300, CV_8UC1);
        cv::line(mask, {10, 100}, {290, 100}, cv::Scalar(255), 2);
        res.set_content(base64Encode(encodePng(Picture::fromRaster(mask))), "text/plain");
    });
    run(&RemoteTools::genAutoMask);
    EXPECT_EQ(historySize(), 2u);
    EXPECT_EQ(st().maskMat.size(), working_) << "the mask at the sent size";
    EXPECT_GT(st().maskMat.at<uchar>(working_.height / 2, working_.width / 2), 0);
    EXPECT_EQ(st().selMat.data, st().maskMat.data);
    EXPECT_EQ(st().imageMat.size(), cv::Size(2048, 2048 * working_.height / working_.width));
    // The edit record keeps the local fill of the mask, at the size the mask was filled at.
    const std::vector<EditStep> steps = editHistory().stepsForExport(false);
    ASSERT_EQ(steps.size(), 1u);
    const auto* fill = std::get_if<MaskFillEdit>(&steps[0].action);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->method, cv::INPAINT_TELEA);
    EXPECT_EQ(fill->radius, 5.0);
    EXPECT_EQ(steps[0].workingSize, working_);
}

TEST_F(RemoteToolsTest, AnEmptyAnswerChangesNothing) {
    peer_.repairPort().Post("/improveface", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "text/plain");
    });
    run(&RemoteTools::restFaces);
    EXPECT_EQ(historySize(), 1u);
    EXPECT_TRUE(st().currentImage.isNull());
    EXPECT_EQ(st().imageMat.size(), working_);
    EXPECT_EQ(errorAlerts(), 0);
    EXPECT_FALSE(editor().loadingInd->isVisible());
}

// Every way a server can fail the editor: the one connection alert, and the photo being worked
// on and its history as they were. The README's "When things go wrong" rows about servers.
TEST_F(RemoteToolsTest, FailuresShowTheConnectionAlertAndKeepThePhotoAndItsHistory) {
    // The peer's own address, but signed by a certificate the editor was never told to trust.
    const ThrowAwayCertificate stranger({peer_.address()});
    std::atomic<std::size_t> streamed{0};
    const std::string megabyte(1u << 20, 'A');
    const auto gigabyte = [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= (1ull << 30)) return false;
        streamed += megabyte.size();
        return sink.write(megabyte.data(), megabyte.size());
    };
    const std::string aPicture = base64Jpeg(cv::Mat(400, 600, CV_8UC4, cv::Scalar(1, 2, 3, 255)));
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> answer;
        std::string caFile = {};  // empty: the peer's own
        long timeoutSeconds = 30;
        const char* logged = nullptr;  // a log line that starts so
    };
    const Case cases[] = {
        {"500", [](httplib::Response& res) { res.status = 500; }},
        {"garbage", [](httplib::Response& res) { res.set_content("\"this is no picture\"", "text/plain"); }},
        {"a non-picture", [](httplib::Response& res) {
             res.set_content(base64Encode(Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4', ' ', 'x'}), "text/plain");
         }},
        {"nothing within the time limit", [](httplib::Response& res) {
             std::this_thread::sleep_for(std::chrono::milliseconds(2500));
             res.set_content("late", "text/plain");
         }, "", 1},
        {"1 GB announced", [&](httplib::Response& res) {
             res.set_content_provider(1ull << 30, "text/plain", [&](size_t offset, size_t, httplib::DataSink& sink) {
                 return gigabyte(offset, sink);
             });
         }, "", 30, "request failed: the answer is larger than"},
        {"1 GB streamed without a length", [&](httplib::Response& res) {
             res.set_chunked_content_provider("text/plain", gigabyte);
         }, "", 30, "request failed: the answer is larger than"},
        {"a certificate nobody trusts", [&](httplib::Response& res) { res.set_content(aPicture, "text/plain"); },
         stranger.cert},
    };
    const Case* current = nullptr;
    peer_.colorizePort().Post("/", [&](const httplib::Request&, httplib::Response& res) { current->answer(res); });
    load(solidPicture(600, 400, cv::Scalar(120, 80, 40, 255)));
    toolResult({30, 60, 90, 255});
    const Picture worked = st().currentImage;
    // A job starts from the current result, so the working matrix shows it from then on.
    const cv::Mat workedMat = imageMatFromPicture(worked);
    ASSERT_TRUE(peer_.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        streamed = 0;
        RemoteTools::timeouts().request = c.timeoutSeconds;
        LogCapture log;
        Preferences::setValue("serverCaFile", QString::fromStdString(c.caFile.empty() ? peer_.caFile() : c.caFile));
        tools().autoColorize();
        ASSERT_TRUE(waitFor([&] { return !tools().isRunning(); }, 60000));
        EXPECT_EQ(errorAlerts(), 1);
        EXPECT_EQ(historySize(), 2u);
        EXPECT_EQ(st().currentImage.raster.data, worked.raster.data);
        EXPECT_EQ(cv::norm(st().imageMat, workedMat, cv::NORM_INF), 0);
        EXPECT_FALSE(editor().loadingInd->isVisible());
        EXPECT_FALSE(InputSuspension::instance().isIgnoring());
        // The client refuses a huge answer while it streams; the server gets to send only a part.
        EXPECT_LT(streamed.load(), 256u << 20);
        if (c.logged) {
            const auto lines = log.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(c.logged, 0) == 0; }));
        }
        ASSERT_TRUE(pressAlertAction("Ok"));
        QApplication::processEvents();
    }
    EXPECT_EQ(RemoteTools::Timeouts{}.request, 210) << "the editor waits 210 s for an answer";
    EXPECT_EQ(RemoteTools::Timeouts{}.check, 20);
}

TEST_F(RemoteToolsTest, AFailedSwitchCheckKeepsTheFlagsAndStillSendsTheRequest) {
    HttpsPeer elsewhere;  // nobody answers the switch script there
    Preferences::setValue("serverWebHost", QString::fromStdString(elsewhere.address() + ":5015"));
    bool asked = false;
    peer_.colorizePort().Post("/", [&](const httplib::Request&, httplib::Response& res) {
        asked = true;
        res.status = 500;
    });
    run(&RemoteTools::autoColorize);
    EXPECT_TRUE(asked) << "the fallback server got the request";
    EXPECT_EQ(st().endpointFlags, (QStringList{"0", "0"}));
    EXPECT_EQ(errorAlerts(), 1);
}

TEST_F(RemoteToolsTest, WhileAJobRunsNothingElseCanChangeThePicture) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int requests = 0;
    peer_.colorizePort().Post("/", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        ++requests;
        cv.wait(lock, [&] { return release; });
        res.set_content(base64Jpeg(cv::Mat(400, 600, CV_8UC4, cv::Scalar(1, 2, 3, 255))), "text/plain");
    });
    load(solidPicture(600, 400, cv::Scalar(120, 80, 40, 255)));
    ASSERT_TRUE(peer_.start());
    tools().autoColorize();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(m);
        return requests == 1;
    }));
    EXPECT_TRUE(InputSuspension::instance().isIgnoring()) << "tools, Open, Undo, Save and drops are held back";
    tools().autoColorize();
    tools().genAutoMask();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(waitFor([&] { return !tools().isRunning(); }, 20000));
    EXPECT_EQ(requests, 1) << "no second job";
    EXPECT_EQ(historySize(), 2u);
}

TEST_F(RemoteToolsTest, EscCancelsARunningJobWithoutAHistoryStep) {
    // The server holds every answer until the test lets it go, so each cancel meets a transfer
    // in flight; the answers released afterwards must change nothing. The server's state is
    // shared with its handlers, which may still run after the test body has returned.
    struct Hold {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        int requests = 0;
    };
    auto hold = std::make_shared<Hold>();
    peer_.colorizePort().Post("/", [hold](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(hold->m);
        ++hold->requests;
        hold->cv.wait_for(lock, std::chrono::seconds(10), [&] { return hold->release; });
        res.set_content(base64Jpeg(cv::Mat(400, 600, CV_8UC4, cv::Scalar(1, 2, 3, 255))), "text/plain");
    });
    load(solidPicture(600, 400, cv::Scalar(120, 80, 40, 255)));
    ASSERT_TRUE(peer_.start());
    editor().tool09open();
    if (auto* bubble = HintBubble::current()) bubble->dismiss();  // Esc would close the hint first
    const auto requestsSeen = [&](int n) {
        return waitFor([&] {
            std::lock_guard lock(hold->m);
            return hold->requests >= n;
        });
    };
    const auto releaseAnswers = [&] {
        {
            std::lock_guard lock(hold->m);
            hold->release = true;
        }
        hold->cv.notify_all();
    };

    tools().autoColorize();
    ASSERT_TRUE(requestsSeen(1));
    EXPECT_TRUE(escapePressed(editor()));
    EXPECT_FALSE(tools().isRunning());
    EXPECT_FALSE(editor().loadingInd->isVisible());
    EXPECT_FALSE(InputSuspension::instance().isIgnoring()) << "the panel is usable again";
    EXPECT_FALSE(editor().tool09->isHidden()) << "Esc cancelled the job, it did not close the panel too";

    // The panel works again at once: a second job goes out and is cancelled as well.
    tools().autoColorize();
    const bool second = requestsSeen(2);
    EXPECT_TRUE(escapePressed(editor()));
    releaseAnswers();
    EXPECT_TRUE(second);
    for (int i = 0; i < 50; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(historySize(), 1u);
    EXPECT_TRUE(st().currentImage.isNull()) << "the answer was dropped";
    EXPECT_EQ(errorAlerts(), 0) << "a cancel is no connection problem";
}

TEST_F(RemoteToolsTest, TheProgressDisplayFollowsTheStepTable) {
    RemoteTools& t = tools();
    t.startLoader();
    EXPECT_EQ(t.loaderProgress(), 0.0f);
    EXPECT_EQ(editor().loadingtxt2->text(), "Connecting");
    t.loaderTick();
    EXPECT_FLOAT_EQ(t.loaderProgress(), 0.001f);
    // Driven through the public ticks: from 0.11 ("Loading photo") up past 0.9.
    int ticks = 0;
    std::vector<std::string> labels;
    t.startLoader();
    for (int i = 0; i < 3; ++i) t.loaderTick();
    EXPECT_NEAR(t.loaderProgress(), 0.003, 1e-6);
    while (t.loaderProgress() < 1.0f && ticks < 2000) {
        t.loaderTick();
        ++ticks;
        const std::string label = editor().loadingtxt2->text().toStdString();
        if (labels.empty() || labels.back() != label) labels.push_back(label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Connecting", "Loading photo", "Processing", "Final steps"}));
    EXPECT_EQ(t.loaderProgress(), 1.0f) << "the bar clamps at 1";
    t.stopLoader();
    EXPECT_EQ(t.loaderProgress(), 0.0f);
    EXPECT_EQ(editor().loadingtxt2->text(), "Connecting");
}

// The face tool sends the picture resized by its own rule, not the working image; and once the
// check has answered and the picture is on its way, the bar jumps to 0.11, "Loading photo".
TEST_F(RemoteToolsTest, FaceRestoreSendsItsResizedPictureAndTheBarJumpsAfterTheCheck) {
    struct Hold {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        cv::Size sent;
    };
    auto hold = std::make_shared<Hold>();
    peer_.repairPort().Post("/improveface", [hold](const httplib::Request& req, httplib::Response& res) {
        const std::optional<std::string> value = imageValueOfBody(req.body, nullptr);
        const std::optional<Picture> picture = value ? decodeBase64ToImage(*value) : std::nullopt;
        std::unique_lock lock(hold->m);
        if (picture) hold->sent = picture->raster.size();
        hold->cv.wait_for(lock, std::chrono::seconds(10), [&] { return hold->release; });
        res.set_content("", "text/plain");
    });
    setPhysicalMemoryOverride(kGiB);  // a 512-pixel working image, which goes out at 1024
    load(solidPicture(600, 400, cv::Scalar(120, 80, 40, 255)));
    const cv::Size expected = faceRestoreSendSize(st().imageMat.size());
    ASSERT_NE(expected, st().imageMat.size()) << "the fixture must be one the rule resizes";
    ASSERT_TRUE(peer_.start());
    tools().restFaces();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(hold->m);
        return !hold->sent.empty();
    }));
    {
        std::lock_guard lock(hold->m);
        EXPECT_EQ(hold->sent, expected);
    }
    // "Connecting" creeps by 0.001 a second; only the jump reaches 0.11 while the answer is held.
    EXPECT_TRUE(waitFor([&] { return tools().loaderProgress() >= 0.11f; }, 5000));
    EXPECT_EQ(editor().loadingtxt2->text(), "Loading photo");
    {
        std::lock_guard lock(hold->m);
        hold->release = true;
    }
    hold->cv.notify_all();
    EXPECT_TRUE(waitFor([&] { return !tools().isRunning(); }, 20000));
}

TEST_F(RemoteToolsTest, TheLocalDefaultTrustsOnlyTheLocalServersCertificate) {
    Preferences::setValue("serverCaFile", QString());
    for (const char* key : {"serverWebHost", "serverPrimaryHost", "serverFallbackHost", "serverColorizeHost"})
        Preferences::setValue(key, QString());
    const RemoteHosts hosts = configuredRemoteHosts();
    EXPECT_TRUE(usesLocalDefaultServer(hosts));
    EXPECT_EQ(hosts.webHost, "127.0.0.1:5015");
    EXPECT_EQ(caFileForHost(hosts.webHost), localServerCertificate().toStdString());
    EXPECT_EQ(caFileForHost("https://photos.example.org:5015/repairvlm"), "") << "the system store";
    Preferences::setValue("serverPrimaryHost", "photos.example.org");
    EXPECT_FALSE(usesLocalDefaultServer(configuredRemoteHosts()));
    EXPECT_EQ(videoOfTheMonthUrl(), "https://127.0.0.1:5015/apps/vmr2022/videoofthemonth.php");
}

}  // namespace
}  // namespace pm::testing
