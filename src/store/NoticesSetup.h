#pragma once

// The notices' part of the composition: the notification page's part of the page factory, with the
// refresh scheduler's refresh of that page.

#include "shell/PageControllers.h"
#include "store/NoticesPageController.h"
#include "store/StoreParts.h"

#include <QObject>
#include <optional>

namespace kivo {

class ControllerRegistry;

// The notification page's controller over the store's parts.
NoticesPageController::Targets noticesPageTargets(const StoreParts& parts);

// The notification page's part of the page factory: the controller that exists, else a
// new one bound now to the route on top ("/notification"), which removes it. It is held under its
// class name in `pages`, where the route and the sign-out remove it. Made by the composition root
// with the store's parts; a host without them gets none.
class NoticesPages : public PageControllers {
    Q_OBJECT
public:
    explicit NoticesPages(std::optional<StoreParts> parts, QObject* parent = nullptr)
        : PageControllers(parent)
        , parts_(std::move(parts)) {}
    NoticesPages(StoreParts parts, ControllerRegistry& pages, QObject* parent = nullptr)
        : PageControllers(parent)
        , parts_(std::move(parts))
        , pages_(&pages) {}

    // "/notification": begin().
    QObject* forRoute(const QString& route) override;
    QObject* begin() const;
    QObject* forTab(int, QObject*) override { return nullptr; }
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
