#pragma once

// The notices' part of the composition: the page controller's entry, the refresh scheduler's page
// refresh and the popup check on resume.

#include "store/NoticesPageController.h"
#include "store/StoreParts.h"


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

} // namespace kivo
