/*
 * Reads the command line in two passes. asksForHelpOrVersion scans the raw argv before any window
 * exists; parseEditorCommandLine sorts the remaining words into photos and flags.
 */
#include "app/shell/command_line.h"

#include <cstring>

namespace pm {

EditorCommandLine parseEditorCommandLine(const QStringList& arguments) {
    EditorCommandLine line;
    bool onlyPhotos = false;  // after "--" every word is a file name, even "--odd-name.jpg"
    for (const QString& arg : arguments) {
        if (!onlyPhotos && arg == QStringLiteral("--")) {
            onlyPhotos = true;
        } else if (!onlyPhotos && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
            line.help = true;
        } else if (!onlyPhotos && arg == QStringLiteral("--version")) {
            line.version = true;
        } else if (onlyPhotos || !arg.startsWith(QStringLiteral("--"))) {
            line.photos << arg;
        }
    }
    return line;
}

bool asksForHelpOrVersion(int argc, char** argv) {
    // Starts at 1 to skip the program's name and stops at the first "--", matching the parser, so
    // "photomend -- --help" treats --help as a file.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--version"))
            return true;
    }
    return false;
}

QString editorHelpText() {
    return QStringLiteral(
        "Usage: photomend [OPTION]... [PHOTO]...\n"
        "photomend: repair scratches, spots and stains in photos and scans.\n"
        "\n"
        "Opens the first PHOTO (JPEG, PNG, TIFF, WebP or BMP); the editor works on one photo at a\n"
        "time and says which others it left closed. Without a PHOTO it opens on the last-worked\n"
        "photo or, the first time, on the tutorial.\n"
        "\n"
        "Options:\n"
        "  --verbose    also write the diagnostic lines to stderr (they always go to the log file)\n"
        "  -h, --help   print this help and exit\n"
        "  --version    print the version and exit\n");
}

}  // namespace pm
