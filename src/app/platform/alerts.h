#pragma once
// Alerts with actions. They are QMessageBoxes shown window-modal but without a nested event
// loop, so the caller (and a test) keeps running: a test finds the open alert with
// openAlerts() and presses an action with pressAlertAction().
#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <vector>

namespace pm {

struct AlertAction {
    enum class Style { Default, Cancel, Destructive };
    QString title;
    Style style = Style::Default;
    std::function<void()> handler;  // may be empty
};

// Presents an alert over `parent` and returns it; it deletes itself when closed. An action's
// handler runs after the alert has closed.
QMessageBox* presentAlert(QWidget* parent, const QString& title, const QString& message,
                          std::vector<AlertAction> actions);

// An alert titled "Error" with the message and one "Ok".
QMessageBox* presentError(QWidget* parent, const QString& message);

// The alerts presented and not yet closed, oldest first.
QList<QMessageBox*> openAlerts();
// Presses the action titled `title` of the newest open alert; false when there is none.
bool pressAlertAction(const QString& title);
QStringList alertActionTitles(const QMessageBox* alert);

}  // namespace pm
