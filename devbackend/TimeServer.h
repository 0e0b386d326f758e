#pragma once

// An SNTP server on 127.0.0.1 for the client's clock check: it answers with this machine's time moved
// by an offset that the control API sets, so a demo or a test can show a clock that is off.

#include <atomic>
#include <thread>

namespace devbackend {

class TimeServer {
public:
    TimeServer() = default;
    ~TimeServer();
    TimeServer(const TimeServer&) = delete;
    TimeServer& operator=(const TimeServer&) = delete;

    // Binds UDP 127.0.0.1:port (0: an ephemeral one) and starts answering; the bound port, or -1.
    int start(int port);
    void setOffsetMs(long long offset) { offsetMs_ = offset; }
    long long offsetMs() const { return offsetMs_; }

private:
    void serve();

    int socket_ = -1;
    std::atomic<long long> offsetMs_{0};
    std::thread thread_;
};

} // namespace devbackend
