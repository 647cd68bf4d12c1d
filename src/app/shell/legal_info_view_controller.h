#pragma once
// LegalInfoViewController: the licences of photomend's dependencies and of the pictures it
// ships; it only closes.
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace pm {

class LegalInfoViewController : public QWidget {
    Q_OBJECT
public:
    explicit LegalInfoViewController(QWidget* parent = nullptr);
    void closeAction();

    QTextBrowser* legalText = nullptr;
    QPushButton* closeBtn = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace pm
