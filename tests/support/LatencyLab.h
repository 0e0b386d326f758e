#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kivo::test {

// The latency lab a test runs inside (`kivo_add_test(... LAB description.json)`): the test is on
// the lab's client side; node addresses answer through the lab's delay line.
class LatencyLab {
public:
    // False when the test was not started inside a lab.
    static bool inside();
    // The lab's control line ("delay ADDRESS MS", "down ADDRESS", "up ADDRESS",
    // "listen ADDRESS PORT", "unlisten ADDRESS PORT", "stats"); the reply, "ok..." or "error: ...".
    static QString control(const QString& line);
    static bool setDelay(const QString& address, int ms);
    static bool setDown(const QString& address, bool down);
    static bool listen(const QString& address, int port);
    static bool unlisten(const QString& address, int port);
    // Starts a program on the node side (a test-file host, a listener of its own).
    static void startOnNodeSide(QProcess& process, const QString& program, const QStringList& arguments);
    // Runs a program on the node side to its end; its exit code, -1 when it did not run.
    static int runOnNodeSide(const QString& program, const QStringList& arguments);
    // The lab executable, for tests that start labs of their own.
    static QString executable();
};

} // namespace kivo::test
