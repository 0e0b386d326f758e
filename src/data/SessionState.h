#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

namespace kivo {

// The app-wide `signedOut` flag: true from process start until the home controller starts after a
// sign-in, and again from the sign-out on. The sign-out itself is a flow of the account pages; the
// request pipeline only asks for it through requestSignOut().
class SessionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedOut READ signedOut WRITE setSignedOut NOTIFY signedOutChanged)
public:
    using SignOutHandler = std::function<void(const QString& message)>;

    bool signedOut() const { return signedOut_; }
    // Going true (a sign-out starting) also ends the session: generation() moves on.
    void setSignedOut(bool value);

    // Counts the sign-outs. Work for an account remembers it when it starts; a request that left
    // before a sign-out can finish after the store was cleared, and must then keep nothing of its
    // answer.
    quint64 generation() const { return generation_; }

    // The sign-out's own run: begin sets `signedOut` (false when it already was, and then nothing
    // changes); until end, work that starts belongs to no session. The sign-out's disconnect starts
    // a home refresh, and the old account's home timers tick until its controllers are gone: what
    // they fetch must not land in the store the sign-out is clearing.
    bool beginSignOut();
    void endSignOut() { signingOut_ = false; }
    bool signingOut() const { return signingOut_; }

    // Installed by the account area; until then a request for a sign-out is logged only.
    void setSignOutHandler(SignOutHandler handler) { handler_ = std::move(handler); }
    // Starts the sign-out with `message` (a translation key) unless one already runs or ran:
    // a burst of 403 answers signs out once. True when a sign-out was started.
    bool requestSignOut(const QString& message);

signals:
    void signedOutChanged(bool signedOut);

private:
    bool signedOut_ = true;
    bool signingOut_ = false;
    quint64 generation_ = 0;
    SignOutHandler handler_;
};

SessionState& sessionState();

// Thrown by SessionGuard::check once the session it was taken in has ended.
class SessionEndedError : public std::runtime_error {
public:
    SessionEndedError()
        : std::runtime_error("the session ended while the work ran") {}
};

// The session a piece of work began in. check() after every await, before anything is published or
// stored. Work begun while a sign-out runs has no session: it is never current.
class SessionGuard {
public:
    SessionGuard()
        : generation_(sessionState().generation())
        , ownerless_(sessionState().signingOut()) {}
    bool current() const { return !ownerless_ && sessionState().generation() == generation_; }
    void check() const {
        if (!current()) throw SessionEndedError();
    }

private:
    quint64 generation_;
    bool ownerless_;
};

} // namespace kivo
