/*
 * Answers SNTP requests on a loopback UDP socket from a background thread. start binds the socket
 * and spawns the thread running serve, which replies to each request with this machine's clock
 * plus offsetMs_; that offset is atomic, so setOffsetMs can change it while serve runs. The
 * destructor shuts the socket down and detaches the thread rather than joining it.
 */
#include "TimeServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devbackend {
namespace {
constexpr std::uint64_t kNtpEpochOffsetSecs = 2208988800ULL; // 1900 to 1970

// Writes an NTP timestamp: 32 big-endian bits of seconds since 1900, then 32 bits of binary
// fraction. For unixMs 1500, secs is 1 + 2208988800 = 2208988801 and fraction is (500 << 32) /
// 1000 = 2147483648, half of 2^32.
void putStamp(unsigned char* at, long long unixMs) {
    const auto secs =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(unixMs / 1000) + kNtpEpochOffsetSecs);
    const auto fraction =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(unixMs % 1000) << 32) / 1000);
    const std::uint32_t be[2] = {htonl(secs), htonl(fraction)};
    std::memcpy(at, be, sizeof be);
}

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

TimeServer::~TimeServer() {
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    if (thread_.joinable()) thread_.detach();
}

// With port 0 the kernel picks a port, and getsockname reads back the one actually bound. On
// failure socket_ goes back to -1 so the destructor skips shutdown; the thread starts only after a
// successful bind.
int TimeServer::start(int port) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket_ < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket_);
        socket_ = -1;
        return -1;
    }
    thread_ = std::thread([this] { serve(); });
    return ntohs(address.sin_port);
}

void TimeServer::serve() {
    unsigned char request[512];
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t got =
            ::recvfrom(socket_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (got < 0) return;
        // A request shorter than 48 bytes has no client transmit stamp at bytes 40 to 47 to echo,
        // so it gets no answer.
        if (got < 48) continue;
        // Reference and receive share this reading, while the transmit stamp reads the clock again
        // just before sending.
        const long long now = nowMs() + offsetMs_;
        unsigned char answer[48] = {};
        answer[0] = (4 << 3) | 4;                    // version 4, server
        answer[1] = 2;                               // stratum
        answer[2] = 6;                               // poll
        answer[3] = static_cast<unsigned char>(-20); // precision
        std::memcpy(answer + 12, "LOCL", 4);
        putStamp(answer + 16, now);                 // reference
        std::memcpy(answer + 24, request + 40, 8);  // originate: the client's transmit stamp
        putStamp(answer + 32, now);                 // receive
        putStamp(answer + 40, nowMs() + offsetMs_); // transmit
        ::sendto(socket_, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
    }
}

} // namespace devbackend
