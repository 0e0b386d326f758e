/*
 * Holds the process-wide home and connection flags as notifying properties. Every setter except
 * setPromotionConfig hands its field and its own change signal to setIfChanged. reset() writes
 * back the same defaults the header's member initialisers give, except lastRefreshMs, which
 * returns to the value passed at construction. startDisconnect only emits disconnectRequested, so
 * any effect depends on whoever is connected to that signal.
 */
#include "data/HomeFlags.h"

#include "base/SetIfChanged.h"
#include "data/JsonVariant.h"

namespace kivo {

// The construction value is stored twice: initialLastRefreshMs_ stays fixed so reset() can restore
// it, and lastRefreshMs_ is the live copy. For example, building with 5000, setting 9000 and then
// calling reset() leaves 5000.
HomeFlags::HomeFlags(qint64 lastRefreshMs, QObject* parent)
    : Controller(parent)
    , initialLastRefreshMs_(lastRefreshMs)
    , lastRefreshMs_(lastRefreshMs) {}

void HomeFlags::setIsRefreshing(bool v) {
    setIfChanged(this, isRefreshing_, v, &HomeFlags::isRefreshingChanged);
}
void HomeFlags::setIsPlanActive(bool v) {
    setIfChanged(this, isPlanActive_, v, &HomeFlags::isPlanActiveChanged);
}
void HomeFlags::setHasTrafficLeft(bool v) {
    setIfChanged(this, hasTrafficLeft_, v, &HomeFlags::hasTrafficLeftChanged);
}
void HomeFlags::setIsOrdering(bool v) {
    setIfChanged(this, isOrdering_, v, &HomeFlags::isOrderingChanged);
}
void HomeFlags::setIsSwitching(bool v) {
    setIfChanged(this, isSwitching_, v, &HomeFlags::isSwitchingChanged);
}
void HomeFlags::setIsCheckingServers(bool v) {
    setIfChanged(this, isCheckingServers_, v, &HomeFlags::isCheckingServersChanged);
}
void HomeFlags::setIsStarting(bool v) {
    setIfChanged(this, isStarting_, v, &HomeFlags::isStartingChanged);
}
void HomeFlags::setSwitchingOn(bool v) {
    setIfChanged(this, switchingOn_, v, &HomeFlags::switchingOnChanged);
}
void HomeFlags::setIsDataLoading(bool v) {
    setIfChanged(this, isDataLoading_, v, &HomeFlags::isDataLoadingChanged);
}
void HomeFlags::setResetSheetOpen(bool v) {
    setIfChanged(this, resetSheetOpen_, v, &HomeFlags::resetSheetOpenChanged);
}
void HomeFlags::setLastRefreshMs(qint64 v) {
    setIfChanged(this, lastRefreshMs_, v, &HomeFlags::lastRefreshMsChanged);
}
void HomeFlags::setPromotionHidden(bool v) {
    setIfChanged(this, promotionHidden_, v, &HomeFlags::promotionHiddenChanged);
}
void HomeFlags::setProxyWatchBusy(bool v) {
    setIfChanged(this, proxyWatchBusy_, v, &HomeFlags::proxyWatchBusyChanged);
}
void HomeFlags::setProxyWatchPaused(bool v) {
    setIfChanged(this, proxyWatchPaused_, v, &HomeFlags::proxyWatchPausedChanged);
}
void HomeFlags::setNoticeIndex(int v) {
    setIfChanged(this, noticeIndex_, v, &HomeFlags::noticeIndexChanged);
}
void HomeFlags::setInviteLoading(bool v) {
    setIfChanged(this, inviteLoading_, v, &HomeFlags::inviteLoadingChanged);
}
void HomeFlags::setPaymentPending(bool v) {
    setIfChanged(this, paymentPending_, v, &HomeFlags::paymentPendingChanged);
}
// Anything that is not an object (null, an array, a string) becomes an empty object first, so
// promotionConfig_ is always an object. Because the comparison runs after that step, passing null
// while the config is already empty emits nothing.
void HomeFlags::setPromotionConfig(Json config) {
    if (!config.is_object()) config = Json::object();
    if (config == promotionConfig_) return;
    promotionConfig_ = std::move(config);
    emit promotionConfigChanged();
}
// The map is built anew on every read, and QVariantMap orders its keys by name, not by the JSON
// member order.
QVariantMap HomeFlags::promotionConfigValue() const {
    return jsonToVariantMap(promotionConfig_);
}

// Only emits; nothing here waits for the disconnect or learns whether it started.
void HomeFlags::startDisconnect(const QString& why) {
    emit disconnectRequested(why);
}

// Every setter runs while a ResetScope on this object is alive. Each flag has its own setter call,
// so a flag that already holds its default goes through setIfChanged with an unchanged value.
void HomeFlags::reset() {
    ResetScope scope(this);
    setIsRefreshing(true);
    setIsPlanActive(true);
    setHasTrafficLeft(true);
    setIsOrdering(false);
    setIsSwitching(false);
    setIsCheckingServers(false);
    setIsStarting(false);
    setSwitchingOn(true);
    setIsDataLoading(true);
    setResetSheetOpen(false);
    setLastRefreshMs(initialLastRefreshMs_);
    setPromotionHidden(true);
    setProxyWatchBusy(false);
    setProxyWatchPaused(false);
    setNoticeIndex(0);
    setInviteLoading(false);
    setPaymentPending(false);
    // An empty object is passed rather than null, although setPromotionConfig would turn null into
    // one anyway.
    setPromotionConfig(Json::object());
}

} // namespace kivo
