/*
 * Sends Qt's log output into one process-wide list while a LogCapture lives and restores the
 * earlier handler afterwards. lines() and of() read that shared list.
 */
#include "support/LogCapture.h"

namespace kivo::test {
namespace {
QList<LogLine>& captured() {
    static QList<LogLine> lines;
    return lines;
}

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    captured().append({type, QString::fromLatin1(context.category), message});
}
} // namespace

LogCapture::LogCapture() {
    // Each new capture starts from an empty list.
    captured().clear();
    previous_ = qInstallMessageHandler(&capture);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
}

QStringList LogCapture::lines() {
    QStringList out;
    for (const LogLine& line : captured())
        out << line.message;
    return out;
}

QList<LogLine> LogCapture::of(QtMsgType type) const {
    QList<LogLine> out;
    for (const LogLine& line : captured())
        if (line.type == type) out << line;
    return out;
}

} // namespace kivo::test
