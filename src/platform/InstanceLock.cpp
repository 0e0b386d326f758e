#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kivo {
namespace {
constexpr qintptr kNoHandle = -1;
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString& path, QString* error) {
    auto fail = [&](const QString& why) -> std::unique_ptr<InstanceLock> {
        if (error) *error = why;
        return nullptr;
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot create the lock's folder"));
#ifdef Q_OS_WIN
    HANDLE h =
        CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail(QStringLiteral("cannot open the lock file (%1)").arg(GetLastError()));
    OVERLAPPED whole{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return fail(QStringLiteral("the lock is held elsewhere (%1)").arg(code));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(path, reinterpret_cast<qintptr>(h)));
#else
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("cannot open the lock file: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(QStringLiteral("the lock is held elsewhere: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(code))));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(path, fd));
#endif
}

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::isHeld() const {
    return handle_ != kNoHandle;
}

void InstanceLock::release() {
    if (handle_ == kNoHandle) return;
#ifdef Q_OS_WIN
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(h);
#else
    ::flock(static_cast<int>(handle_), LOCK_UN);
    ::close(static_cast<int>(handle_));
#endif
    handle_ = kNoHandle;
}

} // namespace kivo
