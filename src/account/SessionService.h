#pragma once

#include "data/RecordControllers.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <chrono>

namespace kivo {

class Connection;
class HomeFlags;
class Router;

// The sign-out. The composition root makes one for the process, so the flow survives the removal
// of the page controllers dropped on the way. Every trigger (the profile's logout, an HTTP 403
// answer, a banned account) ends here; while `signedOut` is set they do nothing. From its making
// on it answers the request pipeline's requests (an HTTP 403) with their message as "snackText".
class SessionService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResetDelay{1000};

    // What the sign-out disconnects, resets and leaves by: the app-wide controllers (an absent one
    // is skipped), the connection and its flags, the router.
    struct Targets {
        AppControllers controllers;
        HomeFlags& flags;
        Connection& connection;
        Router& router;
    };

    explicit SessionService(Targets targets, QObject* parent = nullptr);

    // Sets `signedOut`, disconnects when connected, clears the store but for the kept keys, resets
    // the app-wide controllers, flags and connection after 1 s (the flows still under way end),
    // has the signed-in page controllers dropped (controllersReset), replaces every route with "/"
    // (`arguments` become its route arguments). A failure on the way is logged and the flow goes
    // on, so the user always reaches "/".
    QCoro::Task<> signOut(QVariantMap arguments = {});
    // signOut, started and not awaited.
    Q_INVOKABLE void startSignOut(const QVariantMap& arguments = {});

    // The sign-out's disconnect, and the installer's: a switch under way ends first, so the toggle
    // never starts a second one (which would flip the state twice); then a connected client is
    // switched off.
    QCoro::Task<> disconnectClient();

signals:
    // The app-wide controllers, flags and connection are reset: the signed-in page controllers go
    // now, the home controller first (its timers and tray listener must not run on while signed
    // out); the next ask makes new ones.
    void controllersReset();

private:
    Targets t_;
    QCoro::Task<> keepOnlyComputerValues();
    void resetAppControllers();
};

} // namespace kivo
