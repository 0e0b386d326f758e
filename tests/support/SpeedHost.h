#pragma once

#include "engine/SpeedTest.h"

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

namespace kivo::test {

// kivo-speedhost (devbackend/speedhost/): servers of the speed-test network and hosts of the large
// test file, each with its rate and mode, as a real process; on the latency lab's node side when
// asked (a test inside the lab), else here.
class SpeedHost {
public:
    using Json = nlohmann::ordered_json;

    // `arguments`: the --speedtest/--file/--file-url/--config-mode options; the time scale is the
    // clock seam's, the log a file of its own.
    explicit SpeedHost(QStringList arguments, bool onNodeSide = false);
    ~SpeedHost();
    SpeedHost(const SpeedHost&) = delete;
    SpeedHost& operator=(const SpeedHost&) = delete;

    bool isRunning() const { return ready_; }
    // "ADDRESS:PORT" of each server, in the order given.
    QStringList listeners() const { return listeners_; }
    QString listener(int i) const { return listeners_.value(i); }
    // Every line of the log so far ("request" and "end" events), oldest first.
    QList<Json> log() const;
    // The requests one server saw.
    QList<Json> requests(const QString& listener) const;
    // The bytes one server sent in its finished answers.
    qint64 bytesSent(const QString& listener) const;

    // A server's own figures as given: bytes per (scaled) second, 0 = unpaced; a latency check's wait.
    struct Figures {
        double rate = 0;
        double latencyMs = 0;
    };
    Figures figures(const QString& listener) const { return figures_.value(listener); }

private:
    QProcess process_;
    QTemporaryDir dir_;
    QStringList listeners_;
    QHash<QString, Figures> figures_;
    bool ready_ = false;
};

// The servers' own line as the client's clock. While it lives, Clock::steadyMs() stands still and
// moves only by what the host's figures say the client's answers took: the bytes a reply delivered ÷
// its server's rate, and a latency check's set latency once it answered. The client measures with its
// own formula, yet every interval and rate comes out of exact byte counts, however busy the machine.
class LineClock {
public:
    explicit LineClock(const SpeedHost& host);
    ~LineClock();
    LineClock(const LineClock&) = delete;
    LineClock& operator=(const LineClock&) = delete;

    // For the code under test: clients whose replies move the clock.
    NetworkMaker maker() const;
    double elapsedMs() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kivo::test
