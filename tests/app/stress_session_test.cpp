// A long random session in the real editor: a user who opens good and bad files, paints,
// repairs, undoes, filters, clones, smooths, saves and calls the remote tools of a local server,
// pressing only what is on screen and enabled, answering every alert, and sometimes pressing
// Esc in the middle of work. After every action the history, the working picture, the
// last-worked photo and the saved files must still agree.
//
// PHOTOMEND_STRESS_SEED picks the session (the seed is printed); PHOTOMEND_STRESS_ACTIONS sets
// its length.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QShortcut>
#include <QShortcutEvent>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>

#include "engine/core/codec.h"
#include "app/automask/automask_tool.h"
#include "app/core/photo_library.h"
#include "app/core/saving.h"
#include "app/filters/filter_panel.h"
#include "app/inpaint/eraser_tool.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"
#include "app/remote/remote_tools.h"
#include "editor_fixture.h"
#include "server/server.h"
#include "support/https_peer.h"

namespace pm::testing {
namespace {

// Reads an unsigned number from the environment. An unset, empty or non-numeric value gives the
// fallback: "abc" gives fallback, "250" gives 250.
unsigned long envNumber(const char* name, unsigned long fallback) {
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const unsigned long n = v.toULong(&ok);
    return ok ? n : fallback;
}

// The fixture for one long random session. It owns the random source, the file lists, the hooks
// replaced for picking and saving, and a local server. The actions below press only reachable
// widgets, and the invariant checks run between actions.
class StressSession : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Below 1.1 GiB the working image is 512 pixels wide, which keeps every tool quick.
        setPhysicalMemoryOverride(kGiB);
        for (const char* key : {"firstOpen", "firstOpenEraser", "firstOpenReplicator", "firstOpenSmooth",
                                "firstOpenManual", "firstOpenAuto"})
            Preferences::setBool(key, true);
        HintBubble::setLifetimeMs(300);
        pictures_ = dir_.filePath("pictures");
        PhotoLibrary(Preferences::store()).chooseFolder(pictures_);
        previousPicker_ = ViewController::photoPicker();
        previousChooser_ = saveFolderChooser();
        // The picker returns whatever nextFile_ holds at the moment Open is pressed, so openFile
        // sets it first. The save-folder chooser returns the pictures folder half the time and an
        // empty string otherwise.
        ViewController::photoPicker() = [this](QWidget*) { return nextFile_; };
        saveFolderChooser() = [this](QWidget*) { return pick(2) ? pictures_ : QString(); };
        makeFiles();
        startServer();
    }
    // TearDown puts back the global picker and chooser replaced in SetUp and clears the remote
    // timeouts, so later tests see the originals. The server stops after the fixture has torn
    // down.
    void TearDown() override {
        ViewController::photoPicker() = previousPicker_;
        saveFolderChooser() = previousChooser_;
        RemoteTools::timeouts() = {};
        EditorTest::TearDown();
        if (server_) server_->stop();
    }

    // The photos a user might pick: good ones of several kinds and files that are no photo.
    void makeFiles() {
        // good_ gets four test photos. bad_ gets a text file named .jpg, the first third of a real
        // JPEG, a zero-byte file and a directory named like a photo.
        for (const char* name : {"fruits.jpg", "messi5.jpg", "home.jpg", "cmyk-red.jpg"}) good_ << dataPath(name);
        const QString text = dir_.filePath("notes.jpg");
        {
            QFile f(text);
            f.open(QIODevice::WriteOnly);
            f.write("this is not a photo\n");
        }
        QFile whole(dataPath("fruits.jpg"));
        whole.open(QIODevice::ReadOnly);
        const QByteArray bytes = whole.readAll();
        const QString truncated = dir_.filePath("truncated.jpg");
        {
            QFile f(truncated);
            f.open(QIODevice::WriteOnly);
            // left(size / 3) keeps only the first third of the JPEG's bytes, a file that starts
            // like a photo but ends early.
            f.write(bytes.left(bytes.size() / 3));
        }
        const QString empty = dir_.filePath("empty.jpg");
        QFile(empty).open(QIODevice::WriteOnly);
        const QString folder = dir_.filePath("folder.jpg");
        QDir().mkpath(folder);
        bad_ << text << truncated << empty << folder;
    }

    // The real server on a loopback address of its own, trusted through its certificate.
    void startServer() {
        // The server binds to this test's own loopback address with a throwaway certificate. The
        // preferences then point the web host (port 5015) and the other hosts at that address,
        // with the certificate as the CA file.
        server::ServerOptions options;
        options.bindHost = address_;
        options.certFile = certificate_.cert;
        options.keyFile = certificate_.key;
        server_ = std::make_unique<server::PhotomendServer>(
            options, server::engineAlgorithms(PHOTOMEND_BUILD_RESOURCES_DIR "/haarcascade_frontalface_default.xml",
                                              PHOTOMEND_GALLERY_DIR));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        Preferences::setValue("serverWebHost", QString::fromStdString(address_ + ":5015"));
        for (const char* key : {"serverPrimaryHost", "serverFallbackHost", "serverColorizeHost"})
            Preferences::setValue(key, QString::fromStdString(address_));
        Preferences::setValue("serverCaFile", QString::fromStdString(certificate_.cert));
    }

    // pick(n) is true with probability 1/n; pick(4), for example, is true a quarter of the time.
    // below(n) draws from 0 to n - 1 and needs n of at least 1.
    bool pick(int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(rng_) == 0; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double between(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

    ViewController& vc() { return editor(); }
    // Returns 0 while no history exists yet.
    size_t historySize() { return st().aOfImgs ? st().aOfImgs->size() : 0; }

    // What a user can press: shown on screen, not clipped away by a collapsed strip, enabled.
    static bool reachable(QWidget* w) { return w && w->isVisible() && w->isEnabled() && !w->visibleRegion().isEmpty(); }
    // Returns whether a click happened, so callers count and note only actions that were really
    // taken.
    bool press(QWidget* w) {
        if (!reachable(w)) return false;
        clickAsUser(w);
        return true;
    }
    // A key through its shortcut, where input suspension and the busy filters apply.
    bool key(const QKeySequence& keys) {
        // Looks for an enabled shortcut with exactly this sequence and triggers it with a
        // QShortcutEvent, as the key would. Returns false when none is enabled, so a key action
        // may do nothing.
        for (QShortcut* sc : vc().findChildren<QShortcut*>()) {
            if (sc->key() != keys || !sc->isEnabled()) continue;
            QShortcutEvent e(keys, 0);
            QApplication::sendEvent(sc, &e);
            return true;
        }
        return false;
    }
    void moveSlider(FloatSlider* slider) {
        if (!reachable(slider)) return;
        // One of five slider keys is chosen at random.
        const int keys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End, Qt::Key_Right};
        QKeyEvent e(QEvent::KeyPress, keys[below(5)], Qt::NoModifier);
        QApplication::sendEvent(slider, &e);
    }
    void pickSegment(SegmentedControl* control) {
        const auto buttons = control->findChildren<QPushButton*>();
        // Presses a random segment; nothing happens when there are no buttons or the chosen one is
        // unreachable.
        if (!buttons.isEmpty()) press(buttons[below(int(buttons.size()))]);
    }

    // A stroke of random length across the photo, in image pixels mapped onto the view.
    void stroke(double reach = 0.3) {
        // fitRect is where the photo sits inside the view; an empty one means nothing is shown, so
        // no stroke is sent.
        ImageView* w = vc().mainImgV;
        const QRectF fit = w->fitRect();
        if (fit.isEmpty()) return;
        auto at = [&](double fx, double fy) { return QPointF(fit.x() + fx * fit.width(), fit.y() + fy * fit.height()); };
        // The start lies between 5% and 95% of the photo, but the end may leave it. Starting at x
        // = 0.9 with dx = 0.3 ends at 1.2. Between 1 and 20 moves lead to the release at the end
        // point.
        double x = between(0.05, 0.95), y = between(0.05, 0.95);
        const double dx = between(-reach, reach), dy = between(-reach, reach);
        const int steps = 1 + below(20);
        sendMouse(QEvent::MouseButtonPress, w, at(x, y));
        for (int i = 1; i <= steps; ++i) sendMouse(QEvent::MouseMove, w, at(x + dx * i / steps, y + dy * i / steps));
        sendMouse(QEvent::MouseButtonRelease, w, at(x + dx, y + dy));
    }
    void dragPatch() {
        // Drags from the centre of tmp3 by up to ±120 by ±80 pixels in six moves, only while it is
        // shown.
        QWidget* w = vc().tmp3;
        if (!w->isVisible()) return;
        const QPointF start = QRectF(w->rect()).center();
        const QPointF by(between(-120, 120), between(-80, 80));
        sendMouse(QEvent::MouseButtonPress, w, start);
        for (int i = 1; i <= 6; ++i) sendMouse(QEvent::MouseMove, w, start + by * i / 6.0);
        sendMouse(QEvent::MouseButtonRelease, w, start + by);
    }

    // Opens the tool strip when it is folded away, then presses the tool's button.
    bool openTool(int n) {
        // The strip's button is pressed only when the tool button is unreachable. Its own result
        // is ignored, and the second press decides the return value.
        if (!reachable(vc().toolButton(n))) press(vc().showToolSelector);
        return press(vc().toolButton(n));
    }

    // True when the working picture's longer side exceeds 1024 pixels.
    bool bigPicture() { return std::max(st().imageMat.cols, st().imageMat.rows) > 1024; }
    // Busy while any tool computes, the mask overlay is shown, or input is suspended.
    bool busy() {
        ViewController& v = vc();
        return v.eraserTool()->isRepairing() || filterTools(v).isComputing() || autoMaskTool(v).isWorking() ||
               remoteTools(v)->isRunning() || maskTool(v).maskOverlayShown() || InputSuspension::instance().isIgnoring();
    }
    // Waits up to ten minutes by default and returns false if the editor is still busy then.
    bool settle(int limitMs = 600000) { return waitFor([this] { return !busy(); }, limitMs); }
    // The condition is never true, so this just keeps events running for ms milliseconds.
    void pump(int ms) { waitFor([] { return false; }, ms); }

    // --- The actions ---------------------------------------------------------------------------

    void answerAlert() {
        // Answers the newest open alert.
        QMessageBox* alert = openAlerts().back();
        const QStringList titles = alertActionTitles(alert);
        // Only a "saved" alert after a save that had a picture is checked. The newest jpg in the
        // folder must decode and match the size recorded by save().
        if (alert->windowTitle() == localizedString("saved") && savePending_) {
            // The newest file in the pictures folder is the result that was saved.
            const QStringList files = QDir(pictures_).entryList({"*.jpg"}, QDir::Files, QDir::Time);
            EXPECT_FALSE(files.isEmpty());
            if (!files.isEmpty()) {
                const auto saved = readPicture(QFile::encodeName(QDir(pictures_).filePath(files.first())).toStdString());
                EXPECT_TRUE(saved) << files.first().toStdString();
                if (saved) {
                    EXPECT_EQ(saved->raster.size(), savedSize_);
                }
            }
            ++confirmedSaves_;
            savePending_ = false;
        }
        note(("alert " + alert->windowTitle()).toStdString());
        if (titles.isEmpty()) {
            alert->close();
        } else {
            // A random action is pressed; an alert with no action titles is simply closed.
            pressAlertAction(titles[below(int(titles.size()))]);
        }
    }

    void openFile() {
        // Three times in four a good photo is offered, otherwise a bad file.
        const bool good = !pick(4);
        nextFile_ = good ? good_[below(int(good_.size()))] : bad_[below(int(bad_.size()))];
        const Picture before = st().loadedImage;
        const size_t entries = historySize();
        // One time in three Open goes through its shortcut, otherwise through the button. Nothing
        // is done when neither is available.
        if (!(pick(3) ? key(QKeySequence::Open) : press(vc().addBtn))) return;
        note("open " + QFileInfo(nextFile_).fileName().toStdString());
        QApplication::processEvents();
        // A changed raster data pointer means a new photo was loaded. freshLoad_ then relaxes the
        // last-worked-photo check. A refused bad file must leave the history length as it was.
        if (st().loadedImage.raster.data != before.raster.data) {
            freshLoad_ = true;
        } else if (!good) {
            EXPECT_EQ(historySize(), entries) << "a refused file changed the history";
        }
    }

    void eraser() {
        if (vc().tool05->isHidden()) openTool(5);
        if (pick(8)) pickSegment(vc().precisionSelector);
        if (pick(3)) moveSlider(vc().tool05Brush);
        // Short strokes: a repair's time grows with the area it fills.
        for (int i = 0, n = 1 + below(2); i < n; ++i) stroke(0.08);
        pump(below(30));
        if (!press(vc().repairBtnTool05)) return;
        note("repair");
        // One time in three Esc follows 0 to 199 ms after the repair starts, to cancel it in the
        // middle of work; otherwise the repair is awaited.
        if (pick(3)) {
            pump(below(200));
            key(QKeySequence(Qt::Key_Escape));
            note("esc");
        } else {
            settle();
        }
    }

    void filter() {
        // n is 6, 7 or 8, picking the dehaze, sharpen or denoise panel and the matching tool
        // button.
        const int n = 6 + below(3);
        FilterPanel& panel = n == 6 ? filterTools(vc()).dehaze() : n == 7 ? filterTools(vc()).sharpen()
                                                                         : filterTools(vc()).denoise();
        if (vc().panel(n)->isHidden() && !openTool(n)) return;
        note("filter " + std::to_string(n));
        if (pick(3)) moveSlider(panel.def().slider);
        // A quarter of the time Esc comes soon, a quarter the result is cancelled, and half the
        // time it is applied after computing settles.
        switch (below(4)) {
        case 0:
            pump(below(100));
            key(QKeySequence(Qt::Key_Escape));
            break;
        case 1:
            settle();
            press(panel.def().cancelBtn);
            break;
        default:
            settle();
            press(panel.def().applyBtn);
        }
    }

    void clone() {
        if (vc().tool04->isHidden() && !openTool(4)) return;
        // The first stroke must switch the clone tool to drag mode, which may take up to two
        // seconds. Without drag mode the action ends.
        if (!st().cloneDragMode) {
            if (pick(3)) moveSlider(vc().tool04Brush);
            stroke();
            waitFor([this] { return st().cloneDragMode; }, 2000);
        }
        if (!st().cloneDragMode) return;
        note("clone patch");
        // Zero to three random adjustments of the patch follow.
        for (int i = 0, n = below(4); i < n; ++i) {
            switch (below(5)) {
            case 0: dragPatch(); break;
            case 1: moveSlider(vc().rotationSlider); break;
            case 2: press(vc().mirrorLeft); break;
            case 3: press(vc().mirrorUp); break;
            default: press(vc().centerBtn);
            }
            pump(below(20));
        }
        waitFor([this] { return reachable(vc().applytool04btn); }, 2000);
        // One time in four the patch is dropped with undoDrawBtn, otherwise it is applied.
        press(pick(4) ? static_cast<QWidget*>(vc().undoDrawBtn) : vc().applytool04btn);
    }

    void smooth() {
        if (vc().tool03->isHidden() && !openTool(3)) return;
        if (pick(3)) moveSlider(vc().brushSliderSmooth);
        stroke();
        pump(below(50));
        // The smoothing is applied one time in three; otherwise the stroke is left pending.
        if (pick(3)) press(vc().gaussApplier);
    }

    void mask() {
        if (vc().tool02->isHidden() && !openTool(2)) return;
        // Of six cases, two are plain strokes; the automatic mask waits for its result.
        switch (below(6)) {
        case 0:
            if (press(vc().maskBtn)) note("automatic mask");
            settle();
            break;
        case 1: press(vc().newmaskbtn); break;
        case 2: press(vc().editBtn); break;
        case 3: pickSegment(vc().addsub); break;
        default: stroke();
        }
        // A fill of a 2048-pixel result (after a remote tool) takes minutes and cannot be
        // cancelled; the session leaves that wait to the tool's own tests.
        if (pick(2) && !bigPicture()) {
            pump(below(30));
            // Either of the two repair buttons applies the mask.
            if (press(pick(2) ? vc().repairBtn : vc().repairBtn2)) note("mask apply");
            settle();
        }
    }

    void remote() {
        // The remote tools are 1, 9 and 10, each with its own start button.
        const int n = std::array{1, 9, 10}[below(3)];
        if (vc().panel(n)->isHidden() && !openTool(n)) return;
        QWidget* const go = n == 1 ? vc().autoRepairBtn : n == 9 ? vc().colorizeBtn : vc().restFaceBtn;
        if (!press(go)) return;
        note("remote " + std::to_string(n));
        settle();
    }

    void save() {
        // The size is taken before saving, so answerAlert can compare it with the written file. A
        // save with no current picture sets no pending check.
        const cv::Size size = st().currentImage.raster.size();
        if (!(pick(2) ? key(QKeySequence::Save) : press(vc().saveBtn))) return;
        note("save");
        if (!st().currentImage.isNull()) {
            savePending_ = true;
            savedSize_ = size;
        }
        pump(30);
    }

    void step() {
        last_.clear();
        // An open alert takes the whole step: it is answered and nothing else happens.
        if (!openAlerts().isEmpty()) {
            answerAlert();
            return;
        }
        static const char* const kinds[] = {"open", "stroke", "stroke", "eraser", "undo", "original", "filter",
                                            "filter", "clone", "smooth", "mask", "save", "remote", "esc",
                                            "return", "tool"};
        // Sixteen kinds; "stroke" and "filter" appear twice, so each has a 2 in 16 chance.
        const int kind = below(16);
        last_ = kinds[kind];
        switch (kind) {
        case 0: openFile(); break;
        // Long strokes where the mask is filled would make most of the session a repair.
        case 1: case 2: stroke(vc().tool05->isHidden() && vc().tool02->isHidden() ? 0.3 : 0.08); break;
        case 3: eraser(); break;
        case 4: if (pick(2) ? press(vc().undoBtn) : key(QKeySequence::Undo)) note("undo"); break;
        case 5: if (press(vc().setInitialBtn)) note("original"); break;
        case 6: case 7: filter(); break;
        case 8: clone(); break;
        case 9: smooth(); break;
        case 10: mask(); break;
        case 11: save(); break;
        case 12: if (pick(3)) remote(); break;
        case 13: key(QKeySequence(Qt::Key_Escape)); break;
        // Return is skipped while the mask tool is open on a big picture, for the same reason as
        // the mask fill above.
        case 14: if (vc().tool02->isHidden() || !bigPicture()) key(QKeySequence(Qt::Key_Return)); break;
        default: openTool(1 + below(10));
        }
    }

    void note(const std::string& what) {
        // Counts by the first word, so "filter 7" counts under "filter". last_ collects the notes
        // for failure messages.
        ++done_[what.substr(0, what.find(' '))];
        last_ += " " + what;
    }

    // --- The invariants --------------------------------------------------------------------------

    void checkAlways(const std::string& where) {
        // Holds even while work is running: the history is never empty and never longer than
        // eleven entries, and Undo is offered only with something to undo.
        const size_t n = historySize();
        ASSERT_GE(n, 1u) << where;
        ASSERT_LE(n, 11u) << where;
        if (vc().undoBtn->isEnabled() && vc().undoBtn->isVisible()) {
            EXPECT_GE(n, 2u) << where << ": Undo offered with nothing to undo";
        }
        // The last-worked photo, when it exists, must always decode.
        const QString last = lastSavedPath();
        if (QFileInfo::exists(last)) {
            const auto decoded = readPicture(QFile::encodeName(last).toStdString());
            ASSERT_TRUE(decoded) << where << ": the last-worked photo does not decode";
        }
        // Writes finish on the main thread, so between actions no temporary file may be left.
        for (const QString& folder : {pictures_, QFileInfo(last).path()})
            for (const QString& f : QDir(folder).entryList({"*.tmp*"}, QDir::Files | QDir::Hidden))
                ADD_FAILURE() << where << ": a partial file was left: " << f.toStdString();
    }

    void checkSettled(const std::string& where) {
        checkAlways(where);
        if (HasFatalFailure()) return;
        const EditorState& s = st();
        // The base shown on screen is the current picture, or the loaded one when there is none.
        const Picture& shownBase = s.currentImage.isNull() ? s.loadedImage : s.currentImage;
        EXPECT_EQ(s.imageMat.size(), shownBase.raster.size()) << where << ": working matrix and current picture differ";
        const cv::Size newest = s.aOfImgs->back().raster.size();
        // Once the history has two entries, the load is no longer fresh and the last-worked photo
        // must match.
        if (historySize() >= 2) freshLoad_ = false;
        const QString last = lastSavedPath();
        // The last-worked photo must have the size of the newest history entry; the check is
        // skipped right after a load.
        if (!freshLoad_ && QFileInfo::exists(last)) {
            const auto decoded = readPicture(QFile::encodeName(last).toStdString());
            if (decoded) {
                EXPECT_EQ(decoded->raster.size(), newest) << where << ": the last-worked photo is not the newest result";
            }
        }
        // With nothing running, no panel open and a step to undo, Undo is offered.
        bool panelOpen = false;
        // True if any of the ten tool panels is open.
        for (int i = 1; i <= 10; ++i) panelOpen |= !vc().panel(i)->isHidden();
        if (!panelOpen && historySize() >= 2) {
            EXPECT_TRUE(vc().undoBtn->isEnabled() && vc().undoBtn->isVisible()) << where << ": Undo is not offered";
        }
        if (!panelOpen) {
            EXPECT_TRUE(vc().addBtn->isEnabled()) << where << ": Open is not offered";
            // What the user sees with no tool open is what a save would write.
            const cv::Mat shown = vc().mainImgV->picture().raster;
            // Identical means the same size and type, with a largest per-pixel difference of zero.
            EXPECT_TRUE(shown.size() == shownBase.raster.size() && shown.type() == shownBase.raster.type() &&
                        cv::norm(shown, shownBase.raster, cv::NORM_INF) == 0)
                << where << ": the photo on screen is not the current picture";
        }
        for (const Picture& entry : *s.aOfImgs)
            EXPECT_FALSE(entry.isNull() || entry.raster.empty()) << where << ": an empty history entry";
    }

    std::mt19937 rng_;
    QString pictures_;
    QStringList good_;
    QStringList bad_;
    QString nextFile_;
    // Starts true because the session begins by opening a photo.
    bool freshLoad_ = true;
    bool savePending_ = false;
    cv::Size savedSize_;
    int confirmedSaves_ = 0;
    std::string last_;
    // How often each action kind was noted, printed at the end.
    std::map<std::string, int> done_;
    std::function<QString(QWidget*)> previousPicker_;
    std::function<QString(QWidget*)> previousChooser_;
    // address_ is declared before certificate_ because the certificate is built from it, and
    // members initialise in declaration order.
    std::string address_ = uniqueLoopbackAddress();
    ThrowAwayCertificate certificate_{{address_}};
    std::unique_ptr<server::PhotomendServer> server_;
};

TEST_F(StressSession, RandomToolActionsKeepHistoryLastPhotoAndSavesConsistent) {
    // Defaults to seed 1 and 60 actions.
    const unsigned long seed = envNumber("PHOTOMEND_STRESS_SEED", 1);
    const unsigned long count = envNumber("PHOTOMEND_STRESS_ACTIONS", 60);
    std::printf("stress session: seed %lu, %lu actions\n", seed, count);
    std::fflush(stdout);
    // The seed is printed before use, so a failing session can be replayed by setting
    // PHOTOMEND_STRESS_SEED.
    rng_.seed(static_cast<std::mt19937::result_type>(seed));

    // The session starts with a loaded photo, so the history is non-empty at the first check.
    ASSERT_TRUE(vc().openPhotoFile(dataPath("fruits.jpg")));
    for (unsigned long i = 0; i < count && !HasFatalFailure(); ++i) {
        QElapsedTimer took;
        took.start();
        step();
        pump(below(40));
        const std::string where = "action " + std::to_string(i) + " (" + last_ + ")";
        // One time in four only the always-true checks run, right after the action; otherwise the
        // editor settles first and the full checks run.
        if (pick(4)) {
            checkAlways(where);
        } else {
            // A fatal failure here stops the loop through HasFatalFailure.
            ASSERT_TRUE(settle()) << where << ": the editor stays busy";
            pump(20);
            checkSettled(where);
        }
        // Slow actions are named, so a session that takes long shows where its time went.
        if (took.elapsed() > 1000) std::fprintf(stderr, "slow: %lld ms for %s\n", took.elapsed(), where.c_str());
    }
    // The end: everything finished, the history, the last-worked photo and the saves agree.
    ASSERT_TRUE(settle());
    while (!openAlerts().isEmpty()) answerAlert();
    // Esc is sent twice to back out of open tools before the final check. key() does nothing when
    // no Esc shortcut is enabled.
    key(QKeySequence(Qt::Key_Escape));
    key(QKeySequence(Qt::Key_Escape));
    pump(50);
    checkSettled("the end");
    // Every jpg written during the session must decode.
    for (const QString& f : QDir(pictures_).entryList({"*.jpg"}, QDir::Files))
        EXPECT_TRUE(readPicture(QFile::encodeName(QDir(pictures_).filePath(f)).toStdString())) << f.toStdString();
    std::string summary;
    for (const auto& [what, times] : done_) summary += " " + what + "=" + std::to_string(times);
    std::printf("stress session: %d confirmed saves;%s\n", confirmedSaves_, summary.c_str());
}

}  // namespace
}  // namespace pm::testing
