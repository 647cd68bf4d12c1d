#pragma once
// A full-screen video player: the picture on black, and a bar of playback controls (play/pause,
// position, Done) that starts hidden. The frames are drawn by the widget itself, so clicks on the
// picture reach it on every platform plugin and the player works offscreen too. Without a source
// the player has no item: it shows a line that says so and plays nothing.
#include <QImage>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QVideoFrame;

namespace pm {

class VideoPlayerScreen : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayerScreen(QWidget* parent = nullptr);
    ~VideoPlayerScreen() override;

    // An empty URL leaves the player without an item; `missingText` is then shown instead.
    void setSource(const QUrl& url, const QString& missingText = {});
    bool hasItem() const;
    QMediaPlayer* player() const { return player_; }
    void play();

    bool showsPlaybackControls() const;
    void setShowsPlaybackControls(bool shown);

    // A click on the picture; the presenter decides what it does.
    std::function<void()> onTap;
    // Done, Escape, or the owner closing it.
    std::function<void()> onDone;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showFrame(const QVideoFrame& frame);
    void layoutControls();
    void updateTime();
    void togglePlay();

    QMediaPlayer* player_;
    QImage frame_;
    QWidget* controls_;
    QPushButton* playBtn_;
    QPushButton* doneBtn_;
    QSlider* position_;
    QLabel* time_;
    QLabel* message_;
};

}  // namespace pm
