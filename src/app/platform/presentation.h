#pragma once
// Screens presented over other screens inside one window: the presented screen covers its host,
// follows the host's size and slides in from below; dismissing slides it out and deletes it.
#include <QUrl>
#include <functional>

class QWidget;

namespace pm {

// `screen` becomes a child of `host`, covering it. With animations it slides up into place.
void presentScreen(QWidget* host, QWidget* screen);
// Slides `screen` out, hides it and deletes it later; `completion` runs once it is hidden.
void dismissScreen(QWidget* screen, std::function<void()> completion = {});

// Opens a link in the desktop's browser. Tests replace the opener to see what would open.
using UrlOpener = std::function<void(const QUrl&)>;
void openURL(const QUrl& url);
UrlOpener setUrlOpener(UrlOpener opener);  // nullptr restores the browser; returns the previous one

}  // namespace pm
