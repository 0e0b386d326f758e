#include "store/NoticesSetup.h"

#include "base/Spawn.h"
#include "data/ControllerRegistry.h"
#include "shell/AppServices.h"
#include "shell/Router.h"
#include "store/NoticePopup.h"

#include <QQmlEngine>

namespace kivo {

NoticesPageController::Targets noticesPageTargets(const StoreParts& parts) {
    return {parts.controllers.notice, parts.controllers.app, &parts.services.openUrl,
            &parts.services.translations, &parts.home};
}

void installNoticesArea(const StoreParts& parts) {
    registry().lazyPut<NoticesPageController>(
        [parts] { return new NoticesPageController(noticesPageTargets(parts)); });
}

QCoro::Task<> refreshNoticesArea(bool bypassCache) {
    QPointer<NoticesPageController> page = registry().find<NoticesPageController>();
    if (page) co_await page->refreshNoticesPage(bypassCache, false);
}

void startNoticePopupCheck() {
    if (auto* popup = registry().find<NoticePopup>())
        spawn(popup->maybeShowNoticePopup(), QStringLiteral("maybeShowNoticePopup"));
}

} // namespace kivo
