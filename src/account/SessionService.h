#pragma once

#include "data/HomeFlags.h"
#include "engine/Connection.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <chrono>
#include <functional>

namespace kivo {

// The sign-out. It lives for the process (registered once, never removed), so the flow survives
// the removal of the page controllers it deletes on the way. Every trigger (the profile's logout,
// an HTTP 403 answer, a banned account) ends here; while `signedOut` is set they do nothing.
class SessionService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResetDelay{1000};

    // What the home area gives the sign-out; an empty hook is skipped.
    struct Hooks {
        // Disconnects a connected client (toggleConnection of the home controller); awaited.
        std::function<QCoro::Task<>()> disconnect;
    };

    // The app-wide connection and its flags, which the sign-out resets (none: nothing to reset).
    struct Targets {
        QPointer<HomeFlags> flags;
        QPointer<Connection> connection;
    };

    explicit SessionService(Targets targets = {}, QObject* parent = nullptr);

    // Registers the one service and makes the request pipeline's 403 start it with the message
    // "login_expired".
    static SessionService* install(Targets targets = {});

    // Sets `signedOut`, disconnects when connected, clears the store but for the kept keys, resets
    // the app-wide controllers, flags and connection after 1 s (the flows still under way end),
    // removes the signed-in page controllers, replaces every route with "/" (`arguments` become
    // its route arguments); the lazy page controllers' entries stay, so the next session's pages
    // get fresh ones. A failure on the way is logged and the flow
    // goes on, so the user always reaches "/".
    QCoro::Task<> signOut(QVariantMap arguments = {});
    // signOut, started and not awaited.
    Q_INVOKABLE void startSignOut(const QVariantMap& arguments = {});

    Hooks hooks;

private:
    Targets t_;
    QCoro::Task<> keepOnlyComputerValues();
    void resetAppControllers();
    void removePageControllers();
};

} // namespace kivo
