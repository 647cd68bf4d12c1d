#pragma once
// The eraser's progress overlay, which the dehaze filter shows too. Two looks: a blurred
// snapshot of the screen under a dark veil with a spinner and a percentage label, or, when the
// desktop asks for reduced transparency, a plain black cover with only a spinner.
//
// Reduced transparency is read from the environment variable PHOTOMEND_REDUCE_TRANSPARENCY
// ("1", "true" or "yes"): Qt has no portable reading of that accessibility setting, and the
// desktops that offer one keep it in places of their own.
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace pm {

class ToolHost;

// The overlay on screen and its percentage label. Both are process-wide, as is the rule that
// only the blurred look replaces the label: with the plain look, percentages go to the label of
// an earlier overlay, which is gone (the pointer is then null and nothing is shown).
QPointer<QWidget>& eraserLoadingView();
QPointer<QLabel>& progressLabel();

bool reduceTransparencyEnabled();

// Suspends input, then puts the overlay up.
void showLoadingTool05(ToolHost& host);
// Puts the overlay up without suspending input.
void loadingNoLock(ToolHost& host);
// Takes the overlay down; input stays as it is (the caller resumes it).
void removeLoadingTool05();

}  // namespace pm
