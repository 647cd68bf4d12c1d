#include "app/shell/prompts.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "app/platform/alerts.h"
#include "app/platform/dispatch.h"
#include "app/platform/presentation.h"
#include "app/platform/services.h"

namespace pm {

QString storeReviewUrl() { return Preferences::valueForKey(QStringLiteral("storeReviewUrl")).toString().trimmed(); }

namespace {

void presentLater(QWidget* parent, const QString& titleKey, const QString& messageKey,
                  std::vector<AlertAction> actions) {
    QPointer<QWidget> guard(parent);
    mainAsync([guard, titleKey, messageKey, actions = std::move(actions)] {
        if (guard) presentAlert(guard, localizedString(titleKey), localizedString(messageKey), actions);
    });
}

// The platform's rating prompt; on a desktop, which has none, the store's review page when
// there is one, so a "Yes" is never a click into nothing.
void askForRating() {
    requestReview();
    const QUrl page(storeReviewUrl());
    if (page.isValid() && page.scheme() == QStringLiteral("https")) openURL(page);
}

}  // namespace

void rateAppa(QWidget* parent) {
    QPointer<QWidget> guard(parent);
    presentLater(parent, "rateQ", "rateA",
                 {{localizedString("yes"), AlertAction::Style::Default, [] { askForRating(); }},
                  {QStringLiteral("No"), AlertAction::Style::Default, [guard] {
                       if (guard) contactPopp(guard);
                   }}});
}

void contactPopp(QWidget* parent) {
    if (parent) presentAlert(parent, localizedString("rateQ"), localizedString("contactH"), {{QStringLiteral("Ok"), AlertAction::Style::Default, nullptr}});
}

void ratedsAlert(QWidget* parent) {
    presentLater(parent, "likeQA", "likeQAMSG",
                 {{localizedString("okty"), AlertAction::Style::Default, [] { askForRating(); }},
                  {localizedString("noty"), AlertAction::Style::Default, nullptr}});
}

void leaveReviewAlert(QWidget* parent) {
    std::vector<AlertAction> actions;
    // Without a store there is no review page to open; the question then only offers "No".
    const QString page = storeReviewUrl();
    const QUrl url(page);
    if (!page.isEmpty() && url.isValid() && url.scheme() == QStringLiteral("https"))
        actions.push_back({localizedString("yes"), AlertAction::Style::Default, [url] { openURL(url); }});
    actions.push_back({QStringLiteral("No"), AlertAction::Style::Default, nullptr});
    presentLater(parent, "fdbk", "fdbkQ", std::move(actions));
}

}  // namespace pm
