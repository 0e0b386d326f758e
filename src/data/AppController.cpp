/*
 * Implements the app-wide controller's setters, its two one-second timers and its sign-out reset.
 * Each observable setter passes its field and the matching change signal to setIfChanged. The
 * connected counter and the e-mail code countdown each keep a QPointer to a periodic timer from
 * Clock. flipConnectedState drives the connected timer, while the countdown ends itself from its
 * own tick.
 */
#include "data/AppController.h"

#include "base/Clock.h"
#include "base/SetIfChanged.h"
#include "base/Spawn.h"
#include "data/PreferenceStore.h"

#include <chrono>

namespace kivo {

AppController::AppController(ApiClient* client, QObject* parent)
    : Controller(parent)
    , appConfigApi(client) {}

void AppController::setRuleMode(bool v) {
    setIfChanged(this, ruleMode_, v, &AppController::ruleModeChanged);
}
void AppController::setTunMode(bool v) {
    setIfChanged(this, tunMode_, v, &AppController::tunModeChanged);
}
void AppController::setNewVersionAvailable(bool v) {
    setIfChanged(this, newVersionAvailable_, v, &AppController::newVersionAvailableChanged);
}
void AppController::setConnectedSeconds(int v) {
    setIfChanged(this, connectedSeconds_, v, &AppController::connectedSecondsChanged);
}
void AppController::setConnected(bool v) {
    setIfChanged(this, connected_, v, &AppController::connectedChanged);
}
void AppController::setEmailCodeSecondsLeft(int v) {
    setIfChanged(this, emailCodeSecondsLeft_, v, &AppController::emailCodeSecondsLeftChanged);
}
void AppController::setEmailCodeCounting(bool v) {
    setIfChanged(this, emailCodeCounting_, v, &AppController::emailCodeCountingChanged);
}
void AppController::setTourPending(bool v) {
    setIfChanged(this, tourPending_, v, &AppController::tourPendingChanged);
}
void AppController::setSelectedGroupIndex(int v) {
    setIfChanged(this, selectedGroupIndex_, v, &AppController::selectedGroupIndexChanged);
}
void AppController::setSelectedNodeIndex(int v) {
    setIfChanged(this, selectedNodeIndex_, v, &AppController::selectedNodeIndexChanged);
}
void AppController::setUnreadNoticeCount(int v) {
    setIfChanged(this, unreadNoticeCount_, v, &AppController::unreadNoticeCountChanged);
}
void AppController::setSelectedPeriodKey(const QString& v) {
    setIfChanged(this, selectedPeriodKey_, v, &AppController::selectedPeriodKeyChanged);
}
void AppController::setDarkTheme(bool v) {
    setIfChanged(this, darkTheme_, v, &AppController::darkThemeChanged);
}
void AppController::setCustomTranslations(Json map) {
    setIfChanged(this, customTranslations_, map, &AppController::customTranslationsChanged);
}

// The seconds are zeroed before the timer starts or stops, and connected changes last, so a
// listener to connectedChanged already sees a count of zero.
bool AppController::flipConnectedState() {
    const bool now = !connected_;
    setConnectedSeconds(0);
    if (now)
        startConnectedTimer();
    else
        stopConnectedTimer();
    setConnected(now);
    return now;
}

void AppController::startConnectedTimer() {
    using namespace std::chrono_literals;
    // A held timer is handed to deleteLater before it is replaced, so repeated starts do not pile
    // up timers.
    if (connectedTimer_) connectedTimer_->deleteLater();
    // Each tick adds one to the current count; for example, after 90 ticks connectedSeconds is 90.
    connectedTimer_ = Clock::periodic(1s, this, [this] { setConnectedSeconds(connectedSeconds_ + 1); });
    connectStartMs_ = Clock::nowMs();
    // The start stamp is also stored in the background, without waiting for the preference store.
    spawn(setPreference(pref::CONNECT_TIMESTAMP, connectStartMs_), QStringLiteral("CONNECT_TIMESTAMP"));
}

void AppController::stopConnectedTimer() {
    if (connectedTimer_) {
        connectedTimer_->stop();
        connectedTimer_->deleteLater();
    }
    // The pointer is cleared even when the timer was already gone.
    connectedTimer_ = nullptr;
    setConnectedSeconds(0);
    spawn(removePreference(pref::CONNECT_TIMESTAMP), QStringLiteral("CONNECT_TIMESTAMP"));
}

void AppController::startEmailCodeCountdown() {
    using namespace std::chrono_literals;
    // Resetting first drops any previous timer and sets 60 seconds left, so the first tick shows
    // 59. The reset also sets counting to false, so the caller must set emailCodeCounting after
    // this call, not before.
    resetEmailCodeCountdown();
    emailCodeTimer_ = Clock::periodic(1s, this, [this] { onEmailCodeCountdownTick(); });
}

// Starting from 60, the 60th tick reaches 0, and the reset then puts back 60 with no timer.
void AppController::onEmailCodeCountdownTick() {
    setEmailCodeSecondsLeft(emailCodeSecondsLeft_ - 1);
    // The countdown keeps running while seconds remain above zero.
    if (emailCodeSecondsLeft_ > 0) return;
    setEmailCodeCounting(false);
    resetEmailCodeCountdown();
}

void AppController::resetEmailCodeCountdown() {
    setEmailCodeCounting(false);
    if (emailCodeTimer_) {
        emailCodeTimer_->stop();
        // A tick may be what ends it: the timer goes once that call has returned.
        emailCodeTimer_->deleteLater();
    }
    emailCodeTimer_ = nullptr;
    setEmailCodeSecondsLeft(60);
}

void AppController::resetAppController() {
    ResetScope scope(this);
    setRuleMode(false);
    setTunMode(true);
    setNewVersionAvailable(false);
    setConnectedSeconds(0);
    setConnected(false);
    setEmailCodeSecondsLeft(60);
    setEmailCodeCounting(false);
    setTourPending(true);
    setSelectedGroupIndex(0);
    setSelectedNodeIndex(0);
    setUnreadNoticeCount(0);
    // Here the timers are only stopped and the pointers cleared; the stored CONNECT_TIMESTAMP is
    // left untouched.
    if (connectedTimer_) connectedTimer_->stop();
    if (emailCodeTimer_) emailCodeTimer_->stop();
    connectedTimer_ = nullptr;
    emailCodeTimer_ = nullptr;
    connectStartMs_ = 0;
    selectedPlan_.reset();
    checkedCoupon_.reset();
    currentTradeNo_.reset();
    // The order being bought is forgotten entirely: plan, coupon, trade number and period.
    setSelectedPeriodKey(QString());
}

} // namespace kivo
