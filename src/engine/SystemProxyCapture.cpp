/*
 * Saves the user's Windows proxy setting to a JSON file before the client points the proxy at the
 * core, and puts it back on disconnect. Reads the registry through `reg` to judge who owns the
 * current setting. enableSystemProxy saves first and changes nothing if that fails, then sets the
 * HTTP and HTTPS proxies, writes the "<local>" bypass list and sets the service's flag.
 * disableSystemProxy clears or leaves the proxy according to the service's foreign flag, removes
 * the bypass list, then restores or discards the saved file. The file's "port" lets
 * savedProxyReplacedSince judge ownership without a running core.
 */
#include "engine/SystemProxyCapture.h"

#include "base/AppPaths.h"
#include "base/Logging.h"
#include "engine/CoreService.h"
#include "platform/CommandRunner.h"
#include "platform/SystemProxy.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

namespace kivo {
namespace {

// The bypass value the client writes; removeProxyOverride(true) compares the registry against it
// to tell our list from another program's.
const QString kOurOverride = QStringLiteral("<local>");

QString key() {
    return QString::fromLatin1(kInternetSettingsKey);
}

// The caller reads exitCode first and parses standardOutput with regQueryValue.
QCoro::Task<CommandResult> regQuery(QString value) {
    co_return co_await runCommand(QStringLiteral("reg"),
                                  {QStringLiteral("query"), key(), QStringLiteral("/v"), value});
}

// The current ProxyOverride: none when it is absent or could not be read.
QCoro::Task<std::optional<QString>> readCurrentOverride() {
    // A non-zero exit (value missing or reg failing) gives none, which differs from kOurOverride,
    // so removeProxyOverride(true) then deletes nothing.
    const auto result = co_await regQuery(QStringLiteral("ProxyOverride"));
    if (result.exitCode != 0) co_return std::nullopt;
    co_return regQueryValue(result.standardOutput, QStringLiteral("ProxyOverride"));
}

// Reads REG_DWORD text: "0x1" is read as hex and gives 1, text without the prefix is read as
// decimal, and a failed parse gives none.
std::optional<qint64> dwordValue(const QString& text) {
    bool ok = false;
    const qint64 v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                         ? text.mid(2).toLongLong(&ok, 16)
                         : text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

QString savedUserProxySettingPath() {
    return QDir(appDataDir()).filePath(QStringLiteral("proxy-settings-saved.json"));
}

namespace {
// A missing or unopenable file gives a null Json, and parsing with exceptions off gives a
// non-object on bad text, so every caller checks is_object.
Json readSavedUserProxySetting() {
    QFile file(savedUserProxySettingPath());
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

bool writeSavedUserProxySetting(const Json& saved) {
    // QSaveFile syncs the file to disk before it takes its name.
    QSaveFile out(savedUserProxySettingPath());
    const QByteArray bytes = QByteArray::fromStdString(saved.dump());
    // True only when every byte was written and commit put the temporary file in place; on any
    // failure an existing file keeps its old content.
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) return true;
    logError(lcEngine()) << "the user's proxy setting could not be saved:" << out.errorString();
    return false;
}
} // namespace

// With a port, the first enable writes {"setting": ..., "port": 7889}, and a later enable on port
// 7890 rewrites only "port". Once the file exists every branch returns true, so a second enable
// goes ahead.
bool saveUserProxySetting(std::optional<qint64> ourPort) {
    if (QFile::exists(savedUserProxySettingPath())) {
        // The user's setting stays as first saved; only our port is brought up to date.
        Json saved = readSavedUserProxySetting();
        if (!ourPort || !saved.is_object() || !saved.contains("setting")) return true;
        // The same port is already recorded, so the file is not rewritten.
        if (saved.value("port", Json()) == Json(*ourPort)) return true;
        saved["port"] = *ourPort;
        writeSavedUserProxySetting(saved);
        return true;
    }
    try {
        // If captureUserSetting throws, nothing is written, and false stops enableSystemProxy
        // before its first change.
        Json saved{{"setting", SystemProxy::get().captureUserSetting()}};
        if (ourPort) saved["port"] = *ourPort;
        return writeSavedUserProxySetting(saved);
    } catch (const std::exception& e) {
        logError(lcEngine()) << "the user's proxy setting could not be read:" << e.what();
    }
    return false;
}

// Only an integer from 1 to 65535 counts; a missing file, a non-integer or an out-of-range number
// gives none.
std::optional<qint64> savedOurProxyPort() {
    const Json saved = readSavedUserProxySetting();
    if (!saved.is_object()) return std::nullopt;
    const auto port = saved.find("port");
    if (port == saved.end() || !port->is_number_integer()) return std::nullopt;
    const qint64 value = port->get<qint64>();
    return value > 0 && value <= 65535 ? std::optional<qint64>(value) : std::nullopt;
}

bool restoreUserProxySetting() {
    const QString path = savedUserProxySettingPath();
    if (!QFile::exists(path)) return true;
    Json saved = readSavedUserProxySetting();
    if (!saved.is_object() || !saved.contains("setting")) {
        // Kept aside for a look; the next connect saves the setting afresh.
        const QString aside = path + QStringLiteral(".unreadable");
        // An older aside copy is removed first, because QFile::rename does not overwrite an
        // existing target.
        QFile::remove(aside);
        QFile::rename(path, aside);
        logError(lcEngine()) << "the saved proxy setting is unreadable; it is not put back, see" << aside;
        return false;
    }
    try {
        SystemProxy::get().restoreUserSetting(saved["setting"]);
    } catch (const std::exception& e) {
        logError(lcEngine()) << "the user's proxy setting could not be put back:" << e.what();
        return false;
    }
    // The file is removed only after restoreUserSetting returned without throwing.
    QFile::remove(path);
    return true;
}

// Builds a config that holds only the saved port, so checkSystemProxy can judge the registry with
// no core. Only Foreign gives true; Unknown and SwitchedOff give false.
QCoro::Task<bool> savedProxyReplacedSince() {
    const auto port = savedOurProxyPort();
    if (!port) co_return false;
    CoreGeneralConfig ours;
    ours.port = *port;
    co_return co_await processRegistryHelper().checkSystemProxy(ours) == ProxyOwnership::Foreign;
}

// A function-local static, built on first call and shared by every caller in the process.
ProxyRegistryHelper& processRegistryHelper() {
    static ProxyRegistryHelper helper;
    return helper;
}

// For the row in the example, group 1 is "ProxyServer", group 2 "REG_SZ" and group 3 the data. A
// value with empty data lacks the four-blank group, so it gives an empty string, not none. The
// name match ignores case, and the first matching row wins.
std::optional<QString> regQueryValue(const QByteArray& output, const QString& name) {
    // "    ProxyServer    REG_SZ    http=127.0.0.1:7889": name, type and data apart by blanks.
    static const QRegularExpression row(QStringLiteral("^\\s+(\\S+)\\s+(REG_[A-Z_]+)(?:\\s{4}(.*))?$"));
    for (QString line : decodeConsoleOutput(output).split(QLatin1Char('\n'))) {
        // A trailing '\r' would become part of the captured data, and on a row without data it
        // would stop the pattern from matching.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const auto m = row.match(line);
        if (m.hasMatch() && m.captured(1).compare(name, Qt::CaseInsensitive) == 0) return m.captured(3);
    }
    return std::nullopt;
}

bool isOurProxyServer(const QString& value, qint64 port) {
    const QStringList entries = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (entries.isEmpty()) return false;
    const QString wanted = QStringLiteral("127.0.0.1:") + QString::number(port);
    for (QString entry : entries) {
        entry = entry.trimmed();
        if (const qsizetype eq = entry.indexOf(QLatin1Char('=')); eq >= 0)
            entry = entry.mid(eq + 1).trimmed();
        if (entry != wanted) return false;
    }
    return true;
}

// A non-zero exit and a thrown error are both only logged, so the enable always goes on to set the
// flag.
QCoro::Task<> ProxyRegistryHelper::addProxyOverride() {
    try {
        const auto result =
            co_await runCommand(QStringLiteral("reg"), {QStringLiteral("add"), key(), QStringLiteral("/v"),
                                                        QStringLiteral("ProxyOverride"), QStringLiteral("/t"),
                                                        QStringLiteral("REG_SZ"), QStringLiteral("/d"),
                                                        kOurOverride, QStringLiteral("/f")});
        if (result.exitCode != 0)
            logWarning(lcEngine()) << "reg add ProxyOverride exited with" << result.exitCode;
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "adding the proxy bypass list failed:" << e.what();
    }
}

// A non-zero exit of the delete is logged only at info level; errors are swallowed like those of
// addProxyOverride.
QCoro::Task<> ProxyRegistryHelper::removeProxyOverride(bool onlyIfOurs) {
    try {
        if (onlyIfOurs && co_await readCurrentOverride() != kOurOverride) {
            // Another program's bypass list belongs to its setting; ours is gone already.
            co_return;
        }
        const auto result = co_await runCommand(QStringLiteral("reg"),
                                                {QStringLiteral("delete"), key(), QStringLiteral("/v"),
                                                 QStringLiteral("ProxyOverride"), QStringLiteral("/f")});
        if (result.exitCode != 0)
            logInfo(lcEngine()) << "reg delete ProxyOverride exited with" << result.exitCode;
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "taking the proxy bypass list back failed:" << e.what();
    }
}

QCoro::Task<ProxyOwnership> ProxyRegistryHelper::checkSystemProxy(std::optional<CoreGeneralConfig> config) {
    try {
        if (!config || !config->port) co_return ProxyOwnership::Unknown;
        const qint64 port = *config->port;
        const auto server = co_await regQuery(QStringLiteral("ProxyServer"));
        const auto enable = co_await regQuery(QStringLiteral("ProxyEnable"));
        // reg exits with 1 both for a missing value and for its own failures: nothing to go on.
        if (server.exitCode != 0 || enable.exitCode != 0) co_return ProxyOwnership::Unknown;
        const auto serverText = regQueryValue(server.standardOutput, QStringLiteral("ProxyServer"));
        const auto enableText = regQueryValue(enable.standardOutput, QStringLiteral("ProxyEnable"));
        if (!serverText || !enableText) co_return ProxyOwnership::Unknown;
        const auto enabled = dwordValue(enableText->trimmed());
        if (!enabled) co_return ProxyOwnership::Unknown;
        if (!isOurProxyServer(*serverText, port)) co_return ProxyOwnership::Foreign;
        co_return *enabled == 1 ? ProxyOwnership::Ours : ProxyOwnership::SwitchedOff;
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "reading the Windows proxy setting failed:" << e.what();
        co_return ProxyOwnership::Unknown;
    }
}

QCoro::Task<bool> ProxyRegistryHelper::isSystemProxyStillOurs(std::optional<CoreGeneralConfig> config) {
    co_return co_await checkSystemProxy(std::move(config)) == ProxyOwnership::Ours;
}

// Clearing the foreign flag first keeps a watcher finding from an earlier run from making the next
// disconnect leave the proxy. A port of 0 or none records no port and sets no proxy, but the
// bypass list and flag still follow.
QCoro::Task<> enableSystemProxy(CoreService& service) {
    service.setForeignSystemProxyLeft(false);
    if (!service.generalConfig()) co_return;
    // Before the first change, so that a crash from here on loses nothing of the user's setting.
    const auto port = service.generalConfig()->port;
    if (!saveUserProxySetting(port && *port != 0 ? port : std::nullopt)) co_return;
    if (port && *port != 0) {
        // Both requests go before the next step; a failure is not the caller's concern.
        for (const auto kind : {SystemProxy::Kind::Http, SystemProxy::Kind::Https}) {
            try {
                SystemProxy::get().setProxy(kind, QStringLiteral("127.0.0.1"), static_cast<int>(*port));
            } catch (const std::exception& e) {
                logWarning(lcEngine()) << "setting the system proxy failed:" << e.what();
            }
        }
    }
    // The QPointer guards the service across the awaits: if it is deleted while reg runs, the flag
    // is not touched.
    QPointer<CoreService> self(&service);
    co_await processRegistryHelper().addProxyOverride();
    if (self) co_await self->setSystemProxyFlag(true);
}

QCoro::Task<> disableSystemProxy(CoreService& service) {
    // The foreign flag is read and reset before any await; its value also becomes onlyIfOurs, so
    // another program's bypass list survives.
    QPointer<CoreService> self(&service);
    const bool leave = service.foreignSystemProxyLeft();
    service.setForeignSystemProxyLeft(false);
    if (leave)
        logInfo(lcEngine()) << "the Windows proxy belongs to someone else now; it is left in place";
    else
        SystemProxy::get().clearProxy(); // a failure reaches the caller
    co_await processRegistryHelper().removeProxyOverride(leave);
    if (leave) {
        // The other program's setting replaced the user's saved one.
        QFile::remove(savedUserProxySettingPath());
    } else {
        // A failed restore keeps the file, so the setting can still be put back later.
        restoreUserProxySetting();
    }
    if (self) co_await self->setSystemProxyFlag(false);
}

QCoro::Task<> WindowsSystemProxySwitch::enable(CoreService& core) {
    co_await enableSystemProxy(core);
}

QCoro::Task<> WindowsSystemProxySwitch::disable(CoreService& core) {
    co_await disableSystemProxy(core);
}

} // namespace kivo
