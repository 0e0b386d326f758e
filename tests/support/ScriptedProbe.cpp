/*
 * Installs itself as the latency probe and answers each host:port connect from a list of scripted
 * answers, one per call, repeating the last answer once the list runs out. The file also builds
 * node records and collects floating messages through a sink that stays installed for the
 * recorder's lifetime.
 */
#include "support/ScriptedProbe.h"

#include "base/Clock.h"
#include "base/ShellServices.h"

namespace kivo::test {

ScriptedProbe::ScriptedProbe() {
    installLatencyProbe(this);
}

ScriptedProbe::~ScriptedProbe() {
    if (&latencyProbe() == this) installLatencyProbe(nullptr);
}

void ScriptedProbe::script(const QString& host, int port, QList<Answer> answers) {
    const QString key = QStringLiteral("%1:%2").arg(host).arg(port);
    scripts_.insert(key, std::move(answers));
    // Scripting a key again restarts it at its first answer.
    used_.remove(key);
}

QCoro::Task<std::optional<qint64>> ScriptedProbe::connectTime(QString host, int port) {
    const QString key = QStringLiteral("%1:%2").arg(host).arg(port);
    calls_ << key;
    const QList<Answer> answers = scripts_.value(key);
    // An unscripted key fails at once, but it is still logged in calls_.
    if (answers.isEmpty()) co_return std::nullopt;
    const int n = used_.value(key, 0);
    used_.insert(key, n + 1);
    // With three answers, calls 1 to 3 take them in order, and every later call gets the third.
    const Answer answer = answers[qMin(n, int(answers.size()) - 1)];
    // The answer waits on the Clock seam only when its duration is positive; otherwise it returns
    // at once.
    if (answer.takes.count() > 0) co_await Clock::sleepFor(answer.takes);
    co_return answer.connectMs;
}

ServerInfo nodeRecord(const QString& name, const QString& host, int port) {
    ServerInfo s;
    s.name = name;
    s.host = host;
    s.port = port;
    // The same port is used both as the connect port and as the server port.
    s.server_port = port;
    return s;
}

class RecordedMessages::Sink : public MessageSink {
public:
    QList<Message> messages;
    void showMessage(const QString& text, const QColor& color) override { messages.push_back({text, color}); }
};

RecordedMessages::RecordedMessages()
    : sink_(new Sink) {
    installMessageSink(sink_);
}

RecordedMessages::~RecordedMessages() {
    // The sink is uninstalled before it is deleted, so no message reaches a freed sink.
    uninstallMessageSink(sink_);
    delete sink_;
}

const QList<RecordedMessages::Message>& RecordedMessages::all() const {
    return sink_->messages;
}

QStringList RecordedMessages::texts() const {
    QStringList texts;
    for (const auto& m : sink_->messages)
        texts << m.text;
    return texts;
}

void RecordedMessages::clear() {
    sink_->messages.clear();
}

} // namespace kivo::test
