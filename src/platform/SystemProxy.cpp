#include "platform/SystemProxy.h"

#include "base/AppPaths.h"
#include "base/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#include <wininet.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kivo {
namespace {

QString kindName(SystemProxy::Kind kind) {
    return kind == SystemProxy::Kind::Http ? QStringLiteral("http") : QStringLiteral("https");
}

#ifdef Q_OS_WIN

const wchar_t* kSettingsSubKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

class RegistryKey {
public:
    RegistryKey() {
        const LSTATUS rc =
            RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsSubKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        if (rc != ERROR_SUCCESS) throw SystemProxyError("cannot open the Internet Settings key");
    }
    ~RegistryKey() { RegCloseKey(key_); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    QString readText(const wchar_t* name) const {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            return {};
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS)
            return {};
        return QString::fromWCharArray(buffer.c_str());
    }
    void writeText(const wchar_t* name, const QString& value) {
        const std::wstring w = value.toStdWString();
        const DWORD bytes = static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t));
        if (RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()), bytes) !=
            ERROR_SUCCESS)
            throw SystemProxyError("cannot write ProxyServer");
    }
    void writeDword(const wchar_t* name, DWORD value) {
        if (RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
            ERROR_SUCCESS)
            throw SystemProxyError("cannot write ProxyEnable");
    }
    void remove(const wchar_t* name) {
        const LSTATUS rc = RegDeleteValueW(key_, name);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            throw SystemProxyError("cannot delete ProxyServer");
    }

private:
    HKEY key_ = nullptr;
};

// Running programs read the proxy again only when WinINet tells them it changed.
void announceChange() {
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
}

class WindowsSystemProxy final : public SystemProxy {
public:
    void setProxy(Kind kind, const QString& host, int port) override {
        RegistryKey key;
        key.writeText(L"ProxyServer", proxyServerWith(key.readText(L"ProxyServer"), kind, host, port));
        key.writeDword(L"ProxyEnable", 1);
        announceChange();
    }
    void clearProxy() override {
        {
            RegistryKey key;
            key.writeDword(L"ProxyEnable", 0);
            key.remove(L"ProxyServer");
        }
        announceChange();
    }
};

#else

// Key and value names are case-insensitive in the registry; the file keeps them lower-cased, and
// "HKEY_CURRENT_USER" as "hkcu". The fake `reg` follows the same rules.
std::string normalKey(QString key) {
    if (key.startsWith(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive))
        key = QStringLiteral("HKCU") + key.mid(17);
    return key.toLower().toStdString();
}

class FileSystemProxy final : public SystemProxy {
public:
    explicit FileSystemProxy(QString path)
        : path_(std::move(path)) {}

    void setProxy(Kind kind, const QString& host, int port) override {
        update([&](Json& values) {
            QString current;
            if (values.contains("proxyserver") && values["proxyserver"].value("data", Json()).is_string())
                current = QString::fromStdString(values["proxyserver"]["data"].get<std::string>());
            values["proxyserver"] = Json{{"name", "ProxyServer"},
                                         {"type", "REG_SZ"},
                                         {"data", proxyServerWith(current, kind, host, port).toStdString()}};
            values["proxyenable"] = Json{{"name", "ProxyEnable"}, {"type", "REG_DWORD"}, {"data", 1}};
        });
    }

    void clearProxy() override {
        update([](Json& values) {
            values["proxyenable"] = Json{{"name", "ProxyEnable"}, {"type", "REG_DWORD"}, {"data", 0}};
            values.erase("proxyserver");
        });
    }

private:
    // Read, change and write the file under the lock the fake `reg` takes too.
    template <typename Fn> void update(Fn&& change) {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        const QByteArray lockPath = QFile::encodeName(path_ + QStringLiteral(".lock"));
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
            all = Json::parse(in.readAll().toStdString(), nullptr, false);
            if (!all.is_object()) throw SystemProxyError("the registry file is not a JSON object");
        }
        const std::string key = normalKey(QString::fromLatin1(kInternetSettingsKey));
        if (!all.contains(key) || !all[key].is_object()) all[key] = Json::object();
        change(all[key]);

        QSaveFile out(path_);
        const QByteArray bytes = QByteArray::fromStdString(all.dump(2));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw SystemProxyError("cannot write the registry file");
    }

    QString path_;
};

#endif

} // namespace

QString proxyServerWith(const QString& current, SystemProxy::Kind kind, const QString& host, int port) {
    QString http, https;
    for (const QString& entry : current.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString name = entry.left(eq).trimmed().toLower();
        if (name == QLatin1String("http")) http = entry.trimmed();
        if (name == QLatin1String("https")) https = entry.trimmed();
    }
    const QString mine = QStringLiteral("%1=%2:%3").arg(kindName(kind), host).arg(port);
    (kind == SystemProxy::Kind::Http ? http : https) = mine;
    QStringList parts;
    if (!http.isEmpty()) parts << http;
    if (!https.isEmpty()) parts << https;
    return parts.join(QLatin1Char(';'));
}

QString standInRegistryPath() {
    const QString path = qEnvironmentVariable("KIVO_FAKEWIN_REGISTRY");
    return path.isEmpty() ? QDir(appDataDir()).filePath(QStringLiteral("windows-registry.json")) : path;
}

std::unique_ptr<SystemProxy> createFileSystemProxy(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    throw SystemProxyError("the file stand-in is not built on Windows");
#else
    return std::make_unique<FileSystemProxy>(path);
#endif
}

std::unique_ptr<SystemProxy> SystemProxy::createDefault() {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsSystemProxy>();
#else
    return createFileSystemProxy(standInRegistryPath());
#endif
}

} // namespace kivo
