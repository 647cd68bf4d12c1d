#pragma once
// The editor's keyboard: one table of shortcuts that installs them, names them in tooltips and
// is listed on the info screen. Esc closes what is on top (a hint, a running repair, the info
// screen, the open tool panel); Enter applies the open tool; Space held over the photo pans.
#include <QKeySequence>
#include <QString>
#include <vector>

namespace pm {

class ViewController;

struct ShortcutEntry {
    QKeySequence keys;
    QString action;  // what it does, as the shortcut list shows it
};

// Every shortcut of the editor, in the order the list shows them.
const std::vector<ShortcutEntry>& editorShortcuts();
// The list as plain text lines, "Ctrl+O  Open a photo".
QString shortcutListText();

void installKeyboard(ViewController& vc);

// What Esc and Enter do; each returns whether it found something to act on.
bool escapePressed(ViewController& vc);
bool applyOpenTool(ViewController& vc);

// Zoom steps of the photo view: fit the window, one photo pixel per screen pixel, in and out.
void zoomToFit(ViewController& vc);
void zoomToActualPixels(ViewController& vc);
void zoomBy(ViewController& vc, double factor);

}  // namespace pm
