#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kivo::test {

struct LogLine {
    QtMsgType type;
    QString category;
    QString message;
};

// Collects the log lines printed while it lives (one at a time), then hands on to what was there.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages of every line since the capture began, oldest first.
    static QStringList lines();
    QList<LogLine> of(QtMsgType type) const;

private:
    QtMessageHandler previous_ = nullptr;
};

} // namespace kivo::test
