#include "engine/ClockRepair.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "platform/CommandRunner.h"

#include <QCoroAbstractSocket>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/uio.h>
#endif

namespace kivo {

namespace {

constexpr quint16 kNtpPort = 123;
constexpr int kNtpPacketSize = 48;
// Seconds from 1900-01-01 (NTP's era 0) to 1970-01-01.
constexpr quint64 kNtpEpochOffsetSecs = 2208988800ULL;
const QString kPlatformName = QStringLiteral("windows");

// To the nearest fraction, never cut: every time of the exchange is kept to the microsecond, as a
// millisecond lost on the way turns a clock exactly at the limit either way.
quint64 toNtpTimestamp(qint64 unixUs) {
    const quint64 us = static_cast<quint64>(unixUs);
    const quint64 secs = us / 1'000'000 + kNtpEpochOffsetSecs;
    const quint64 fraction = (((us % 1'000'000) << 32) + 500'000) / 1'000'000;
    return (secs << 32) + fraction;
}

// Microseconds since the Unix epoch, to the nearest one: cutting the fraction off would make every
// server time up to a millisecond early.
qint64 fromNtpTimestampUs(quint64 ts) {
    const qint64 secs = static_cast<qint64>(ts >> 32) - static_cast<qint64>(kNtpEpochOffsetSecs);
    const qint64 us = static_cast<qint64>(((ts & 0xFFFFFFFFULL) * 1'000'000 + (1ULL << 31)) >> 32);
    return secs * 1'000'000 + us;
}

// n / d to the nearest whole number, halves away from zero (d > 0).
qint64 roundedDiv(qint64 n, qint64 d) {
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

quint64 readTimestamp(const QByteArray& packet, int at) {
    return qFromBigEndian<quint64>(packet.constData() + at);
}

struct ServerAddress {
    QString host;
    quint16 port = kNtpPort;
};

std::optional<ServerAddress> parseServer(const QString& entry) {
    const QString s = entry.trimmed();
    if (s.isEmpty()) return std::nullopt;
    ServerAddress a;
    QString portText;
    if (s.startsWith(QLatin1Char('['))) {
        const qsizetype close = s.indexOf(QLatin1Char(']'));
        if (close < 0) return std::nullopt;
        a.host = s.mid(1, close - 1);
        const QString rest = s.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) return std::nullopt;
            portText = rest.mid(1);
        }
    } else if (s.count(QLatin1Char(':')) == 1) {
        a.host = s.section(QLatin1Char(':'), 0, 0);
        portText = s.section(QLatin1Char(':'), 1);
    } else {
        a.host = s; // a name, an IPv4 address or a bare IPv6 address
    }
    if (a.host.isEmpty()) return std::nullopt;
    if (!portText.isNull()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535) return std::nullopt;
        a.port = static_cast<quint16>(port);
    }
    return a;
}

// An SNTP answer to our request: server mode, a synchronised server, our own transmit time echoed
// back, and both server times present.
std::optional<qint64> offsetFromAnswer(const QByteArray& answer, quint64 sentTimestamp, qint64 t1Us,
                                       qint64 t4Us) {
    if (answer.size() < kNtpPacketSize) return std::nullopt;
    const auto first = static_cast<quint8>(answer[0]);
    const int leap = first >> 6, version = (first >> 3) & 7, mode = first & 7;
    const int stratum = static_cast<quint8>(answer[1]);
    if (mode != 4 || version < 1 || version > 4 || leap == 3) return std::nullopt;
    if (stratum < 1 || stratum > 15) return std::nullopt; // 0 is a refusal ("kiss of death")
    if (readTimestamp(answer, 24) != sentTimestamp) return std::nullopt;
    const quint64 receive = readTimestamp(answer, 32), transmit = readTimestamp(answer, 40);
    if (receive == 0 || transmit == 0) return std::nullopt;
    // Summed in microseconds and halved once, then rounded to the millisecond.
    const qint64 t2Us = fromNtpTimestampUs(receive), t3Us = fromNtpTimestampUs(transmit);
    return roundedDiv((t2Us - t1Us) + (t3Us - t4Us), 2000);
}

// The kernel stamps each datagram's arrival, so the answer's receive time does not include how long
// the UI loop took to come round to it.
void stampArrivals(QUdpSocket& socket) {
#ifdef Q_OS_LINUX
    const int on = 1;
    setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

// One waiting datagram and its arrival time as the clock seam reads it (the kernel's stamp where
// there is one, else now).
struct Arrived {
    QByteArray bytes;
    qint64 atUs = 0;
};

Arrived readArrived(QUdpSocket& socket) {
    Arrived a;
    a.bytes.resize(static_cast<qsizetype>(std::max<qint64>(socket.pendingDatagramSize(), 0)));
#ifdef Q_OS_LINUX
    iovec iov{a.bytes.data(), static_cast<size_t>(a.bytes.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(static_cast<int>(socket.socketDescriptor()), &msg, MSG_DONTWAIT);
    a.atUs = Clock::nowUs();
    a.bytes.resize(std::max<qsizetype>(n, 0));
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec ts{};
        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
        a.atUs = Clock::fromSystemUs(qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
    }
#else
    a.bytes.resize(std::max<qint64>(socket.readDatagram(a.bytes.data(), a.bytes.size()), 0));
    a.atUs = Clock::nowUs();
#endif
    return a;
}

QCoro::Task<> runRepairLine(const QString& line) {
    try {
        co_await runShellCommand(line);
    } catch (const std::exception& e) {
        // Outputs and exit codes do not matter; the following clock check decides.
        logWarning(lcEngine()) << "clock repair command failed:" << e.what();
    }
}

} // namespace

QCoro::Task<std::optional<qint64>> queryNtpOffset(QString server, std::chrono::milliseconds timeout) {
    if (!isPlainServerName(server)) co_return std::nullopt;
    const auto address = parseServer(server);
    if (!address) co_return std::nullopt;
    // A network wait: scaled like every wait, but long enough for a loopback answer in a fast test.
    const QDeadlineTimer deadline(Clock::scaledTimeout(timeout));
    auto socket = std::make_unique<QUdpSocket>();
    socket->connectToHost(address->host, address->port);
    if (!co_await qCoro(socket.get()).waitForConnected(std::chrono::milliseconds(deadline.remainingTime())))
        co_return std::nullopt;
    stampArrivals(*socket);

    QByteArray request(kNtpPacketSize, '\0');
    request[0] = static_cast<char>((0 << 6) | (4 << 3) | 3); // no leap warning, version 4, client
    // Read right before the request leaves, so the time it carries is its sending time.
    const qint64 t1Us = Clock::nowUs();
    const quint64 sent = toNtpTimestamp(t1Us);
    qToBigEndian<quint64>(sent, request.data() + 40);
    if (socket->write(request) != request.size()) co_return std::nullopt;

    while (!deadline.hasExpired()) {
        if (!co_await qCoro(socket.get())
                 .waitForReadyRead(std::chrono::milliseconds(deadline.remainingTime())))
            co_return std::nullopt;
        if (!socket->hasPendingDatagrams()) continue;
        const Arrived answer = readArrived(*socket);
        co_return offsetFromAnswer(answer.bytes, sent, t1Us, answer.atUs);
    }
    co_return std::nullopt;
}

bool isPlainServerName(const QString& server) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._\\-:\\[\\]]+$"));
    return plain.match(server).hasMatch() && parseServer(server).has_value();
}

QString ntpPeerList(const QStringList& servers) {
    QStringList plain;
    for (const QString& s : servers) {
        if (isPlainServerName(s))
            plain << s;
        else
            logWarning(lcEngine()) << "time server left out of the peer list:" << redactText(s);
    }
    return plain.join(QStringLiteral(", "));
}

QStringList clockRepairCommandLines(const QStringList& servers) {
    const QString resync = QStringLiteral("w32tm /resync /force");
    return {QStringLiteral("net stop w32time || echo W32Time service was not running."),
            QStringLiteral("w32tm /unregister"),
            QStringLiteral("w32tm /register"),
            QStringLiteral("net start w32time"),
            QStringLiteral("w32tm /config /manualpeerlist:\"") + ntpPeerList(servers) +
                QStringLiteral("\" /syncfromflags:manual /reliable:YES /update"),
            resync,
            resync,
            resync};
}

QCoro::Task<bool> isClockInSync(QStringList servers) {
    for (const QString& server : servers) {
        const qint64 t0 = Clock::nowMs();
        logInfo(lcEngine()) << QStringLiteral("clientTime: ") + QString::number(t0);
        std::optional<qint64> offset;
        try {
            offset = co_await queryNtpOffset(server);
        } catch (const std::exception& e) {
            logWarning(lcEngine()) << "time server query failed:" << e.what();
        }
        if (!offset) {
            logInfo(lcEngine()) << "time server gave no answer:" << redactText(server);
            continue;
        }
        logInfo(lcEngine()) << QStringLiteral("offset: ") + QString::number(*offset);
        const qint64 corrected = t0 + *offset;
        logInfo(lcEngine()) << QStringLiteral("correctTime: ") + QString::number(corrected);
        const qint64 differenceSecs = (corrected - t0) / 1000; // truncated towards zero
        if (std::llabs(differenceSecs) > kClockSyncLimitSecs) {
            logInfo(lcEngine())
                << QStringLiteral("当前设备 ") + kPlatformName + QStringLiteral(" 时间同步异常");
            co_return false;
        }
        logInfo(lcEngine()) << QStringLiteral("当前设备 ") + kPlatformName +
                                          QStringLiteral(" 时间同步正常");
        co_return true;
    }
    co_return true;
}

QCoro::Task<> checkClockAndWarn(QStringList servers, std::function<QCoro::Task<>()> dialog) {
    try {
        if (co_await isClockInSync(servers)) co_return;
        if (dialog) co_await dialog();
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "clock check failed:" << e.what();
    } catch (...) {
        logWarning(lcEngine()) << "clock check failed";
    }
}

QCoro::Task<> repairSystemClock(QStringList servers) {
    try {
        for (int attempt = 1; attempt <= kClockRepairAttempts; ++attempt) {
            if (co_await isClockInSync(servers)) co_return;
            showSuccess(translate(QStringLiteral("fix_timezone")) + QLatin1Char(' ') +
                        QString::number(attempt) + QStringLiteral("/") +
                        QString::number(kClockRepairAttempts));
            const QStringList lines = clockRepairCommandLines(servers);
            for (int i = 0; i < 4; ++i)
                co_await runRepairLine(lines[i]);
            co_await Clock::sleepFor(std::chrono::seconds(1));
            co_await runRepairLine(lines[4]);
            co_await Clock::sleepFor(std::chrono::seconds(1));
            for (int i = 5; i < lines.size(); ++i)
                co_await runRepairLine(lines[i]);
            co_await Clock::sleepFor(std::chrono::seconds(2));
            if (co_await isClockInSync(servers)) co_return;
        }
        showError(translate(QStringLiteral("fix_timezone_failed")));
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "clock repair failed:" << e.what();
    } catch (...) {
        logWarning(lcEngine()) << "clock repair failed";
    }
}

} // namespace kivo
