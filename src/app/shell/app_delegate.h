#pragma once
// Start-up: the application's look and its first screen. Until the tutorial has been finished
// once ("tutDone"), the first screen is the tutorial, and finishing it leads to the editor; from
// then on the editor comes first. A photo named on the command line opens the editor on it at
// once, even at the first launch, without marking the tutorial as seen.
#include <QPointer>
#include <QString>
#include <memory>

class QApplication;

namespace pm {

class TutorialViewController;
class ViewController;

class AppDelegate {
public:
    AppDelegate();
    ~AppDelegate();
    bool didFinishLaunching(QApplication& app, const QString& photoPath = {});

    ViewController* editor() const { return editor_.get(); }
    TutorialViewController* tutorial() const;

private:
    void showEditor(const QString& photoPath);

    std::unique_ptr<ViewController> editor_;
    QPointer<TutorialViewController> tutorial_;
};

void applyTheme(QApplication& app);

}  // namespace pm
