#pragma once
// The server settings: the product web host, the primary and fallback processing servers, the
// primary colourise server, and the CA file for servers with a certificate of their own making.
// Empty fields mean the local photomend-server.
#include <QDialog>

class QLineEdit;

namespace pm {

class ServerSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerSettingsDialog(QWidget* parent = nullptr);
    // Opens the dialog window-modal; it deletes itself when closed.
    static ServerSettingsDialog* present(QWidget* parent);

    QLineEdit* webHost() const { return webHost_; }
    QLineEdit* primaryHost() const { return primaryHost_; }
    QLineEdit* fallbackHost() const { return fallbackHost_; }
    QLineEdit* colorizeHost() const { return colorizeHost_; }
    QLineEdit* caFile() const { return caFile_; }

    // Writes the fields to the preferences.
    void save();
    void restoreDefaults();

private:
    QLineEdit* webHost_;
    QLineEdit* primaryHost_;
    QLineEdit* fallbackHost_;
    QLineEdit* colorizeHost_;
    QLineEdit* caFile_;
};

}  // namespace pm
