#pragma once

// The notices' part of the composition: the page controller's entry, the refresh scheduler's page
// refresh, the popup check on resume, and the entry through which the notification page finds its
// controller.

#include "store/NoticesPageController.h"
#include "store/StoreParts.h"

#include <QObject>
#include <optional>

namespace kivo {

// The notification page's controller over the store's parts.
NoticesPageController::Targets noticesPageTargets(const StoreParts& parts);

// Registers the lazy NoticesPageController.
void installNoticesArea(const StoreParts& parts);

// The refresh scheduler's refresh of the notices page (its bypassCache flag, not forced); finding
// the controller creates it.
QCoro::Task<> refreshNoticesArea(bool bypassCache);

// The home page's resume: the newest-notice popup check of the window's popup, started and not
// awaited; nothing without a window.
void startNoticePopupCheck();

// QML: NoticesPages.begin() gives the notification page its controller: the one that exists, else a
// new one registered now and removed with the route on top ("/notification"). Made by the
// composition root with the store's parts; a host without them gets none.
class NoticesPages : public QObject {
    Q_OBJECT
public:
    explicit NoticesPages(std::optional<StoreParts> parts, QObject* parent = nullptr)
        : QObject(parent)
        , parts_(std::move(parts)) {}

    Q_INVOKABLE QObject* begin() const;

private:
    std::optional<StoreParts> parts_;
};

} // namespace kivo
