#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kivo::test {

constexpr quint64 kNtpEpochOffsetSecs = 2208988800ULL;

// A time in microseconds as the nearest NTP timestamp: the fraction is rounded, never cut.
inline quint64 ntpTimestamp(qint64 unixUs) {
    const quint64 us = static_cast<quint64>(unixUs);
    const quint64 fraction = (((us % 1'000'000) << 32) + 500'000) / 1'000'000;
    return ((us / 1'000'000 + kNtpEpochOffsetSecs) << 32) + fraction;
}

inline qint64 systemNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An SNTP server on 127.0.0.1 whose clock runs `offset()` ms ahead of `nowUs()` (this machine's
// clock, to the microsecond, unless a test fixes it). `shape` may spoil the answer; a silent server
// reads the request and never answers.
//
// With `kernelReceiveTime`, the receive time is the kernel's arrival stamp of the request and the
// transmit time is read just before the answer leaves, as a real server stamps them: how long the
// request waited for this thread's turn then does not move the offset the client measures.
class NtpServer : public QObject {
public:
    std::function<qint64()> offset = [] { return qint64(0); };
    std::function<qint64()> nowUs = [] { return systemNowUs(); };
    std::function<void(QByteArray&)> shape;
    bool silent = false;
    bool kernelReceiveTime = false;
    // Real milliseconds before each answer goes out, as a busy machine would take.
    int answerDelayMs = 0;
    int requests = 0;

    // A plain socket: the arrival stamps come with recvmsg(), which Qt's sockets do not offer.
    NtpServer()
        : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        socklen_t len = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { answer(); });
    }
    ~NtpServer() override {
        notifier_.reset();
        close(fd_);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

private:
    struct Request {
        QByteArray bytes;
        sockaddr_in from{};
        std::optional<qint64> arrivedUs; // the kernel's stamp
    };

    std::optional<Request> receive() {
        Request r;
        r.bytes.resize(512);
        iovec iov{r.bytes.data(), static_cast<size_t>(r.bytes.size())};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_name = &r.from;
        msg.msg_namelen = sizeof r.from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < 0) return std::nullopt;
        r.bytes.resize(n);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts{};
                std::copy_n(reinterpret_cast<const char*>(CMSG_DATA(c)), sizeof ts,
                            reinterpret_cast<char*>(&ts));
                r.arrivedUs = qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
            }
        }
        return r;
    }

    void answer() {
        while (auto request = receive()) {
            ++requests;
            if (silent || request->bytes.size() < 48) continue;
            const qint64 received =
                (kernelReceiveTime && request->arrivedUs ? *request->arrivedUs : nowUs()) + offset() * 1000;
            QByteArray reply(48, '\0');
            reply[0] = static_cast<char>((0 << 6) | (4 << 3) | 4); // version 4, server
            reply[1] = 2;                                          // stratum
            std::copy(request->bytes.constBegin() + 40, request->bytes.constBegin() + 48, reply.begin() + 24);
            qToBigEndian<quint64>(ntpTimestamp(received), reply.data() + 32);
            qToBigEndian<quint64>(ntpTimestamp(nowUs() + offset() * 1000), reply.data() + 40);
            if (shape) shape(reply);
            const sockaddr_in to = request->from;
            const auto send = [this, reply, to] {
                sendto(fd_, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to);
            };
            if (answerDelayMs > 0)
                QTimer::singleShot(answerDelayMs, Qt::PreciseTimer, this, send);
            else
                send();
        }
    }
    int fd_;
    quint16 port_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kivo::test
