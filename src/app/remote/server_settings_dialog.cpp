/*
 * Edits the preferences that server_config reads. The constructor fills five line edits from
 * configuredRemoteHosts and the raw "serverCaFile" value. Save writes them back and closes the
 * dialog. Restore Defaults only refills the fields, so nothing is stored until Save, and Cancel
 * after a restore leaves the preferences untouched.
 */
#include "app/remote/server_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/platform/services.h"
#include "app/remote/server_config.h"

namespace pm {

ServerSettingsDialog::ServerSettingsDialog(QWidget* parent)
    : QDialog(parent),
      webHost_(new QLineEdit(this)),
      primaryHost_(new QLineEdit(this)),
      fallbackHost_(new QLineEdit(this)),
      colorizeHost_(new QLineEdit(this)),
      caFile_(new QLineEdit(this)) {
    // Each field's object name below is the same string as its preference key.
    setObjectName(QStringLiteral("serverSettings"));
    setWindowTitle(QStringLiteral("Processing server"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(localizedString("serversettingshint"), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // configuredRemoteHosts has already replaced empty preferences with defaults, so the host
    // fields show the hosts in use, never blanks. The CA field reads the raw preference, so an
    // unset file stays empty and shows the placeholder.
    const RemoteHosts hosts = configuredRemoteHosts();
    webHost_->setText(QString::fromStdString(hosts.webHost));
    primaryHost_->setText(QString::fromStdString(hosts.primaryHost));
    fallbackHost_->setText(QString::fromStdString(hosts.fallbackHost));
    colorizeHost_->setText(QString::fromStdString(hosts.colorizeHost));
    caFile_->setText(Preferences::valueForKey(QStringLiteral("serverCaFile")).toString());
    caFile_->setPlaceholderText(QStringLiteral("system certificates (local server: its own)"));
    webHost_->setObjectName(QStringLiteral("serverWebHost"));
    primaryHost_->setObjectName(QStringLiteral("serverPrimaryHost"));
    fallbackHost_->setObjectName(QStringLiteral("serverFallbackHost"));
    colorizeHost_->setObjectName(QStringLiteral("serverColorizeHost"));
    caFile_->setObjectName(QStringLiteral("serverCaFile"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Web host (switch script)"), webHost_);
    form->addRow(QStringLiteral("Primary server"), primaryHost_);
    form->addRow(QStringLiteral("Fallback server"), fallbackHost_);
    form->addRow(QStringLiteral("Colourise server"), colorizeHost_);
    auto* caRow = new QHBoxLayout;
    auto* browse = new QPushButton(QStringLiteral("Choose…"), this);
    caRow->addWidget(caFile_, 1);
    caRow->addWidget(browse);
    form->addRow(QStringLiteral("CA certificate"), caRow);
    layout->addLayout(form);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("CA certificate"), QString(),
                                                          QStringLiteral("PEM certificates (*.pem *.crt);;All files (*)"));
        // A cancelled file dialog returns an empty path, which keeps whatever the field already
        // held.
        if (!path.isEmpty()) caFile_->setText(path);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel |
                                             QDialogButtonBox::RestoreDefaults,
                                         this);
    layout->addWidget(buttons);
    // save runs before accept, so the preferences are written before the dialog closes and, when
    // opened through present, deletes itself.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        save();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Restore Defaults has neither the accept nor the reject role, so it needs its own connection,
    // and the dialog stays open after it.
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &ServerSettingsDialog::restoreDefaults);
    // The width is set to 520 and the height taken from the layout's size hint.
    resize(520, sizeHint().height());
}

ServerSettingsDialog* ServerSettingsDialog::present(QWidget* parent) {
    auto* dialog = new ServerSettingsDialog(parent);
    // Because the dialog deletes itself when closed, the returned pointer is only good until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal blocks only the parent's window. show returns at once rather than waiting for
    // the dialog as exec would.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    return dialog;
}

void ServerSettingsDialog::save() {
    // Trimmed here and trimmed again by setConfiguredRemoteHosts, which stores a field equal to
    // its default as empty. An emptied field is also stored empty and so reads back as the local
    // default.
    const auto text = [](QLineEdit* e) { return e->text().trimmed().toStdString(); };
    setConfiguredRemoteHosts({text(webHost_), text(primaryHost_), text(fallbackHost_), text(colorizeHost_)});
    // The CA file is stored as typed, with no default comparison; an empty value leaves
    // caFileForHost to its loopback-or-system rule.
    Preferences::setValue(QStringLiteral("serverCaFile"), caFile_->text().trimmed());
}

// Puts back the values that empty preferences read as; nothing is written until save.
void ServerSettingsDialog::restoreDefaults() {
    const QString local = QString::fromLatin1(kLocalServerHost);
    webHost_->setText(defaultWebHost());
    primaryHost_->setText(local);
    fallbackHost_->setText(local);
    colorizeHost_->setText(local);
    caFile_->clear();
}

}  // namespace pm
