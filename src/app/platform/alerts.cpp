#include "app/platform/alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <memory>

namespace pm {
namespace {

QList<QPointer<QMessageBox>>& registry() {
    static QList<QPointer<QMessageBox>> alerts;
    return alerts;
}

QMessageBox::ButtonRole roleFor(AlertAction::Style style) {
    switch (style) {
    case AlertAction::Style::Cancel: return QMessageBox::RejectRole;
    case AlertAction::Style::Destructive: return QMessageBox::DestructiveRole;
    case AlertAction::Style::Default: break;
    }
    return QMessageBox::AcceptRole;
}

}  // namespace

QMessageBox* presentAlert(QWidget* parent, const QString& title, const QString& message,
                          std::vector<AlertAction> actions) {
    auto* box = new QMessageBox(parent);
    box->setObjectName("alert");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title.isEmpty() ? QStringLiteral("photomend") : title);
    box->setText(title.isEmpty() ? message : QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    if (!title.isEmpty()) box->setInformativeText(message);
    box->setTextFormat(Qt::RichText);

    auto handlers = std::make_shared<std::vector<std::pair<QAbstractButton*, std::function<void()>>>>();
    for (auto& action : actions) {
        QPushButton* b = box->addButton(action.title, roleFor(action.style));
        handlers->emplace_back(b, std::move(action.handler));
    }
    if (actions.empty()) box->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    if (!handlers->empty()) box->setDefaultButton(qobject_cast<QPushButton*>(handlers->front().first));

    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, handlers](QAbstractButton* clicked) {
        std::function<void()> run;
        for (auto& [button, handler] : *handlers)
            if (button == clicked) run = handler;
        registry().removeAll(box);
        box->close();
        if (run) run();
    });
    // Without a window manager nobody hands the keyboard back when the alert goes, and the
    // editor's shortcuts would stay dead until a click; the window under the alert takes it
    // back explicitly, on the control that had it.
    QPointer<QWidget> window(parent ? parent->window() : nullptr);
    QPointer<QWidget> focused(QApplication::focusWidget());
    QObject::connect(box, &QDialog::finished, box, [window, focused] {
        if (!window || !window->isVisible()) return;
        window->activateWindow();
        QApplication::setActiveWindow(window);
        if (focused && focused->window() == window) {
            focused->setFocus(Qt::ActiveWindowFocusReason);
        } else {
            window->setFocus(Qt::ActiveWindowFocusReason);
        }
    });
    // Entries of alerts that are gone turn null and are dropped here. Removing them from the
    // destroyed signal would compare against an object that is no longer a QMessageBox.
    registry().removeIf([](const QPointer<QMessageBox>& p) { return p.isNull(); });
    registry().append(box);
    box->open();
    // The keyboard goes to the alert at once, so Enter, Esc and Tab answer it even where no
    // window manager hands the focus over.
    box->activateWindow();
    return box;
}

QList<QMessageBox*> openAlerts() {
    QList<QMessageBox*> out;
    for (const auto& p : registry())
        if (p && p->isVisible()) out.append(p.data());
    return out;
}

QStringList alertActionTitles(const QMessageBox* alert) {
    QStringList titles;
    if (!alert) return titles;
    for (auto* b : alert->buttons()) titles << b->text();
    return titles;
}

bool pressAlertAction(const QString& title) {
    const auto alerts = openAlerts();
    if (alerts.isEmpty()) return false;
    for (auto* b : alerts.back()->buttons()) {
        if (b->text() == title) {
            b->click();
            return true;
        }
    }
    return false;
}

QMessageBox* presentError(QWidget* parent, const QString& message) {
    return presentAlert(parent, QStringLiteral("Error"), message,
                        {{QStringLiteral("Ok"), AlertAction::Style::Default, nullptr}});
}

}  // namespace pm
