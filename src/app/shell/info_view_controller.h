#pragma once
// InfoViewController: the info screen the editor's info button opens. It offers the tutorial
// again, this month's featured video, the rating and feedback prompts and the licences.
#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;

namespace pm {

// The link in the video-of-the-month answer, or the empty text when the answer is not a link to
// the video site: it must be longer than the prefix, start with it and stay on the prefix's host.
QString acceptedVideoLink(const QByteArray& body, const QString& prefix);
// The link prefix: the "videoLinkPrefix" setting, the video site's address by default.
QString videoLinkPrefix();

class InfoViewController : public QWidget {
    Q_OBJECT
public:
    explicit InfoViewController(QWidget* parent = nullptr);

    void showTutAction();
    void backActionI();
    void openvotm();
    void showLegal();
    // Asks the product web host ("serverWebHost") for this month's video over HTTPS with a 20 s
    // timeout; the completion runs on the main thread with the accepted link, or the empty text
    // when there is none or the request failed.
    static void checkVideo(std::function<void(const QString& link)> completion);

    QPushButton* tutBtn = nullptr;
    QPushButton* votmBtn = nullptr;
    QPushButton* rateBtn = nullptr;
    QPushButton* likeBtn = nullptr;
    QPushButton* reviewBtn = nullptr;
    QPushButton* legalBtn = nullptr;
    QPushButton* backBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace pm
