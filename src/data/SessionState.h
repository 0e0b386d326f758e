#pragma once

#include <QObject>
#include <QString>

#include <functional>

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
    void setSignedOut(bool value);

    // Installed by the account area; until then a request for a sign-out is logged only.
    void setSignOutHandler(SignOutHandler handler) { handler_ = std::move(handler); }
    // Starts the sign-out with `message` (a translation key) unless one already runs or ran:
    // a burst of 403 answers signs out once. True when a sign-out was started.
    bool requestSignOut(const QString& message);

signals:
    void signedOutChanged(bool signedOut);

private:
    bool signedOut_ = true;
    SignOutHandler handler_;
};

SessionState& sessionState();

} // namespace kivo
