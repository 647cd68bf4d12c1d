#include "app/core/photo_library.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "engine/core/codec.h"

namespace pm {
namespace {

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes all bytes, fsyncs and closes; false (with errno set) on the first failure.
bool writeAllAndClose(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = n < 0 ? errno : ENOSPC;
            ::close(fd);
            errno = saved;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    return ::close(fd) == 0;
}

// Gives the complete temporary file its final name unless that name is taken: a hard link
// fails with EEXIST instead of replacing, which a plain rename would do. Folders on file
// systems without hard links get the kernel's no-replace rename instead.
bool linkWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
}

}  // namespace

PhotoLibrary::PhotoLibrary(QSettings& settings) : settings_(settings) {}

QString PhotoLibrary::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
           QStringLiteral("/photomend");
}

QString PhotoLibrary::folder() const {
    const QString chosen = settings_.value(kFolderKey).toString();
    return chosen.isEmpty() ? defaultFolder() : chosen;
}

void PhotoLibrary::chooseFolder(const QString& path) {
    if (path.isEmpty()) {
        settings_.remove(kFolderKey);
    } else {
        settings_.setValue(kFolderKey, QDir::cleanPath(QDir(path).absolutePath()));
    }
    settings_.sync();
}

PhotoLibrary::AuthorizationStatus PhotoLibrary::authorizationStatus() const {
    const QFileInfo info(folder());
    if (!info.exists()) return AuthorizationStatus::NotDetermined;
    if (!info.isDir()) return AuthorizationStatus::Denied;
    // Permission bits do not tell the whole story (read-only mounts, ACLs), so try it.
    QTemporaryFile probe(folder() + QStringLiteral("/.photomend-probe-XXXXXX"));
    return probe.open() ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
}

PhotoLibrary::AuthorizationStatus PhotoLibrary::requestAuthorization() {
    if (!QFileInfo::exists(folder()) && !QDir().mkpath(folder())) {
        return AuthorizationStatus::Denied;
    }
    return authorizationStatus();
}

PhotoLibrary::WriteResult PhotoLibrary::write(const Picture& picture) const {
    return write(picture, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

PhotoLibrary::WriteResult PhotoLibrary::write(const Picture& picture,
                                              const QString& timestamp) const {
    WriteResult result;
    auto fail = [&result](const QString& why) {
        result.error = why;
        return result;
    };
    if (picture.isNull()) return fail(QStringLiteral("there is no picture to save"));
    const Bytes jpeg = encodeJpeg(picture, 1.0);
    if (jpeg.empty()) return fail(QStringLiteral("the picture could not be encoded as JPEG"));

    const QString dir = folder();
    const QByteArray dirName = QFile::encodeName(dir);

    // The bytes go to a hidden file of our own first, so no one ever sees a half-written photo.
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = dirName + "/.photomend-" +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(QStringLiteral("cannot write in %1: %2").arg(dir, lastError()));
    if (!writeAllAndClose(fd, jpeg)) {
        const QString why = lastError();
        ::unlink(tempName.constData());
        return fail(QStringLiteral("cannot write in %1: %2").arg(dir, why));
    }

    const QString base = QStringLiteral("photomend-") + timestamp;
    for (int n = 1; n < 10000; ++n) {
        const QString name =
            n == 1 ? base + QStringLiteral(".jpg") : base + QStringLiteral("-%1.jpg").arg(n);
        const QString path = dir + QLatin1Char('/') + name;
        if (linkWithoutReplacing(tempName, QFile::encodeName(path))) {
            // The new name itself must survive a power cut, not only the file's bytes.
            syncFolder(dirName.toStdString());
            result.saved = true;
            result.path = path;
            return result;
        }
        if (errno != EEXIST) {
            const QString why = lastError();
            ::unlink(tempName.constData());
            return fail(QStringLiteral("cannot save %1: %2").arg(path, why));
        }
    }
    ::unlink(tempName.constData());
    return fail(QStringLiteral("no free file name for %1 in %2").arg(base, dir));
}

}  // namespace pm
