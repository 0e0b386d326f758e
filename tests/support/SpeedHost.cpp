#include "support/SpeedHost.h"

#include "base/Clock.h"
#include "support/LatencyLab.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTest>

namespace kivo::test {

SpeedHost::SpeedHost(QStringList arguments, bool onNodeSide) {
    const QString program = buildDir() + QStringLiteral("/kivo-speedhost");
    arguments << QStringLiteral("--time-scale") << QString::number(Clock::timeScale(), 'g', 10)
              << QStringLiteral("--log") << dir_.filePath(QStringLiteral("requests.log"))
              << QStringLiteral("--exit-with-stdin");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (onNodeSide)
        LatencyLab::startOnNodeSide(process_, program, arguments);
    else
        process_.start(program, arguments);
    if (!process_.waitForStarted(10000)) {
        qWarning() << "kivo-speedhost did not start:" << process_.errorString();
        return;
    }
    while (!ready_) {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000)) {
                qWarning() << "kivo-speedhost reported no servers";
                return;
            }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line.startsWith(QLatin1String("listening ")))
            listeners_ << line.mid(10);
        else if (line == QLatin1String("ready"))
            ready_ = true;
    }
}

SpeedHost::~SpeedHost() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
}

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

qint64 SpeedHost::bytesSent(const QString& listener) const {
    qint64 total = 0;
    for (const Json& j : log())
        if (j.value("event", "") == "end" && j.value("listener", "") == listener.toStdString())
            total += j.value("sent", qint64(0));
    return total;
}

} // namespace kivo::test
