/*
 * Registers this executable with the Windows firewall through netsh. firewallCommands builds the
 * argument lists: the program's two named rules are deleted first, then the inbound and outbound
 * allow rules are added. applyFirewallRules resolves the executable path, runs the four commands
 * in that order and logs each outcome.
 */
#include "engine/Firewall.h"

#include "base/AppPaths.h"
#include "base/Logging.h"
#include "platform/CommandRunner.h"

#include <QDir>
#include <QFileInfo>

namespace kivo {
namespace {

// Each delete matches an add by name and program, so running the commands again replaces the rules
// instead of adding duplicates.
const QString kInboundRule = QStringLiteral("kivovpnin");
const QString kOutboundRule = QStringLiteral("kivovpnout");

} // namespace

QList<QStringList> firewallCommands(const QString& executable) {
    const QString program = QStringLiteral("program=") + executable;
    const QStringList rule = {QStringLiteral("advfirewall"), QStringLiteral("firewall")};
    // Only our own rules go: an administrator's other rules for this program stay.
    return {
        rule + QStringList{QStringLiteral("delete"), QStringLiteral("rule"),
                           QStringLiteral("name=") + kInboundRule, program},
        rule + QStringList{QStringLiteral("delete"), QStringLiteral("rule"),
                           QStringLiteral("name=") + kOutboundRule, program},
        rule + QStringList{QStringLiteral("add"), QStringLiteral("rule"),
                           QStringLiteral("name=") + kInboundRule, QStringLiteral("dir=in"),
                           QStringLiteral("action=allow"), program, QStringLiteral("enable=yes")},
        rule + QStringList{QStringLiteral("add"), QStringLiteral("rule"),
                           QStringLiteral("name=") + kOutboundRule, QStringLiteral("dir=out"),
                           QStringLiteral("action=allow"), program, QStringLiteral("enable=yes")},
    };
}

QCoro::Task<> applyFirewallRules() {
    // The canonical path resolves links so the rule names the real file; it is empty when the file
    // cannot be resolved, and the raw path is used then.
    QString exe = QFileInfo(executablePath()).canonicalFilePath();
    if (exe.isEmpty()) exe = executablePath();
    exe = QDir::toNativeSeparators(exe);
    logInfo(lcEngine()) << "当前应用程序的运行目录：" + exe;

    // One label per command at the same index as firewallCommands; both deletes share a label.
    const QStringList labels = {QStringLiteral("删除现有的相同路径规则: "),
                                QStringLiteral("删除现有的相同路径规则: "), QStringLiteral("添加入站规则: "),
                                QStringLiteral("添加出站规则: ")};
    const auto commands = firewallCommands(exe);
    for (int i = 0; i < commands.size(); ++i) {
        // The path goes to netsh as an argument of its own, never through a shell that would read
        // "&" or "%" in it.
        try {
            // A failing command is logged and the loop goes on, so a delete that finds no rule
            // does not stop the adds.
            const auto result = co_await runCommand(QStringLiteral("netsh"), commands.at(i));
            logInfo(lcEngine())
                << labels.at(i) + decodeConsoleOutput(result.standardOutput).trimmed();
        } catch (const std::exception& e) {
            logWarning(lcEngine()) << labels.at(i) + QString::fromUtf8(e.what());
        }
    }
}

} // namespace kivo
