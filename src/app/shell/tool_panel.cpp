/*
 * A framed tool panel: a title label above a grid of controls, with a trailing stretch, plus an
 * optional setup callback that the opening sequence runs after showing the panel. Its object name
 * and "panel" property connect it to the theme's style sheet.
 */
#include "app/shell/tool_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pm {

ToolPanel::ToolPanel(int number, const QString& title, QWidget* parent)
    : QFrame(parent), number_(number), titleLabel_(new QLabel(title, this)), body_(new QGridLayout) {
    // The number is padded to two digits: 7 gives "tool07" and 12 gives "tool12". Larger numbers
    // are not cut short.
    setObjectName(QStringLiteral("tool%1").arg(number, 2, 10, QLatin1Char('0')));
    // Matches the theme's QFrame[panel="true"] rule.
    setProperty("panel", true);
    titleLabel_->setObjectName("panelTitle");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 10);
    layout->setSpacing(6);
    layout->addWidget(titleLabel_);
    body_->setHorizontalSpacing(12);
    body_->setVerticalSpacing(6);
    layout->addLayout(body_);
    // The stretch keeps the title and the grid at the top when the panel is taller than its
    // contents.
    layout->addStretch(1);
}

QString ToolPanel::title() const { return titleLabel_->text(); }

void ToolPanel::addControl(QWidget* widget, int row, int column, int rowSpan, int columnSpan) {
    body_->addWidget(widget, row, column, rowSpan, columnSpan);
}

void ToolPanel::runSetup() {
    // If no setup has been set, nothing runs.
    if (setup_) setup_();
}

}  // namespace pm
