#pragma once
// Start-up: the application's look and its first screen.
#include <QString>
#include <memory>

class QApplication;

namespace pm {

class ViewController;

class AppDelegate {
public:
    // Applies the theme and creates the first screen. The tutorial is not part of the program
    // yet, so every launch starts in the editor. A photo path opens that photo right away.
    std::unique_ptr<ViewController> didFinishLaunching(QApplication& app, const QString& photoPath = {});
};

void applyTheme(QApplication& app);

}  // namespace pm
