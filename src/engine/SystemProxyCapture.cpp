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

const QString kOurOverride = QStringLiteral("<local>");

QString key() {
    return QString::fromLatin1(kInternetSettingsKey);
}

QCoro::Task<CommandResult> regQuery(QString value) {
    co_return co_await runCommand(QStringLiteral("reg"),
                                  {QStringLiteral("query"), key(), QStringLiteral("/v"), value});
}

// The saved user value: none when nothing is saved; a saved "absent" is an empty optional inside.
struct SavedOverride {
    bool present = false;
    QString value;
};

std::optional<SavedOverride> readSavedOverride() {
    QFile f(ProxyRegistryHelper::savedOverridePath());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const Json j = Json::parse(f.readAll().toStdString(), nullptr, false);
    if (!j.is_object() || !j.contains("present") || !j["present"].is_boolean()) {
        logWarning(lcEngine()) << "the saved proxy bypass list is unreadable; it is not put back";
        return std::nullopt;
    }
    SavedOverride saved;
    saved.present = j["present"].get<bool>();
    if (saved.present && j.value("value", Json()).is_string())
        saved.value = QString::fromStdString(j["value"].get<std::string>());
    return saved;
}

bool writeSavedOverride(const SavedOverride& saved) {
    Json j{{"present", saved.present}};
    if (saved.present) j["value"] = saved.value.toStdString();
    QSaveFile out(ProxyRegistryHelper::savedOverridePath());
    const QByteArray bytes = QByteArray::fromStdString(j.dump());
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// The current ProxyOverride: none when it could not be read; an absent value reads as present=false.
QCoro::Task<std::optional<SavedOverride>> readCurrentOverride() {
    const auto result = co_await regQuery(QStringLiteral("ProxyOverride"));
    if (result.exitCode != 0) co_return SavedOverride{};
    const auto value = regQueryValue(result.standardOutput, QStringLiteral("ProxyOverride"));
    if (!value) co_return std::nullopt;
    co_return SavedOverride{true, *value};
}

std::optional<qint64> dwordValue(const QString& text) {
    bool ok = false;
    const qint64 v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                         ? text.mid(2).toLongLong(&ok, 16)
                         : text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

QString ProxyRegistryHelper::savedOverridePath() {
    return QDir(appDataDir()).filePath(QStringLiteral("proxy-override-saved.json"));
}

ProxyRegistryHelper& processRegistryHelper() {
    static ProxyRegistryHelper helper;
    return helper;
}

std::optional<QString> regQueryValue(const QByteArray& output, const QString& name) {
    // "    ProxyServer    REG_SZ    http=127.0.0.1:7889": name, type and data apart by blanks.
    static const QRegularExpression row(QStringLiteral("^\\s+(\\S+)\\s+(REG_[A-Z_]+)(?:\\s{4}(.*))?$"));
    for (QString line : decodeConsoleOutput(output).split(QLatin1Char('\n'))) {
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

QCoro::Task<> ProxyRegistryHelper::addProxyOverride() {
    try {
        // Saved only once: a second enable (a port change, a restart after a crash) must not save our
        // own "<local>" as the user's.
        if (!QFile::exists(savedOverridePath())) {
            if (const auto current = co_await readCurrentOverride()) {
                if (!writeSavedOverride(*current))
                    logWarning(lcEngine()) << "the user's proxy bypass list could not be saved";
            }
        }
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

QCoro::Task<> ProxyRegistryHelper::removeProxyOverride(bool onlyIfOurs) {
    try {
        const auto saved = readSavedOverride();
        if (onlyIfOurs) {
            const auto current = co_await readCurrentOverride();
            if (!current || !current->present || current->value != kOurOverride) {
                // Another program's bypass list belongs to its setting; ours is gone already.
                QFile::remove(savedOverridePath());
                co_return;
            }
        }
        CommandResult result;
        if (saved && saved->present) {
            result = co_await runCommand(QStringLiteral("reg"),
                                         {QStringLiteral("add"), key(), QStringLiteral("/v"),
                                          QStringLiteral("ProxyOverride"), QStringLiteral("/t"),
                                          QStringLiteral("REG_SZ"), QStringLiteral("/d"), saved->value,
                                          QStringLiteral("/f")});
        } else {
            result = co_await runCommand(QStringLiteral("reg"),
                                         {QStringLiteral("delete"), key(), QStringLiteral("/v"),
                                          QStringLiteral("ProxyOverride"), QStringLiteral("/f")});
        }
        if (result.exitCode != 0) logInfo(lcEngine()) << "reg ProxyOverride exited with" << result.exitCode;
        QFile::remove(savedOverridePath());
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

QCoro::Task<> enableSystemProxy(CoreService& service) {
    service.setForeignSystemProxyLeft(false);
    if (!service.generalConfig()) co_return;
    const auto port = service.generalConfig()->port;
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
    QPointer<CoreService> self(&service);
    co_await processRegistryHelper().addProxyOverride();
    if (self) co_await self->setSystemProxyFlag(true);
}

QCoro::Task<> disableSystemProxy(CoreService& service) {
    QPointer<CoreService> self(&service);
    const bool leave = service.foreignSystemProxyLeft();
    service.setForeignSystemProxyLeft(false);
    if (leave)
        logInfo(lcEngine()) << "the Windows proxy belongs to someone else now; it is left in place";
    else
        SystemProxy::get().clearProxy(); // a failure reaches the caller
    co_await processRegistryHelper().removeProxyOverride(leave);
    if (self) co_await self->setSystemProxyFlag(false);
}

} // namespace kivo
