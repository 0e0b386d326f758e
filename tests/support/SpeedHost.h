#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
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

private:
    QProcess process_;
    QTemporaryDir dir_;
    QStringList listeners_;
    bool ready_ = false;
};

} // namespace kivo::test
