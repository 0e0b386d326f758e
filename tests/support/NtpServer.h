#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
#include <functional>

namespace kivo::test {

constexpr quint64 kNtpEpochOffsetSecs = 2208988800ULL;

// A time in microseconds as the nearest NTP timestamp: the fraction is rounded, never cut.
inline quint64 ntpTimestamp(qint64 unixUs) {
    const quint64 us = static_cast<quint64>(unixUs);
    const quint64 fraction = (((us % 1'000'000) << 32) + 500'000) / 1'000'000;
    return ((us / 1'000'000 + kNtpEpochOffsetSecs) << 32) + fraction;
}

// An SNTP server on 127.0.0.1 whose clock runs `offset()` ms ahead of `nowUs()` (this machine's
// clock unless a test fixes it). `shape` may spoil the answer; a silent server reads the request
// and never answers.
class NtpServer : public QObject {
public:
    std::function<qint64()> offset = [] { return qint64(0); };
    std::function<qint64()> nowUs = [] { return QDateTime::currentMSecsSinceEpoch() * 1000; };
    std::function<void(QByteArray&)> shape;
    bool silent = false;
    // Real milliseconds before each answer goes out, as a busy machine would take.
    int answerDelayMs = 0;
    int requests = 0;

    NtpServer() {
        socket_.bind(QHostAddress::LocalHost, 0);
        connect(&socket_, &QUdpSocket::readyRead, this, [this] { answer(); });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(socket_.localPort()); }

private:
    void answer() {
        while (socket_.hasPendingDatagrams()) {
            QByteArray request(static_cast<qsizetype>(socket_.pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 port = 0;
            socket_.readDatagram(request.data(), request.size(), &from, &port);
            ++requests;
            if (silent || request.size() < 48) continue;
            QByteArray reply(48, '\0');
            reply[0] = static_cast<char>((0 << 6) | (4 << 3) | 4); // version 4, server
            reply[1] = 2;                                          // stratum
            const quint64 now = ntpTimestamp(nowUs() + offset() * 1000);
            std::copy(request.constBegin() + 40, request.constBegin() + 48, reply.begin() + 24);
            qToBigEndian<quint64>(now, reply.data() + 32);
            qToBigEndian<quint64>(now, reply.data() + 40);
            if (shape) shape(reply);
            if (answerDelayMs > 0)
                QTimer::singleShot(answerDelayMs, Qt::PreciseTimer, this,
                                   [this, reply, from, port] { socket_.writeDatagram(reply, from, port); });
            else
                socket_.writeDatagram(reply, from, port);
        }
    }
    QUdpSocket socket_;
};

} // namespace kivo::test
