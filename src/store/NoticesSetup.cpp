#include "store/NoticesSetup.h"

#include "base/Spawn.h"
#include "data/ControllerRegistry.h"
#include "data/RefreshScheduler.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"
#include "store/NoticePopup.h"

#include <QQmlEngine>

namespace kivo {

void installNoticesArea() {
    registry().lazyPut<NoticesPageController>(
        [] { return new NoticesPageController(NoticesPageController::Targets::fromRegistry()); });
    addStartupJoin([] {
        auto* scheduler = registry().find<RefreshScheduler>();
        if (!scheduler || scheduler->hooks().refreshNoticesPage) return;
        scheduler->hooks().refreshNoticesPage = [](bool bypassCache) -> QCoro::Task<> {
            QPointer<NoticesPageController> page = registry().find<NoticesPageController>();
            if (page) co_await page->refreshNoticesPage(bypassCache, false);
        };
    });
}

void startNoticePopupCheck() {
    if (auto* popup = registry().find<NoticePopup>())
        spawn(popup->maybeShowNoticePopup(), QStringLiteral("maybeShowNoticePopup"));
}

QObject* NoticesPages::begin() const {
    auto* controller = registry().findExisting<NoticesPageController>();
    if (!controller) {
        controller =
            registry().put(new NoticesPageController(NoticesPageController::Targets::fromRegistry()));
        if (router_) router_->bindController(QStringLiteral("NoticesPageController"));
    }
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace kivo
