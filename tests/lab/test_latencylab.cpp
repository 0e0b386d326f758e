// The latency lab, from its client side: real connects through the delay line, its control line,
// processes on the node side, and that a lab leaves nothing behind however it ends.
#include "support/LatencyLab.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>
#include <sys/stat.h>

using kivo::test::LatencyLab;

namespace {

// Milliseconds of one connect, none when it failed; `error` says how.
std::optional<double> connectTime(const QString& host, int port, int timeoutMs = 3000,
                                  QAbstractSocket::SocketError* error = nullptr) {
    QTcpSocket socket;
    QElapsedTimer timer;
    timer.start();
    socket.connectToHost(host, quint16(port));
    const bool connected = socket.waitForConnected(timeoutMs);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (error) *error = socket.error();
    socket.abort();
    if (!connected) return std::nullopt;
    return ms;
}

// The best of up to `tries` connects, stopping at the first one under `goodBelowMs`. The delay line
// only ever adds time, so every connect must take at least `atLeastMs`; a busy machine can only make
// some of them slower, and one of the tries shows the lab's own precision.
std::optional<double> bestConnectTime(const QString& host, int port, double atLeastMs, double goodBelowMs,
                                      int tries = 15) {
    std::optional<double> best;
    for (int i = 0; i < tries; ++i) {
        const auto ms = connectTime(host, port);
        if (!ms) return std::nullopt;
        if (*ms < atLeastMs) return ms; // faster than the delay: the caller's check fails
        if (!best || *ms < *best) best = ms;
        if (*best < goodBelowMs) break;
    }
    return best;
}

QString namespaceId(const QString& path) {
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino);
}

QStringList processIds() {
    QStringList pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        if (!entry.isEmpty() && entry.front().isDigit()) pids << entry;
    return pids;
}

bool processRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const auto close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

// Whether anything on the machine still holds a namespace: a process inside it, or a descriptor.
QStringList holdersOf(const QString& id, const QString& inode) {
    QStringList holders;
    const QString link = QStringLiteral("net:[%1]").arg(inode);
    for (const QString& pid : processIds()) {
        if (!processRuns(pid.toLongLong())) continue;
        if (namespaceId(QStringLiteral("/proc/%1/ns/net").arg(pid)) == id)
            holders << pid + QStringLiteral(" (inside)");
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System))
            if (QFileInfo(fdDir + QLatin1Char('/') + fd).symLinkTarget().endsWith(link))
                holders << pid + QStringLiteral(" (fd ") + fd + QLatin1Char(')');
    }
    return holders;
}

template <typename F> bool waitFor(F condition, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

QStringList interfaceNames() {
    QStringList names;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        names << i.name();
    names.sort();
    return names;
}

QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestLatencyLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!LatencyLab::inside()) QSKIP("runs inside the latency lab (kivo-latencylab)");
    }

    void connectTakesTwiceTheDelay_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("20 ms") << "10.78.0.20" << 443 << 20;
        QTest::newRow("80 ms, second port") << "10.78.0.80" << 8443 << 80;
        QTest::newRow("outside the node subnet") << "198.51.100.7" << 80 << 10;
    }
    // A connect is one round trip, so it takes the one-way delay twice; half of it is the delay.
    void connectTakesTwiceTheDelay() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, delayMs);
        const auto best = bestConnectTime(host, port, 2 * delayMs, 2 * delayMs + 4);
        QVERIFY(best);
        QVERIFY2(*best >= 2 * delayMs, qPrintable(QString::number(*best)));
        // One round trip, not a second one; how close the best connect comes on an idle machine
        // (within 4 ms) is bench_node_latency's figure: a busy one adds milliseconds to every try.
        QVERIFY2(*best < 3 * delayMs, qPrintable(QString::number(*best)));
    }

    // No listener: the node's refusal comes back through the delay line. A link that is down:
    // nothing comes back.
    void nodeThatIsDown() {
        QElapsedTimer timer;
        timer.start();
        QAbstractSocket::SocketError error{};
        QVERIFY(!connectTime(QStringLiteral("10.78.0.21"), 443, 3000, &error));
        QCOMPARE(error, QAbstractSocket::ConnectionRefusedError);
        QVERIFY(timer.elapsed() >= 40);

        QVERIFY(!connectTime(QStringLiteral("10.78.0.99"), 443, 700, &error));
        QCOMPARE(error, QAbstractSocket::SocketTimeoutError);
    }

    void controlChangesDelaysAndListeners() {
        const QString host = QStringLiteral("10.78.1.5");
        QVERIFY(LatencyLab::listen(host, 9000));
        QVERIFY(LatencyLab::setDelay(host, 30));
        auto best = bestConnectTime(host, 9000, 60, 64);
        QVERIFY(best && *best >= 60 && *best < 64);

        QVERIFY(LatencyLab::setDelay(host, 5));
        best = bestConnectTime(host, 9000, 10, 14);
        QVERIFY(best && *best >= 10 && *best < 14);

        QVERIFY(LatencyLab::setDown(host, true));
        QVERIFY(!connectTime(host, 9000, 300));
        QVERIFY(LatencyLab::setDown(host, false));
        QVERIFY(connectTime(host, 9000));

        QVERIFY(LatencyLab::unlisten(host, 9000));
        QAbstractSocket::SocketError error{};
        QVERIFY(!connectTime(host, 9000, 3000, &error));
        QCOMPARE(error, QAbstractSocket::ConnectionRefusedError);

        QVERIFY(LatencyLab::control(QStringLiteral("delay 10.77.0.9 5")).startsWith(QLatin1String("error")));
        QVERIFY(LatencyLab::control(QStringLiteral("listen nowhere 1")).startsWith(QLatin1String("error")));
        QVERIFY(LatencyLab::control(QStringLiteral("shrug")).startsWith(QLatin1String("error")));
    }

    // A program started on the node side listens on a node address and is reached through the delay.
    void processOnTheNodeSide() {
        QVERIFY(LatencyLab::setDelay(QStringLiteral("10.78.2.1"), 15));
        QProcess server;
        LatencyLab::startOnNodeSide(
            server, QStringLiteral("python3"),
            {QStringLiteral("-c"), QStringLiteral("import socket,sys\n"
                                                  "s=socket.socket()\n"
                                                  "s.bind(('10.78.2.1',7000))\n"
                                                  "s.listen()\n"
                                                  "print('up',flush=True)\n"
                                                  "while True: s.accept()[0].close()\n")});
        QVERIFY(server.waitForReadyRead(10000));
        QCOMPARE(server.readAll().trimmed(), QByteArray("up"));
        const auto best = bestConnectTime(QStringLiteral("10.78.2.1"), 7000, 30, 34);
        QVERIFY(best && *best >= 30 && *best < 34);
        // The node side has its own loopback: the client's 127.0.0.1 is not there.
        QCOMPARE(LatencyLab::runOnNodeSide(
                     QStringLiteral("python3"),
                     {QStringLiteral("-c"), QStringLiteral("import socket\n"
                                                           "s=socket.socket(); s.bind(('10.78.2.1',0))\n")}),
                 0);
        server.kill();
        server.waitForFinished();
    }

    // A packet the lab writes while the other side's link is down is lost, and the lab goes on.
    void linkDownDropsPackets() {
        QVERIFY(connectTime(QStringLiteral("10.78.0.20"), 443));
        QCOMPARE(LatencyLab::runOnNodeSide(QStringLiteral("ip"), {"link", "set", "kvlab", "down"}), 0);
        QVERIFY(!connectTime(QStringLiteral("10.78.0.20"), 443, 500));
        QCOMPARE(LatencyLab::runOnNodeSide(QStringLiteral("ip"), {"link", "set", "kvlab", "up"}), 0);
        // Taking the link down dropped its routes.
        QCOMPARE(LatencyLab::runOnNodeSide(QStringLiteral("ip"),
                                           {"route", "replace", "10.77.0.0/24", "dev", "kvlab"}),
                 0);
        QVERIFY(connectTime(QStringLiteral("10.78.0.20"), 443));
        QVERIFY(LatencyLab::control(QStringLiteral("stats")).contains(QLatin1String("dropped=")));
    }

    void leavesNothingBehind_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("command ends") << "exit";
        QTest::newRow("lab asked to stop") << "term";
        QTest::newRow("lab killed, a later run cleans up") << "kill";
    }
    // A lab of our own, nested in this one: its namespaces, devices and processes are gone after
    // it ends, however it ends.
    void leavesNothingBehind() {
        QFETCH(QString, ending);
        QTemporaryDir runtime;
        QTemporaryDir work;
        const QString pidFile = work.filePath(QStringLiteral("pid"));
        const QString release = work.filePath(QStringLiteral("release"));
        // The command leaves a child behind in the lab and, for "exit", ends once told to.
        const QString script =
            QStringLiteral("sleep 300 & echo $! > %1; while [ ! -e %2 ]; do sleep 0.05; done")
                .arg(pidFile, release);
        const QStringList linksBefore = interfaceNames();
        QProcess lab;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVOLAB_RUNTIME_DIR"), runtime.path());
        lab.setProcessEnvironment(env);
        lab.setProcessChannelMode(QProcess::ForwardedChannels);
        lab.start(LatencyLab::executable(), {QStringLiteral("--node"), QStringLiteral("10.78.0.20,20,443"),
                                             QStringLiteral("--exit-with-parent"), QStringLiteral("--"),
                                             QStringLiteral("sh"), QStringLiteral("-c"), script});
        QVERIFY(waitFor([&] { return QFile::exists(pidFile) && QFile(pidFile).size() > 0; }));
        const QStringList runs = QDir(runtime.path()).entryList({QStringLiteral("lab-*")}, QDir::Dirs);
        QCOMPARE(runs.size(), 1);
        const QJsonObject state =
            readJson(runtime.path() + QLatin1Char('/') + runs.front() + QStringLiteral("/lab.json"));
        const QString clientNs = state.value(QStringLiteral("clientNetnsId")).toString();
        const QString nodeNs = state.value(QStringLiteral("nodeNetnsId")).toString();
        QVERIFY(!clientNs.isEmpty() && !nodeNs.isEmpty());
        QFile pidText(pidFile);
        QVERIFY(pidText.open(QIODevice::ReadOnly));
        const qint64 child = pidText.readAll().trimmed().toLongLong();
        QVERIFY(processRuns(child));
        QCOMPARE(namespaceId(QStringLiteral("/proc/%1/ns/net").arg(child)), clientNs);

        if (ending == QLatin1String("exit")) {
            QFile(release).open(QIODevice::WriteOnly);
            QVERIFY(lab.waitForFinished(15000));
            QCOMPARE(lab.exitCode(), 0);
        } else if (ending == QLatin1String("term")) {
            lab.terminate();
            QVERIFY(lab.waitForFinished(15000));
            QCOMPARE(lab.exitCode(), 128 + SIGTERM);
        } else {
            lab.kill();
            QVERIFY(lab.waitForFinished(15000));
            // The killed lab's run folder is left; the next lab ends its processes and removes it.
            QProcess later;
            later.setProcessEnvironment(env);
            later.start(LatencyLab::executable(), {QStringLiteral("--"), QStringLiteral("true")});
            QVERIFY(later.waitForFinished(30000));
            QCOMPARE(later.exitCode(), 0);
        }
        QVERIFY(waitFor([&] { return !processRuns(child); }));
        QVERIFY(QDir(runtime.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        // A namespace nobody holds is gone, and the lab's devices lived only inside it.
        const QString clientInode = clientNs.section(QLatin1Char(':'), 1);
        const QString nodeInode = nodeNs.section(QLatin1Char(':'), 1);
        QVERIFY(waitFor([&] { return holdersOf(clientNs, clientInode).isEmpty(); }));
        QVERIFY(waitFor([&] { return holdersOf(nodeNs, nodeInode).isEmpty(); }));
        QCOMPARE(interfaceNames(), linksBefore);
    }
};

QTEST_GUILESS_MAIN(TestLatencyLab)
#include "test_latencylab.moc"
