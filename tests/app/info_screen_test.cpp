// The info screen's video-of-the-month rule and the rating and feedback prompts.
#include <QPushButton>

#include "editor_fixture.h"
#include "support/https_peer.h"
#include "engine/remote/protocol.h"
#include "app/platform/presentation.h"
#include "app/shell/info_view_controller.h"
#include "app/shell/prompts.h"

namespace pm::testing {
namespace {

TEST(VideoOfTheMonth, OnlyALinkLongerThanThePrefixOnItsHostIsAccepted) {
    const QString prefix = QStringLiteral("https://www.youtube.com");
    // The length is pinned at 23, so "longer than the prefix" means 24 characters or more: the
    // bare prefix with one slash added is the shortest link that passes.
    ASSERT_EQ(prefix.size(), 23);
    // A trailing newline is dropped before the check, and a character after the prefix other than
    // a slash ('.' or '@') makes the body fail even though it starts with the prefix.
    struct Case { const char* body; const char* link; } cases[] = {
        {"https://www.youtube.com", ""},                                  // exactly the prefix
        {"https://www.youtube.com/", "https://www.youtube.com/"},
        {"https://www.youtube.com/watch?v=abc\n", "https://www.youtube.com/watch?v=abc"},
        {"", ""},
        {"https://www.youtube.co", ""},
        {"http://www.youtube.com/watch?v=abc", ""},
        {"https://www.youtube.com.attacker.example/x", ""},                // prefix, other host
        {"https://www.youtube.com@attacker.example/x", ""},
        {"<html>error</html>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acceptedVideoLink(QByteArray(c.body), prefix), QString::fromUtf8(c.link)) << c.body;
}

// The info screen asks the product web host for the link; a peer with a certificate of its own
// plays that host.
class VideoOfTheMonthPeer : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // The handler reads answer_ and status_ at request time, so each openedFor call can change
        // the answer without restarting the peer.
        peer_.repairPort().Get(kVideoOfTheMonthPath, [this](const httplib::Request&, httplib::Response& res) {
            res.status = status_;
            res.set_content(answer_, "text/plain");
        });
        ASSERT_TRUE(peer_.start());
        // Pointing the web host and certificate preferences at the peer makes the info screen's
        // request reach it and trust its certificate.
        Preferences::setValue("serverWebHost", QString::fromStdString(peer_.address() + ":5015"));
        Preferences::setValue("serverCaFile", QString::fromStdString(peer_.caFile()));
    }

    // What a click on "Video of the month" opens, if anything; without a link the user is told
    // so instead of the click seeming lost.
    QList<QUrl> openedFor(const std::string& answer, int status = 200) {
        answer_ = answer;
        status_ = status;
        QList<QUrl> opened;
        // Clicks are recorded instead of opened; the previous opener is put back before returning
        // so later code opens URLs as before.
        const UrlOpener previous = setUrlOpener([&](const QUrl& url) { opened << url; });
        // The info screen stays open between calls, so only the first call clicks the info button.
        if (!editor().infoScreen()) editor().infoBtn->click();
        // A bubble left over from an earlier call would end the wait below at once, so it is
        // dismissed first.
        if (auto* bubble = HintBubble::current()) bubble->dismiss();
        auto* info = qobject_cast<InfoViewController*>(editor().infoScreen());
        EXPECT_NE(info, nullptr);
        if (info) info->votmBtn->click();
        // Either outcome ends the wait: a URL was opened, or a bubble appeared instead.
        EXPECT_TRUE(waitFor([&] { return !opened.isEmpty() || HintBubble::current(); }, 30000));
        if (opened.isEmpty() && HintBubble::current()) {
            EXPECT_EQ(HintBubble::current()->text(), localizedString("novideo"));
        }
        setUrlOpener(previous);
        return opened;
    }

    HttpsPeer peer_;
    std::string answer_;
    int status_ = 200;
};

TEST_F(VideoOfTheMonthPeer, TheAnswerOpensOnlyWhenItIsALinkLongerThanThePrefix) {
    EXPECT_EQ(openedFor("https://www.youtube.com/watch?v=month"), QList<QUrl>{QUrl("https://www.youtube.com/watch?v=month")});
    EXPECT_TRUE(openedFor("https://www.youtube.com").isEmpty());
    EXPECT_TRUE(openedFor("").isEmpty());
    // A server error with a valid link in its body still opens nothing: the status counts, not
    // only the text.
    EXPECT_TRUE(openedFor("https://www.youtube.com/watch?v=month", 500).isEmpty());
    // A peer whose certificate is not the trusted one is never believed.
    Preferences::setValue("serverCaFile", QString());
    // With no CA file set, the peer's own certificate is not trusted, so the valid link is
    // refused.
    EXPECT_TRUE(openedFor("https://www.youtube.com/watch?v=month").isEmpty());
}

class PromptTest : public EditorTest {
protected:
    // Waits for an alert and returns the newest one, or null if none appeared in time.
    QMessageBox* alert() {
        waitFor([] { return !openAlerts().isEmpty(); });
        return openAlerts().isEmpty() ? nullptr : openAlerts().back();
    }
};

TEST_F(PromptTest, RatingPromptsAskThePlatformOrLeadToTheContactHint) {
    rateAppa(&editor());
    QMessageBox* a = alert();
    ASSERT_NE(a, nullptr);
    // "No" leads to a second alert with only "Ok", and neither answer asks the platform for a
    // review.
    EXPECT_EQ(alertActionTitles(a), (QStringList{localizedString("yes"), "No"}));
    ASSERT_TRUE(pressAlertAction("No"));
    a = alert();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(alertActionTitles(a), QStringList{"Ok"});
    ASSERT_TRUE(pressAlertAction("Ok"));
    EXPECT_EQ(reviewRequestCount(), 0);

    // The same prompt answered "Yes" makes exactly one review request, so the count goes from 0 to
    // 1.
    rateAppa(&editor());
    ASSERT_NE(alert(), nullptr);
    ASSERT_TRUE(pressAlertAction(localizedString("yes")));
    EXPECT_EQ(reviewRequestCount(), 1);

    ratedsAlert(&editor());
    ASSERT_NE(alert(), nullptr);
    // "noty" asks for nothing; only "okty" raises the count, from 1 to 2.
    ASSERT_TRUE(pressAlertAction(localizedString("noty")));
    ratedsAlert(&editor());
    ASSERT_NE(alert(), nullptr);
    ASSERT_TRUE(pressAlertAction(localizedString("okty")));
    EXPECT_EQ(reviewRequestCount(), 2);
}

TEST_F(PromptTest, WritingAReviewIsOfferedOnlyWithAStorePage) {
    QList<QUrl> opened;
    const UrlOpener previous = setUrlOpener([&](const QUrl& url) { opened << url; });
    editor().infoBtn->click();
    auto* info = qobject_cast<InfoViewController*>(editor().infoScreen());
    ASSERT_NE(info, nullptr);
    // A desktop has no rating prompt: without a store page nothing asks for a rating either.
    for (QPushButton* b : {info->rateBtn, info->likeBtn, info->reviewBtn}) EXPECT_FALSE(b->isVisible());
    // Even without a store page the review alert still appears, but it offers only "No".
    leaveReviewAlert(info);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alertActionTitles(alert()), QStringList{"No"});
    ASSERT_TRUE(pressAlertAction("No"));

    Preferences::setValue("storeReviewUrl", "https://store.example/photomend/review");
    // Hiding and showing again makes the screen read the new store page preference and reveal the
    // three buttons.
    info->hide();
    info->show();
    for (QPushButton* b : {info->rateBtn, info->likeBtn, info->reviewBtn}) EXPECT_TRUE(b->isVisible());
    info->reviewBtn->click();
    ASSERT_NE(alert(), nullptr);
    ASSERT_TRUE(pressAlertAction(localizedString("yes")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://store.example/photomend/review")});
    // "Yes" to a rating leads to the same page.
    info->rateBtn->click();
    ASSERT_NE(alert(), nullptr);
    ASSERT_TRUE(pressAlertAction(localizedString("yes")));
    // The rating's "Yes" opens a second URL; the list's size confirms it went through the same
    // opener.
    EXPECT_EQ(opened.size(), 2);
    setUrlOpener(previous);
}

}  // namespace
}  // namespace pm::testing
