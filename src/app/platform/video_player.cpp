/*
 * Plays media into a QVideoSink and paints each frame, copied to a QImage, letterboxed on black,
 * with a bottom bar of buttons, a slider and a time label kept in step with the player's signals.
 * Duration, position, state and end-of-media signals each update the bar. User actions (buttons,
 * slider drags, Space, Escape, clicks) go back to the player or to the onTap and onDone callbacks.
 * The bar and the message label are placed by hand on every resize.
 */
#include "app/platform/video_player.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVideoFrame>
#include <QVideoSink>

namespace pm {
namespace {

// Formats milliseconds as minutes:seconds with two-digit seconds, e.g. 75300 ms gives 75 s and
// "1:15"; minutes never roll over into hours.
QString clock(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

VideoPlayerScreen::VideoPlayerScreen(QWidget* parent)
    : QWidget(parent), player_(new QMediaPlayer(this)), controls_(new QFrame(this)) {
    setObjectName("videoPlayer");
    // paintEvent fills every pixel with black before drawing, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);

    auto* sink = new QVideoSink(this);
    player_->setVideoSink(sink);
    connect(sink, &QVideoSink::videoFrameChanged, this, &VideoPlayerScreen::showFrame);

    controls_->setObjectName("playerControls");
    // Clicks on the bar work its buttons and slider; they must not toggle the bar itself.
    controls_->setAttribute(Qt::WA_NoMousePropagation);
    auto* bar = new QHBoxLayout(controls_);
    bar->setContentsMargins(14, 8, 14, 8);
    bar->setSpacing(12);
    doneBtn_ = new QPushButton(QStringLiteral("Done"), controls_);
    doneBtn_->setObjectName("playerDone");
    playBtn_ = new QPushButton(QStringLiteral("❚❚"), controls_);
    playBtn_->setObjectName("playerPlay");
    position_ = new QSlider(Qt::Horizontal, controls_);
    position_->setObjectName("playerPosition");
    time_ = new QLabel(controls_);
    time_->setObjectName("playerTime");
    // None of the bar's controls take focus, so Space and Escape keep reaching this widget's
    // keyPressEvent.
    for (QWidget* w : {static_cast<QWidget*>(doneBtn_), static_cast<QWidget*>(playBtn_),
                       static_cast<QWidget*>(position_)})
        w->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(doneBtn_);
    bar->addWidget(playBtn_);
    bar->addWidget(position_, 1);
    bar->addWidget(time_);
    controls_->hide();

    message_ = new QLabel(this);
    message_->setObjectName("playerMessage");
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setAttribute(Qt::WA_TransparentForMouseEvents);
    message_->hide();

    connect(doneBtn_, &QPushButton::clicked, this, [this] {
        player_->stop();
        if (onDone) onDone();
    });
    connect(playBtn_, &QPushButton::clicked, this, &VideoPlayerScreen::togglePlay);
    // Seeks only on sliderMoved, a user drag, so the setValue calls made on positionChanged never
    // feed back into seeks.
    connect(position_, &QSlider::sliderMoved, player_, [this](int v) { player_->setPosition(v); });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
        position_->setRange(0, int(d));
        updateTime();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
        // While the user holds the slider its value is left alone, so playback does not pull the
        // handle back from under the drag.
        if (!position_->isSliderDown()) position_->setValue(int(p));
        updateTime();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        playBtn_->setText(s == QMediaPlayer::PlayingState ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        // At the end the controls come back, so Done and replay are in reach.
        if (s == QMediaPlayer::EndOfMedia) setShowsPlaybackControls(true);
    });
}

VideoPlayerScreen::~VideoPlayerScreen() { player_->stop(); }

void VideoPlayerScreen::setSource(const QUrl& url, const QString& missingText) {
    player_->setSource(url);
    // Drops the last frame so the previous media's picture is not painted while the new one loads.
    frame_ = QImage();
    message_->setText(missingText);
    // The message shows only when there is no source and a text was given; any non-empty URL hides
    // it.
    message_->setVisible(url.isEmpty() && !missingText.isEmpty());
    update();
}

bool VideoPlayerScreen::hasItem() const { return !player_->source().isEmpty(); }

void VideoPlayerScreen::play() {
    if (hasItem()) player_->play();
}

bool VideoPlayerScreen::showsPlaybackControls() const { return !controls_->isHidden(); }

void VideoPlayerScreen::setShowsPlaybackControls(bool shown) {
    controls_->setVisible(shown);
    if (shown) controls_->raise();
}

void VideoPlayerScreen::togglePlay() {
    if (!hasItem()) return;
    if (player_->playbackState() == QMediaPlayer::PlayingState) {
        player_->pause();
    } else {
        // After the end, the position goes back to 0 first, so the button replays from the start.
        if (player_->mediaStatus() == QMediaPlayer::EndOfMedia) player_->setPosition(0);
        player_->play();
    }
}

void VideoPlayerScreen::showFrame(const QVideoFrame& frame) {
    if (!frame.isValid()) return;
    frame_ = frame.toImage();
    update();
}

void VideoPlayerScreen::updateTime() {
    time_->setText(clock(player_->position()) + QStringLiteral(" / ") + clock(player_->duration()));
}

void VideoPlayerScreen::layoutControls() {
    // The bar is a fixed 52 px strip along the bottom; the message spans the full height with 40
    // px side margins.
    const int h = 52;
    controls_->setGeometry(0, height() - h, width(), h);
    message_->setGeometry(rect().adjusted(40, 0, -40, 0));
}

void VideoPlayerScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    // Fits the frame inside the widget keeping its aspect ratio and centres it; e.g. a 1920×1080
    // frame in an 800×600 widget becomes 800×450, drawn 75 px from the top.
    const QSizeF fitted = QSizeF(frame_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame_);
}

void VideoPlayerScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

void VideoPlayerScreen::mousePressEvent(QMouseEvent* event) {
    // Left clicks on the picture or the message go to onTap; the event is accepted so it stops
    // here.
    if (event->button() == Qt::LeftButton && onTap) onTap();
    event->accept();
}

void VideoPlayerScreen::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        player_->stop();
        if (onDone) onDone();
        break;
    case Qt::Key_Space:
        togglePlay();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

}  // namespace pm
