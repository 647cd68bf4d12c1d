#pragma once
// ToolPanel: one tool's panel under the photo. The editor opens a panel through one common
// sequence (ViewController::openToolPanel); the tool plugs its own setup in with setSetup().
#include <QFrame>
#include <functional>

class QLabel;
class QGridLayout;

namespace pm {

class ToolPanel : public QFrame {
    Q_OBJECT
public:
    // What the tool menu does once the panel is open.
    enum class MenuAfterOpen { Open, Close };

    ToolPanel(int number, const QString& title, QWidget* parent = nullptr);

    int number() const { return number_; }
    QString title() const;
    QLabel* titleLabel() const { return titleLabel_; }
    // Controls go into a grid below the title: row, column, optional span.
    QGridLayout* body() const { return body_; }
    void addControl(QWidget* widget, int row, int column, int rowSpan = 1, int columnSpan = 1);

    MenuAfterOpen menuAfterOpen() const { return menuAfterOpen_; }
    void setMenuAfterOpen(MenuAfterOpen m) { menuAfterOpen_ = m; }

    // The tool's own setup, run by the opening sequence after the panel is shown.
    void setSetup(std::function<void()> setup) { setup_ = std::move(setup); }
    virtual void runSetup();

private:
    int number_;
    QLabel* titleLabel_;
    QGridLayout* body_;
    MenuAfterOpen menuAfterOpen_ = MenuAfterOpen::Open;
    std::function<void()> setup_;
};

}  // namespace pm
