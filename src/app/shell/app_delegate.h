#pragma once
// Start-up: the application's look and its first screen. Until the tutorial has been finished
// once ("tutDone"), the first screen is the tutorial, and finishing it leads to the editor; from
// then on the editor comes first. A photo named on the command line opens the editor on it at
// once, even at the first launch, without marking the tutorial as seen.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QApplication;

namespace pm {

class TutorialViewController;
class ViewController;

class AppDelegate {
public:
    AppDelegate();
    ~AppDelegate();
    // Opens `photoPath` when given; `notOpened` are further photos the command line named, which
    // the editor (one photo at a time) says it left closed.
    bool didFinishLaunching(QApplication& app, const QString& photoPath = {}, const QStringList& notOpened = {});

    ViewController* editor() const { return editor_.get(); }
    TutorialViewController* tutorial() const;

private:
    void showEditor(const QString& photoPath, const QStringList& notOpened = {});

    std::unique_ptr<ViewController> editor_;
    QPointer<TutorialViewController> tutorial_;
};

void applyTheme(QApplication& app);

}  // namespace pm
