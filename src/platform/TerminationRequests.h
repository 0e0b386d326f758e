#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace kivo {

// Requests from outside to end the program, each arriving on the UI loop as requested(), so that
// it can take the program's own quit path: SIGINT (Ctrl+C) and SIGTERM here; on Windows the end
// of the user's session (WM_ENDSESSION) and a console's close, Ctrl+C or Ctrl+Break.
//
// One at a time in a process: it takes the signals over while it exists and gives them back when
// it ends. After the first request a second signal ends the process at once, as it would without
// this object, so a quit that hangs can still be broken off.
class TerminationRequests : public QObject {
    Q_OBJECT
public:
    explicit TerminationRequests(QObject* parent = nullptr);
    ~TerminationRequests() override;

    // Whether the requests are taken here (false when another instance has them, or the system
    // refused).
    bool listening() const { return listening_; }

    // Where Windows ends the process as soon as its request has been answered (the session's end,
    // a console's close), the answer waits until this is called or a few seconds have passed. The
    // quit path calls it when its work is done.
    void quitFinished();

signals:
    // `reason` names the request for the log ("SIGTERM", "session end", "console close").
    void requested(const QString& reason);

private:
    struct Native;
    std::unique_ptr<Native> native_;
    bool listening_ = false;
    bool requested_ = false;
    void deliver(const QString& reason);
};

} // namespace kivo
