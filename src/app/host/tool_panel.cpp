#include "app/host/tool_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace pm {
namespace {

constexpr int kMarginX = 16;
constexpr int kSpacingX = 12;

// The width a control needs: all it asks for when its text must not be cut, its minimum when
// it grows with the room it gets (a slider).
// A group of controls in a row counts all of them, shown or not, so a panel that switches
// some on and off (the clone tool's brush and placing controls) keeps one arrangement.
int naturalWidth(const QWidget* w) {
    if (auto* row = qobject_cast<const QHBoxLayout*>(w->layout())) {
        const QMargins m = row->contentsMargins();
        int sum = m.left() + m.right();
        int count = 0;
        for (int i = 0; i < row->count(); ++i) {
            if (const QWidget* child = row->itemAt(i)->widget()) {
                sum += naturalWidth(child) + (count++ > 0 ? std::max(row->spacing(), 0) : 0);
            }
        }
        return sum;
    }
    const int least = std::max({w->minimumSizeHint().width(), w->minimumWidth(), 0});
    if (w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) return least;
    return std::max(least, w->sizeHint().width());
}

// A caption names the control after it; a wrap never separates the two.
bool isCaption(const QWidget* w) { return w->property("caption").toBool() && qobject_cast<const QLabel*>(w); }

// A one-line caption that opens a line of a wrapped panel is as wide as the widest of them, so
// the controls they name line up.
bool isAligned(const QWidget* w) {
    auto* label = qobject_cast<const QLabel*>(w);
    return isCaption(w) && label && !label->wordWrap();
}

}  // namespace

ToolPanel::ToolPanel(int number, const QString& title, QWidget* parent)
    : QFrame(parent), number_(number), titleLabel_(new QLabel(title, this)), body_(new QGridLayout) {
    setObjectName(QStringLiteral("tool%1").arg(number, 2, 10, QLatin1Char('0')));
    setProperty("panel", true);
    titleLabel_->setObjectName("panelTitle");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMarginX, 8, kMarginX, 10);
    layout->setSpacing(6);
    layout->addWidget(titleLabel_);
    body_->setHorizontalSpacing(kSpacingX);
    body_->setVerticalSpacing(6);
    layout->addLayout(body_);
    layout->addStretch(1);
}

QString ToolPanel::title() const { return titleLabel_->text(); }

void ToolPanel::addControl(QWidget* widget, int row, int column, int rowSpan, int columnSpan) {
    const Control c{widget, row, column, rowSpan, columnSpan};
    const auto at = std::upper_bound(controls_.begin(), controls_.end(), c, [](const Control& a, const Control& b) {
        return std::tie(a.row, a.column) < std::tie(b.row, b.column);
    });
    controls_.insert(at, c);
    if (lines_.empty()) {
        body_->addWidget(widget, row, column, rowSpan, columnSpan);
    } else {
        // A wrapped panel is arranged anew with the control among the others.
        useGrid();
        arrangeFor(width());
    }
}

void ToolPanel::runSetup() {
    if (setup_) setup_();
}

void ToolPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    arrangeFor(event->size().width());
}

bool ToolPanel::event(QEvent* event) {
    if (event->type() != QEvent::LayoutRequest || !isVisible()) return QFrame::event(event);
    // A control shown, hidden or changed asks for a new layout: its row may fit no longer, and
    // the panel may need another height.
    const bool rearranged = arrangeFor(width());
    const bool handled = QFrame::event(event);
    const int needed = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    if (!rearranged && needed != height()) emit arranged();
    return handled;
}

std::vector<size_t> ToolPanel::lineStartsFor(int width) const {
    if (width >= kNarrowWidth) return {};
    const int room = width - 2 * kMarginX;
    const int captionWidth = alignedCaptionWidth();
    std::vector<size_t> starts;
    bool anyWrap = false;
    size_t i = 0;
    while (i < controls_.size()) {
        // One row of the grid: its controls in column order, cut into lines that fit.
        size_t end = i;
        while (end < controls_.size() && controls_[end].row == controls_[i].row) ++end;
        starts.push_back(i);
        int used = 0;
        size_t j = i;
        while (j < end) {
            // A caption and the control it names travel together.
            size_t unitEnd = j + 1;
            if (isCaption(controls_[j].widget) && unitEnd < end) ++unitEnd;
            int unit = 0;
            for (size_t k = j; k < unitEnd; ++k) unit += naturalWidth(controls_[k].widget) + (k > j ? kSpacingX : 0);
            // Opening a line, an aligned caption takes the common width and a spacer after it.
            const int opening = isAligned(controls_[j].widget)
                                    ? unit - naturalWidth(controls_[j].widget) + captionWidth + kSpacingX
                                    : unit;
            if (j == starts.back()) {
                used = opening;
            } else if (used + kSpacingX + unit > room) {
                starts.push_back(j);
                anyWrap = true;
                used = opening;
            } else {
                used += kSpacingX + unit;
            }
            j = unitEnd;
        }
        i = end;
    }
    // Rows that all fit keep the grid and its aligned columns, if the columns fit as well:
    // each is as wide as its widest control.
    std::vector<int> columns;
    for (const Control& c : controls_) {
        if (c.columnSpan != 1) continue;
        if (int(columns.size()) <= c.column) columns.resize(c.column + 1, 0);
        columns[c.column] = std::max(columns[c.column], naturalWidth(c.widget));
    }
    int grid = 0;
    for (int w : columns) grid += w > 0 ? w + (grid > 0 ? kSpacingX : 0) : 0;
    if (!anyWrap && grid <= room) return {};
    return starts;
}

int ToolPanel::alignedCaptionWidth() const {
    int widest = 0;
    for (const Control& c : controls_)
        if (isAligned(c.widget)) widest = std::max(widest, naturalWidth(c.widget));
    return widest;
}

bool ToolPanel::arrangeFor(int panelWidth) {
    const std::vector<size_t> starts = lineStartsFor(panelWidth);
    if (starts == lineStarts_) return false;
    if (starts.empty()) {
        useGrid();
    } else {
        useLines(starts);
    }
    emit arranged();
    return true;
}

void ToolPanel::takeControlsOut() {
    for (const Control& c : controls_) body_->removeWidget(c.widget);
    for (QHBoxLayout* line : lines_) {
        for (const Control& c : controls_) line->removeWidget(c.widget);
        body_->removeItem(line);
        delete line;
    }
    lines_.clear();
}

void ToolPanel::useGrid() {
    takeControlsOut();
    for (const Control& c : controls_) body_->addWidget(c.widget, c.row, c.column, c.rowSpan, c.columnSpan);
    lineStarts_.clear();
}

void ToolPanel::useLines(const std::vector<size_t>& starts) {
    takeControlsOut();
    const int captionWidth = alignedCaptionWidth();
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : controls_.size();
        auto* line = new QHBoxLayout;
        line->setSpacing(kSpacingX);
        for (size_t k = starts[n]; k < end; ++k) {
            const Control& c = controls_[k];
            line->addWidget(c.widget, body_->columnStretch(c.column));
            if (k == starts[n] && isAligned(c.widget)) line->addSpacing(captionWidth - naturalWidth(c.widget));
        }
        body_->addLayout(line, int(n), 0, 1, -1);
        lines_.push_back(line);
    }
    lineStarts_ = starts;
}

}  // namespace pm
