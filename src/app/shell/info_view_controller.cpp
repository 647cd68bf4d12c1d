/*
 * Builds the info screen as a full-window widget: a title, wrapped text, the editor's shortcut
 * list and a column of buttons, each wired to a presentation, a prompt or a dismiss. The video
 * button goes through checkVideo. That fetches the answer on a concurrent dispatch queue, returns
 * to the main thread with mainAsync, and filters the body through acceptedVideoLink against
 * videoLinkPrefix before the link is opened. Closures that can run after the screen is gone hold
 * it through a QPointer and then do nothing.
 */
#include "app/shell/info_view_controller.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/core/log.h"
#include "engine/remote/https_client.h"
#include "app/platform/dispatch.h"
#include "app/platform/hint_bubble.h"
#include "app/platform/presentation.h"
#include "app/platform/services.h"
#include "app/remote/server_config.h"
#include "app/shell/keyboard.h"
#include "app/shell/legal_info_view_controller.h"
#include "app/shell/prompts.h"
#include "app/shell/tutorial_view_controller.h"

namespace pm {
namespace {

// Sets a dynamic "primary" property that style sheet selectors can match; the shared 300-pixel
// minimum width lines up the centred column.
QPushButton* infoButton(QWidget* parent, const char* name, const QString& title, bool primary = false) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setProperty("primary", primary);
    b->setMinimumWidth(300);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

QString acceptedVideoLink(const QByteArray& body, const QString& prefix) {
    // A script's answer often ends with a line break; the link is what comes before it.
    const QString text = QString::fromUtf8(body).trimmed();
    // An empty prefix rejects every answer, and an answer no longer than the prefix names no
    // video.
    if (prefix.isEmpty() || text.size() <= prefix.size() || !text.startsWith(prefix)) return {};
    // The prefix alone would let "https://video.site.example.attacker" through; the link must
    // also name the prefix's own host, over HTTPS.
    const QUrl link(text, QUrl::StrictMode);
    const QUrl site(prefix);
    if (!link.isValid() || link.scheme() != QStringLiteral("https")) return {};
    // A prefix that yields no host skips this check, leaving the prefix match and the HTTPS scheme
    // as the tests.
    if (!site.host().isEmpty() && link.host().compare(site.host(), Qt::CaseInsensitive) != 0) return {};
    return text;
}

QString videoLinkPrefix() {
    const QString value = Preferences::valueForKey(QStringLiteral("videoLinkPrefix")).toString();
    // An empty or missing setting falls back to the built-in site.
    return value.isEmpty() ? QStringLiteral("https://www.youtube.com") : value;
}

void InfoViewController::checkVideo(std::function<void(const QString& link)> completion) {
    HttpsRequest request;
    request.url = videoOfTheMonthUrl();
    request.timeoutSeconds = 20;
    request.caFile = caFileForHost(request.url);
    // Caps the body at kMaxTextAnswerBytes.
    request.maxBodyBytes = kMaxTextAnswerBytes;
    // Read on the calling thread; the worker only gets copies of the request, the prefix and the
    // completion.
    const QString prefix = videoLinkPrefix();
    DispatchQueue::concurrent("DISPATCH_QUEUE_VIDEO_OF_THE_MONTH")->async([request, prefix, completion] {
        const HttpsResponse response = httpsRequest(request);
        // The completion runs on the main thread, so callers may touch widgets from it.
        mainAsync([response, prefix, completion] {
            // A transport error or any status but 200 gives the empty text, which callers take as
            // "no video".
            if (!response.error.empty() || response.status != 200) {
                logLine("Video of the month failed: %s (status %ld)", response.error.c_str(), response.status);
                completion(QString());
                return;
            }
            completion(acceptedVideoLink(QByteArray::fromStdString(response.body), prefix));
        });
    });
}

InfoViewController::InfoViewController(QWidget* parent) : QWidget(parent) {
    setObjectName("info");
    // A screen covers what it is presented over; its style sheet background must be painted.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    // Strong focus lets the screen receive the Escape handled in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    auto* title = new QLabel(localizedString("infotitle"), this);
    title->setObjectName("infoTitle");
    auto* text = new QLabel(localizedString("infotext"), this);
    text->setObjectName("infoText");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    tutBtn = infoButton(this, "showTutBtn", localizedString("infotutorial"), true);
    votmBtn = infoButton(this, "votmBtn", localizedString("infovideo"));
    rateBtn = infoButton(this, "rateBtn", localizedString("inforate"));
    likeBtn = infoButton(this, "likeBtn", localizedString("infolike"));
    reviewBtn = infoButton(this, "reviewBtn", localizedString("inforeview"));
    legalBtn = infoButton(this, "legalBtn", localizedString("infolegal"));
    backBtn = infoButton(this, "backBtn", localizedString("infoback"));
    connect(tutBtn, &QPushButton::clicked, this, &InfoViewController::showTutAction);
    connect(votmBtn, &QPushButton::clicked, this, &InfoViewController::openvotm);
    connect(rateBtn, &QPushButton::clicked, this, [this] { rateAppa(this); });
    connect(likeBtn, &QPushButton::clicked, this, [this] { ratedsAlert(this); });
    connect(reviewBtn, &QPushButton::clicked, this, [this] { leaveReviewAlert(this); });
    connect(legalBtn, &QPushButton::clicked, this, &InfoViewController::showLegal);
    connect(backBtn, &QPushButton::clicked, this, &InfoViewController::backActionI);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    // Across the full width: a wrapped label that a layout centres is not given the height of
    // its lines.
    layout->addWidget(text);
    auto* keys = new QLabel(shortcutListText(), this);
    keys->setObjectName("infoShortcuts");
    keys->setProperty("caption", true);
    keys->setWordWrap(true);
    keys->setAlignment(Qt::AlignCenter);
    layout->addWidget(keys);
    layout->addSpacing(12);
    // Buttons are stacked in this order, each centred.
    for (QPushButton* b : {tutBtn, votmBtn, rateBtn, likeBtn, reviewBtn, legalBtn, backBtn})
        layout->addWidget(b, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void InfoViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rating and writing a review need a store page; without one these buttons would lead
    // nowhere (a desktop has no rating prompt of its own).
    const bool store = !storeReviewUrl().isEmpty();
    for (QPushButton* b : {rateBtn, likeBtn, reviewBtn}) b->setVisible(store);
}

void InfoViewController::showTutAction() {
    auto* tutorial = new TutorialViewController;
    tutorial->shouldDismiss = true;
    QPointer<InfoViewController> self(this);
    // Starting from the tutorial also closes this info screen, if it still exists.
    tutorial->startRepairing = [self] {
        if (self) self->backActionI();
    };
    presentScreen(this, tutorial);
}

void InfoViewController::backActionI() { dismissScreen(this); }

void InfoViewController::showLegal() { presentScreen(this, new LegalInfoViewController); }

void InfoViewController::openvotm() {
    QPointer<InfoViewController> self(this);
    // If the screen has been destroyed before the answer arrives, the answer is dropped.
    checkVideo([self](const QString& link) {
        if (!self) return;
        if (link.isEmpty()) {
            // Without a word the button would seem broken.
            HintBubble::show(self, localizedString("novideo"));
            return;
        }
        openURL(QUrl(link));
    });
}

void InfoViewController::keyPressEvent(QKeyEvent* event) {
    // Escape leaves the screen as Back does; other keys get QWidget's handling.
    if (event->key() == Qt::Key_Escape)
        backActionI();
    else
        QWidget::keyPressEvent(event);
}

}  // namespace pm
