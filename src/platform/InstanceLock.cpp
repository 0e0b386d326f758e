/*
 * Takes an exclusive lock over a file on behalf of InstanceLock. acquire creates the parent
 * folder, then locks through the win32 adapter on Windows or through flock elsewhere. The result
 * is wrapped in a shared_ptr whose deleter later unlocks, so releasing the lock is simply dropping
 * that pointer.
 */
#include "platform/InstanceLock.h"

#include "platform/Win32Facilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kivo {
namespace {

#ifndef Q_OS_WIN
std::shared_ptr<void> lockWithFlock(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps processes started later from inheriting the descriptor, which would
    // otherwise keep the lock alive after this process ends.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open the lock file: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // LOCK_NB makes the call fail at once when the lock is held, instead of waiting. errno is
    // copied before close, which may change it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (error)
            *error = QStringLiteral("the lock is held elsewhere: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(code)));
        return nullptr;
    }
    // The descriptor is boxed in a heap int so it fits a shared_ptr<void>. The deleter unlocks,
    // closes and frees the box when the last copy goes.
    return std::shared_ptr<void>(new int(fd), [](void* p) {
        const int* held = static_cast<int*>(p);
        ::flock(*held, LOCK_UN);
        ::close(*held);
        delete held;
    });
}
#endif

} // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString& path, QString* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) *error = QStringLiteral("cannot create the lock's folder");
        return nullptr;
    }
#ifdef Q_OS_WIN
    auto held = win32adapter::lockFile(path, error);
#else
    auto held = lockWithFlock(path, error);
#endif
    // The error text was already filled in by whichever locking function failed.
    if (!held) return nullptr;
    return std::unique_ptr<InstanceLock>(new InstanceLock(path, std::move(held)));
}

} // namespace kivo
