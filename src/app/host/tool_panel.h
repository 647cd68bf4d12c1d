#pragma once
// ToolPanel: one tool's panel under the photo. The editor opens a panel through one common
// sequence (ViewController::openToolPanel); the tool plugs its own setup in with setSetup().
#include <QFrame>
#include <functional>
#include <vector>

class QLabel;
class QGridLayout;
class QHBoxLayout;

namespace pm {

class ToolPanel : public QFrame {
    Q_OBJECT
public:
    // What the tool menu does once the panel is open.
    enum class MenuAfterOpen { Open, Close };
    // Below this width a row of controls that does not fit wraps onto further rows.
    static constexpr int kNarrowWidth = 600;

    ToolPanel(int number, const QString& title, QWidget* parent = nullptr);

    int number() const { return number_; }
    QString title() const;
    QLabel* titleLabel() const { return titleLabel_; }
    // Controls go into a grid below the title: row, column, optional span. The grid's column
    // stretches are the controls' stretches when a narrow panel wraps its rows.
    QGridLayout* body() const { return body_; }
    void addControl(QWidget* widget, int row, int column, int rowSpan = 1, int columnSpan = 1);

    // Lays the controls out for a panel of the given width: the grid as given, or in a narrow
    // panel each row that does not fit wrapped onto further rows, a caption staying with the
    // control it names. Returns whether the arrangement changed.
    bool arrangeFor(int panelWidth);
    bool wrapped() const { return !lines_.empty(); }

    MenuAfterOpen menuAfterOpen() const { return menuAfterOpen_; }
    void setMenuAfterOpen(MenuAfterOpen m) { menuAfterOpen_ = m; }

    // The tool's own setup, run by the opening sequence after the panel is shown.
    void setSetup(std::function<void()> setup) { setup_ = std::move(setup); }
    virtual void runSetup();

signals:
    // The controls were arranged anew or changed, so the panel's height may have changed.
    void arranged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Control {
        QWidget* widget;
        int row, column, rowSpan, columnSpan;
    };
    // Where each line of a wrapped panel starts, as indexes into the controls in row order.
    std::vector<size_t> lineStartsFor(int width) const;
    int alignedCaptionWidth() const;
    void useGrid();
    void useLines(const std::vector<size_t>& starts);
    void takeControlsOut();

    int number_;
    QLabel* titleLabel_;
    QGridLayout* body_;
    std::vector<Control> controls_;  // in row order, then column order
    std::vector<size_t> lineStarts_;
    std::vector<QHBoxLayout*> lines_;
    MenuAfterOpen menuAfterOpen_ = MenuAfterOpen::Open;
    std::function<void()> setup_;
};

}  // namespace pm
