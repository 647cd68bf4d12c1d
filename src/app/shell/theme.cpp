// The editor's dark theme: a Fusion palette for the native parts and a style sheet for the
// editor's own surfaces.
#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

#include "app/shell/app_delegate.h"

namespace pm {

// Sets the style, palette, font and style sheet for the whole application. Style sheet rules take
// precedence over the palette for the widgets and properties they match, so the palette gives
// colours to whatever the sheet does not name.
void applyTheme(QApplication& app) {
    // Fusion draws with the application palette, which is what lets the palette below colour
    // native controls.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Roles not set below keep the values of the default palette.
    QPalette p;
    // Four colours are shared across many roles, so changing one changes every role that uses it.
    const QColor window(0x17, 0x19, 0x1c), base(0x22, 0x25, 0x2a), text(0xe8, 0xea, 0xed), accent(0x3d, 0x8b, 0xfd);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // AlternateBase takes the window colour, so alternating rows switch between the base and
    // window shades.
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, base);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    // setColor without a group sets the role in every group, so these Disabled overrides must come
    // after the calls above or those calls would overwrite them.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7a, 0x7f, 0x87));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7a, 0x7f, 0x87));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7a, 0x7f, 0x87));
    app.setPalette(p);
    QFont font(QStringLiteral("DejaVu Sans"));
    // The size is given in pixels, not points, so it does not depend on the screen's
    // point-to-pixel scaling.
    font.setPixelSize(13);
    app.setFont(font);
    // Rules select widgets either by object name (#name) or by dynamic properties that widgets
    // set, such as panel (set by ToolPanel), primary (set on the tutorial buttons), toolButton,
    // round, segment and caption. For an equally specific selector the later rule wins, which is
    // why the focus rules come near the end and replace the borders set earlier. Segment buttons
    // are square-cornered unless marked "first" or "last", so a row of them reads as one rounded
    // group.
    app.setStyleSheet(QStringLiteral(R"(
QMainWindow, #rootView { background: #0f1113; }
#topBar { background: #17191c; border-bottom: 1px solid #262a30; }
#appTitle { color: #e8eaed; font-size: 16px; font-weight: bold; letter-spacing: 1px; }
#topBar QToolButton { color: #e8eaed; background: transparent; border: none; border-radius: 6px; padding: 6px 10px; }
#topBar QToolButton:hover { background: #262a30; }
#topBar QToolButton:disabled { color: #6b7078; }
#photoArea { background: #0f1113; }
#scrollV, #scrollV > QWidget > QWidget { background: #0f1113; }
#topPhotoLabel { color: #6b7078; font-size: 18px; }
#bottomHeader { background: #17191c; border-top: 1px solid #262a30; }
#arrowUpLabel { color: #9aa0a6; }
#arrowUp { color: #3d8bfd; font-size: 16px; }
#slideArea, #panelHost { background: #17191c; }
#toolMenu, #toolStrip { background: #1b1e22; }
QToolButton[toolButton="true"] { color: #c9ccd1; background: transparent; border: none; border-radius: 10px;
  padding: 4px 2px; font-size: 12px; }
QToolButton[toolButton="true"]:hover { background: #262a30; }
QToolButton[toolButton="true"]:checked { background: #23344f; color: #ffffff; }
QToolButton[toolButton="true"]:disabled { color: #5b6068; }
QFrame[panel="true"] { background: #17191c; border-top: 1px solid #262a30; }
#panelTitle { color: #ffffff; font-size: 14px; font-weight: bold; }
QLabel[caption="true"] { color: #9aa0a6; }
#startHint { color: #c9ccd1; font-size: 14px; }
QPushButton { color: #e8eaed; background: #2a2e35; border: 1px solid #353a42; border-radius: 8px; padding: 7px 14px; }
QPushButton:hover { background: #323741; }
QPushButton:disabled { color: #6b7078; background: #22252a; border-color: #2a2e35; }
QPushButton[primary="true"] { background: #3d8bfd; border-color: #3d8bfd; color: white; font-weight: bold; }
QPushButton[primary="true"]:hover { background: #5a9cff; }
QPushButton[primary="true"]:disabled { background: #2c4268; border-color: #2c4268; color: #9aa0a6; }
QPushButton[round="true"] { min-width: 30px; max-width: 30px; min-height: 30px; max-height: 30px; padding: 0;
  border-radius: 15px; font-size: 15px; font-weight: bold; }
QPushButton[segment] { border-radius: 0; padding: 5px 12px; background: #22252a; }
QPushButton[segment="first"] { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }
QPushButton[segment="last"] { border-top-right-radius: 8px; border-bottom-right-radius: 8px; }
QPushButton[segment]:checked { background: #3d8bfd; border-color: #3d8bfd; color: white; }
QSlider::groove:horizontal { height: 4px; background: #353a42; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #3d8bfd; border-radius: 2px; }
QSlider::handle:horizontal { background: #ffffff; width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; }
QProgressBar { background: #22252a; border: none; border-radius: 4px; height: 8px; text-align: center; }
QProgressBar::chunk { background: #3d8bfd; border-radius: 4px; }
QPushButton:focus, QToolButton:focus, #topBar QToolButton:focus, QToolButton[toolButton="true"]:focus {
  border: 2px solid #8ab4ff; }
QPushButton[primary="true"]:focus, QPushButton[segment]:checked:focus { border: 2px solid #ffffff; }
QSlider::handle:horizontal:focus { background: #3d8bfd; border: 3px solid #ffffff; width: 12px; height: 12px; }
#hintBubble { background: #ffffff; border-radius: 14px; border: 1px solid #d0d4da; }
#hintBubble QLabel { color: #000000; font-size: 15px; }
#pop { background: #22252a; border: 1px solid #353a42; border-radius: 10px; }
#info { background: #0f1113; }
#infoTitle { color: #ffffff; font-size: 26px; font-weight: bold; }
#infoText { color: #c9ccd1; font-size: 15px; }
#magnifierView { background: #333333; border: 1px solid black; border-radius: 8px; }
QScrollBar:horizontal { height: 6px; background: transparent; }
QScrollBar::handle:horizontal { background: #3a3f47; border-radius: 3px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; }
)"));
}

}  // namespace pm
