#pragma once

// The notices' part of the composition: the lazy page controller, the refresh scheduler's page hook,
// the popup check on resume, and the entry through which the notification page finds its controller.

#include "shell/Router.h"
#include "store/NoticesPageController.h"

#include <QObject>
#include <QPointer>

namespace kivo {

// Registers the lazy NoticesPageController and joins the refresh scheduler's notices hook to it
// (the scheduler finds the controller, which creates it). Call once before the start-up runs.
void installNoticesArea();

// The home page's resume: the newest-notice popup check of the window's popup, started and not
// awaited; nothing without a window.
void startNoticePopupCheck();

// QML: NoticesPages.begin() gives the notification page its controller: the one that exists, else a
// new one registered now and removed with the route on top ("/notification").
class NoticesPages : public QObject {
    Q_OBJECT
public:
    explicit NoticesPages(Router* router, QObject* parent = nullptr)
        : QObject(parent)
        , router_(router) {}

    Q_INVOKABLE QObject* begin() const;

private:
    QPointer<Router> router_;
};

} // namespace kivo
