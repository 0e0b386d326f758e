/*
 * Off Windows, keeps the proxy values in a JSON file laid out like the registry. The file's
 * top-level object is keyed by lower-cased key paths, and each key's object maps lower-cased value
 * names to entries holding name, type and data. Every operation goes through update, which takes
 * flock on a sibling .lock file, reads the whole file, hands only the Internet Settings object to
 * the change, and writes the file back through QSaveFile. proxyServerWith converts strings and
 * calls the win32 text code, and createDefault picks the adapter or this file.
 */
#include "platform/SystemProxy.h"

#include "base/AppPaths.h"
#include "base/Json.h"
#include "platform/Win32Facilities.h"
#include "platform/win32/ProxyServerText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kivo {
namespace {

#ifndef Q_OS_WIN

// Key and value names are case-insensitive in the registry; the file keeps them lower-cased, and
// "HKEY_CURRENT_USER" as "hkcu". The fake `reg` follows the same rules.
std::string normalKey(QString key) {
    // 17 is the length of "HKEY_CURRENT_USER", so "HKEY_CURRENT_USER\Software" becomes
    // "hkcu\software".
    if (key.startsWith(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive))
        key = QStringLiteral("HKCU") + key.mid(17);
    return key.toLower().toStdString();
}

// The values of the user's setting, as the file names them.
constexpr const char* kUserSettingValues[] = {"proxyenable", "proxyserver", "proxyoverride", "autoconfigurl"};

class FileSystemProxy final : public SystemProxy {
public:
    explicit FileSystemProxy(QString path)
        : path_(std::move(path)) {}

    void setProxy(Kind kind, const QString& host, int port) override {
        update([&](Json& values) {
            QString current;
            // An existing entry counts as current text only when its data is a string; otherwise
            // the new text starts from empty.
            if (values.contains("proxyserver") && values["proxyserver"].value("data", Json()).is_string())
                current = QString::fromStdString(values["proxyserver"]["data"].get<std::string>());
            // The stored "name" keeps the registry's spelling, while the key of the object is
            // lower-cased.
            values["proxyserver"] = Json{{"name", "ProxyServer"},
                                         {"type", "REG_SZ"},
                                         {"data", proxyServerWith(current, kind, host, port).toStdString()}};
            // DWORD 1 switches the proxy on, and setProxy always writes it.
            values["proxyenable"] = Json{{"name", "ProxyEnable"}, {"type", "REG_DWORD"}, {"data", 1}};
        });
    }

    void clearProxy() override {
        update([](Json& values) {
            // The switch is written as 0 rather than removed, and the server text is dropped. The
            // bypass list and the automatic configuration are left alone.
            values["proxyenable"] = Json{{"name", "ProxyEnable"}, {"type", "REG_DWORD"}, {"data", 0}};
            values.erase("proxyserver");
        });
    }

    Json captureUserSetting() override {
        Json saved = Json::object();
        // With write false the file is only read under the lock and never rewritten, although the
        // folder may still be created.
        update(
            [&](Json& values) {
                for (const char* name : kUserSettingValues)
                    saved[name] = values.contains(name) ? values[name] : Json();
            },
            false);
        return Json{{"values", saved}};
    }

    void restoreUserSetting(const Json& saved) override {
        // Every entry is checked before anything is written, so an unreadable saved object leaves
        // the file untouched rather than half-restored.
        const Json* values = saved.is_object() && saved.contains("values") ? &saved["values"] : nullptr;
        if (!values || !values->is_object()) throw SystemProxyError("the saved proxy setting is unreadable");
        for (const auto& [name, entry] : values->items())
            if (!entry.is_null() && !entry.is_object())
                throw SystemProxyError("the saved proxy setting is unreadable");
        update([&](Json& current) {
            for (const auto& [name, entry] : values->items()) {
                if (entry.is_null())
                    current.erase(name);
                else
                    current[name] = entry;
            }
        });
    }

private:
    // Read, change and write the file under the lock the fake `reg` takes too (only read without
    // `write`).
    template <typename Fn> void update(Fn&& change, bool write = true) {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        const QByteArray lockPath = QFile::encodeName(path_ + QStringLiteral(".lock"));
        // The lock sits on a separate file because QSaveFile replaces path_ with a new file on
        // commit, so a lock on path_ itself would stay on the replaced file.
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0) throw SystemProxyError("cannot open the registry lock");
        ::flock(lock, LOCK_EX);
        struct Unlock {
            int fd;
            ~Unlock() {
                ::flock(fd, LOCK_UN);
                ::close(fd);
            }
        } unlock{lock};

        Json all = Json::object();
        QFile in(path_);
        if (in.exists()) {
            if (!in.open(QIODevice::ReadOnly)) throw SystemProxyError("cannot read the registry file");
            // With exceptions off, bad JSON parses to a discarded value that is not an object, so
            // it is reported below. A missing file starts as an empty object.
            all = Json::parse(in.readAll().toStdString(), nullptr, false);
            if (!all.is_object()) throw SystemProxyError("the registry file is not a JSON object");
        }
        const std::string key = normalKey(QString::fromLatin1(kInternetSettingsKey));
        // The key's object is created when it is missing, and replaced when it holds something
        // other than an object.
        if (!all.contains(key) || !all[key].is_object()) all[key] = Json::object();
        change(all[key]);
        if (!write) return;

        QSaveFile out(path_);
        const QByteArray bytes = QByteArray::fromStdString(all.dump(2));
        // A failed open, a short write or a failed commit throws. An uncommitted QSaveFile
        // discards its temporary, so the old file stays as it was.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw SystemProxyError("cannot write the registry file");
    }

    QString path_;
};

#endif

} // namespace

// Converts to and from std::wstring around the win32 text function, so both platforms build the
// same ProxyServer text.
QString proxyServerWith(const QString& current, SystemProxy::Kind kind, const QString& host, int port) {
    return QString::fromStdWString(win32::proxyServerWith(
        current.toStdWString(),
        kind == SystemProxy::Kind::Http ? win32::ProxyKind::Http : win32::ProxyKind::Https,
        host.toStdWString(), port));
}

QString standInRegistryPath() {
    const QString path = qEnvironmentVariable("KIVO_FAKEWIN_REGISTRY");
    // The environment variable, when set and non-empty, wins over the app-data path.
    return path.isEmpty() ? QDir(appDataDir()).filePath(QStringLiteral("windows-registry.json")) : path;
}

std::unique_ptr<SystemProxy> createFileSystemProxy(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    // On Windows this always throws; SystemProxy goes through the adapter there.
    throw SystemProxyError("the file stand-in is not built on Windows");
#else
    return std::make_unique<FileSystemProxy>(path);
#endif
}

std::unique_ptr<SystemProxy> SystemProxy::createDefault() {
#ifdef Q_OS_WIN
    return win32adapter::makeSystemProxy();
#else
    return createFileSystemProxy(standInRegistryPath());
#endif
}

} // namespace kivo
