#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

namespace kivo {

// The firewall commands, in order: our two earlier rules for this executable are deleted, then the
// inbound and outbound allow rules are added again. Each is one `netsh` run with its arguments.
QList<QStringList> firewallCommands(const QString& executable);

// Runs them one after the other (after every TUN connect); output is logged, errors are swallowed.
QCoro::Task<> applyFirewallRules();

} // namespace kivo
