#pragma once

// The notices' part of the composition: the entry through which the notification page finds its
// controller, with the refresh scheduler's refresh of that page.

#include "store/NoticesPageController.h"
#include "store/StoreParts.h"

#include <QObject>
#include <optional>

namespace kivo {

class ControllerRegistry;

// The notification page's controller over the store's parts.
NoticesPageController::Targets noticesPageTargets(const StoreParts& parts);

// QML: NoticesPages.begin() gives the notification page its controller: the one that exists, else a
// new one bound now to the route on top ("/notification"), which removes it. It is held under its
// class name in `pages`, where the route and the sign-out remove it. Made by the composition root
// with the store's parts; a host without them gets none.
class NoticesPages : public QObject {
    Q_OBJECT
public:
    explicit NoticesPages(std::optional<StoreParts> parts, QObject* parent = nullptr)
        : QObject(parent)
        , parts_(std::move(parts)) {}
    NoticesPages(StoreParts parts, ControllerRegistry& pages, QObject* parent = nullptr)
        : QObject(parent)
        , parts_(std::move(parts))
        , pages_(&pages) {}

    Q_INVOKABLE QObject* begin() const;
    // The refresh scheduler's refresh of the notices page (its bypassCache flag, not forced); the
    // controller is made when there is none, as the page would.
    QCoro::Task<> refreshNoticesPage(bool bypassCache) const;

private:
    // The one that exists, else a new one held in `pages`; null without parts.
    NoticesPageController* controller(bool& made) const;

    std::optional<StoreParts> parts_;
    ControllerRegistry* pages_ = nullptr;
};

} // namespace kivo
