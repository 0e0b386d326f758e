#pragma once

#include "data/Records.h"
#include "engine/LatencyProbe.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QStringList>
#include <chrono>
#include <optional>

namespace kivo::test {

// A latency probe whose connects are scripted per address: each answer takes its time on the
// clock seam (so a scaled clock runs it fast) and then reports a connect time or a failure.
// Installed for its lifetime.
class ScriptedProbe : public LatencyProbe {
public:
    struct Answer {
        std::optional<qint64> connectMs; // none: the connect fails
        std::chrono::milliseconds takes{0};
    };
    // A connect of `ms` milliseconds (it takes that long).
    static Answer connect(qint64 ms) { return {ms, std::chrono::milliseconds(ms)}; }
    // A failed connect after `takes`.
    static Answer fail(std::chrono::milliseconds takes = std::chrono::milliseconds(0)) {
        return {std::nullopt, takes};
    }

    ScriptedProbe();
    ~ScriptedProbe() override;
    ScriptedProbe(const ScriptedProbe&) = delete;
    ScriptedProbe& operator=(const ScriptedProbe&) = delete;

    // The answers of "host:port", in order; the last one repeats. An address without a script
    // fails at once.
    void script(const QString& host, int port, QList<Answer> answers);
    // "host:port" of every connect, in the order they started.
    QStringList calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    QCoro::Task<std::optional<qint64>> connectTime(QString host, int port) override;

private:
    QHash<QString, QList<Answer>> scripts_;
    QHash<QString, int> used_;
    QStringList calls_;
};

// A server record of a node at `host`:`port`.
ServerInfo nodeRecord(const QString& name, const QString& host, int port = 443);

// The messages shown through showMessage, in order, while it is alive.
class RecordedMessages {
public:
    struct Message {
        QString text;
        QColor color;
    };
    RecordedMessages();
    ~RecordedMessages();
    RecordedMessages(const RecordedMessages&) = delete;
    RecordedMessages& operator=(const RecordedMessages&) = delete;

    const QList<Message>& all() const;
    QStringList texts() const;
    void clear();

private:
    class Sink;
    Sink* sink_;
};

} // namespace kivo::test
