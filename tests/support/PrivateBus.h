#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace kivo::test {

// A session bus of the test's own (dbus-daemon); address is empty when none could be started.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000)) return;
        for (int i = 0; i < 100 && address.isEmpty(); ++i) {
            daemon.waitForReadyRead(100);
            address = QString::fromUtf8(daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(2000);
    }
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address, name); }
};

} // namespace kivo::test
