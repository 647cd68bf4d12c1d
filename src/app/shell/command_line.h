#pragma once
// The editor's command line: photos to open, --verbose, and the --help and --version a
// desktop program answers without opening a window (the manual page is made from them).
#include <QString>
#include <QStringList>

namespace pm {

struct EditorCommandLine {
    QStringList photos;  // in the order given; the editor opens the first
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program's name. Qt's own options have been taken out by then;
// other words that start with "--" (--verbose among them) are not photos.
EditorCommandLine parseEditorCommandLine(const QStringList& arguments);

// True when the raw arguments ask for --help or --version: answered before any window system
// is reached, so they work without a display.
bool asksForHelpOrVersion(int argc, char** argv);

// What --help prints.
QString editorHelpText();

}  // namespace pm
