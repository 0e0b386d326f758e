/*
 * Starts the kivo-speedhost process, reads back the address of each server it listens on and pairs
 * it with the rate and latency parsed from its own arguments, then reads the process's JSON-lines
 * log for assertions. LineClock freezes the steady clock and shares one State with every
 * LineNetwork its maker() creates. Each reply from a paced server moves the clock by bytes ÷ rate,
 * and a finished latency.txt request moves it by the server's latency. A LineClock copies the
 * figures of a SpeedHost that is already ready, and its destructor releases the fixed clock.
 */
#include "support/SpeedHost.h"

#include "base/Clock.h"
#include "base/SteadyClockControl.h"
#include "support/LatencyLab.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <cmath>

namespace kivo::test {

namespace {

// The rate and latency of each --speedtest/--file server, in the order given.
QList<SpeedHost::Figures> figuresOf(const QStringList& arguments) {
    QList<SpeedHost::Figures> out;
    // The bound i + 1 < size guarantees that a value follows the flag, and the ++i below consumes
    // that value so it is never read as a flag.
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != QLatin1String("--speedtest") && arguments[i] != QLatin1String("--file")) continue;
        SpeedHost::Figures f;
        const QStringList parts = arguments[++i].split(QLatin1Char(','));
        // The first comma field is skipped and only rate= and latency= are read:
        // "x,rate=2000,latency=30" gives rate 2000 and latencyMs 30, while a missing or unparsable
        // part stays 0, which means unpaced.
        for (const QString& part : parts.mid(1)) {
            if (part.startsWith(QLatin1String("rate="))) f.rate = part.mid(5).toDouble();
            if (part.startsWith(QLatin1String("latency="))) f.latencyMs = part.mid(8).toDouble();
        }
        out << f;
    }
    return out;
}

} // namespace

SpeedHost::SpeedHost(QStringList arguments, bool onNodeSide) {
    const QList<Figures> figures = figuresOf(arguments);
    const QString program = buildDir() + QStringLiteral("/kivo-speedhost");
    // The destructor closes stdin and then waits for the process to end, which pairs with
    // --exit-with-stdin; the time scale keeps 10 significant digits.
    arguments << QStringLiteral("--time-scale") << QString::number(Clock::timeScale(), 'g', 10)
              << QStringLiteral("--log") << dir_.filePath(QStringLiteral("requests.log"))
              << QStringLiteral("--exit-with-stdin");
    // Stderr goes straight to the test's own output, so stdout carries only the lines read below.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (onNodeSide)
        LatencyLab::startOnNodeSide(process_, program, arguments);
    else
        process_.start(program, arguments);
    // On either early return ready_ stays false, so isRunning() reports the failure.
    if (!process_.waitForStarted(10000)) {
        qWarning() << "kivo-speedhost did not start:" << process_.errorString();
        return;
    }
    // The nth "listening" line gets the figures of the nth --speedtest/--file option. When there
    // are fewer options, value() returns zero figures. Lines that are neither form are ignored.
    while (!ready_) {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000)) {
                qWarning() << "kivo-speedhost reported no servers";
                return;
            }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line.startsWith(QLatin1String("listening "))) {
            // mid(10) drops the 10 characters of "listening ".
            figures_.insert(line.mid(10), figures.value(listeners_.size()));
            listeners_ << line.mid(10);
        } else if (line == QLatin1String("ready")) {
            ready_ = true;
        }
    }
}

SpeedHost::~SpeedHost() {
    // Escalates in steps: it closes stdin, then terminates after 5 s, then kills after another 5
    // s.
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
}

// The whole file is re-read on each call. Blank lines and lines that fail to parse (parse runs
// without exceptions) are skipped, so a half-written last line is left out.
QList<SpeedHost::Json> SpeedHost::log() const {
    QList<Json> out;
    QFile file(dir_.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly)) return out;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty()) continue;
        Json j = Json::parse(line.toStdString(), nullptr, false);
        if (j.is_object()) out << std::move(j);
    }
    return out;
}

QList<SpeedHost::Json> SpeedHost::requests(const QString& listener) const {
    QList<Json> out;
    for (const Json& j : log())
        if (j.value("event", "") == "request" && j.value("listener", "") == listener.toStdString()) out << j;
    return out;
}

// Only "end" events count, and an event without "sent" adds 0.
qint64 SpeedHost::bytesSent(const QString& listener) const {
    qint64 total = 0;
    for (const Json& j : log())
        if (j.value("event", "") == "end" && j.value("listener", "") == listener.toStdString())
            total += j.value("sent", qint64(0));
    return total;
}

// Shared through shared_ptr, so reply handlers that outlive the LineClock still hold valid memory.
// Once alive is false, they no longer touch the clock.
struct LineClock::State {
    QHash<QString, SpeedHost::Figures> figures;
    qint64 startMs = 0;
    double lineMs = 0;
    bool alive = true;

    void advance(double ms) {
        // !(ms > 0) also rejects NaN.
        if (!alive || !(ms > 0)) return;
        // lineMs keeps fractions and only the fixed clock is floored, so small steps add up: three
        // steps of 0.4 ms give lineMs 1.2 and move the clock 1 ms.
        lineMs += ms;
        setFixedSteadyMs(startMs + qint64(std::floor(lineMs)));
    }
};

namespace {

class LineNetwork : public QNetworkAccessManager {
public:
    explicit LineNetwork(std::shared_ptr<LineClock::State> state)
        : state_(std::move(state)) {}

protected:
    // Connected before the caller's own handlers: the clock has moved when the caller reads.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        const QUrl url = request.url();
        // Keyed as "host:port", with 80 when the URL names no port. An unknown server gives zero
        // figures, so its replies never move the clock.
        const SpeedHost::Figures f =
            state_->figures.value(url.host() + QLatin1Char(':') + QString::number(url.port(80)));
        if (f.rate > 0)
            connect(reply, &QNetworkReply::readyRead, reply, [state = state_, reply, rate = f.rate] {
                // For example, 50,000 bytes available at a rate of 100,000 bytes per second move
                // the clock 500 ms.
                state->advance(double(reply->bytesAvailable()) * 1000 / rate);
            });
        if (url.path().endsWith(QLatin1String("/latency.txt")))
            connect(reply, &QNetworkReply::finished, reply,
                    [state = state_, latency = f.latencyMs] { state->advance(latency); });
        return reply;
    }

private:
    std::shared_ptr<LineClock::State> state_;
};

} // namespace

LineClock::LineClock(const SpeedHost& host)
    : state_(std::make_shared<State>()) {
    for (const QString& l : host.listeners())
        state_->figures.insert(l, host.figures(l));
    // The clock is fixed at its current reading, so it stands still until a reply advances it.
    state_->startMs = Clock::steadyMs();
    setFixedSteadyMs(state_->startMs);
}

LineClock::~LineClock() {
    // Clearing alive first stops a late reply from fixing the clock again after it has been
    // released.
    state_->alive = false;
    setFixedSteadyMs(std::nullopt);
}

NetworkMaker LineClock::maker() const {
    // Every manager made shares this one State, so all of them advance the same line.
    return [state = state_]() -> QNetworkAccessManager* { return new LineNetwork(state); };
}

double LineClock::elapsedMs() const {
    return state_->lineMs;
}

} // namespace kivo::test
