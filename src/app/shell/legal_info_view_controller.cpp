/*
 * Shows a full-screen dark screen with a title, licence text loaded from a bundled HTML resource,
 * and a close button. The close button and the Esc key both go through closeAction, which hands
 * the widget to dismissScreen. Links in the text never navigate inside the browser; only https
 * links are passed on to the system opener.
 */
#include "app/shell/legal_info_view_controller.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/platform/presentation.h"
#include "app/platform/services.h"

namespace pm {

LegalInfoViewController::LegalInfoViewController(QWidget* parent) : QWidget(parent) {
    setObjectName("legal");
    // A screen covers what it is presented over; its style sheet background must be painted.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    // Strong focus lets the screen take keyboard focus, so an Esc press can reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("#legal { background: #0f1113; } #legalTitle { color: white; font-size: 24px; "
                                 "font-weight: bold; } QTextBrowser { background: #17191c; color: #c9ccd1; "
                                 "border: 1px solid #262a30; border-radius: 8px; padding: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 28, 40, 28);
    layout->setSpacing(14);
    auto* title = new QLabel(localizedString("legaltitle"), this);
    title->setObjectName("legalTitle");
    legalText = new QTextBrowser(this);
    legalText->setObjectName("legalText");
    // With link following off, the browser never navigates itself, and anchorClicked is the only
    // path a clicked link takes.
    legalText->setOpenLinks(false);
    QFile file(QStringLiteral(":/tutorial/legal.html"));
    // If the resource cannot be opened, the browser simply stays empty and no error is shown.
    if (file.open(QIODevice::ReadOnly)) legalText->setHtml(QString::fromUtf8(file.readAll()));
    closeBtn = new QPushButton(localizedString("legalclose"), this);
    closeBtn->setObjectName("closeBtn");
    closeBtn->setProperty("primary", true);
    closeBtn->setCursor(Qt::PointingHandCursor);
    connect(closeBtn, &QPushButton::clicked, this, &LegalInfoViewController::closeAction);
    connect(legalText, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (url.scheme() == QStringLiteral("https")) openURL(url);
    });
    layout->addWidget(title);
    // Stretch factor 1 gives the text all spare height, so the title and button keep their natural
    // sizes.
    layout->addWidget(legalText, 1);
    layout->addWidget(closeBtn, 0, Qt::AlignHCenter);
}

void LegalInfoViewController::closeAction() { dismissScreen(this); }

void LegalInfoViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        closeAction();
    else
        QWidget::keyPressEvent(event);
}

}  // namespace pm
