/*
 * Keeps the sign-out state consistent: going signed-out moves the generation that SessionGuard
 * compares, going signed-in clears signingOut, and a sign-out request goes to the installed
 * handler.
 */
#include "data/SessionState.h"

#include "base/Logging.h"

namespace kivo {

void SessionState::setSignedOut(bool value) {
    if (signedOut_ == value) return;
    signedOut_ = value;
    if (value) ++generation_;
    else
        signingOut_ = false;
    emit signedOutChanged(value);
}

bool SessionState::beginSignOut() {
    if (signedOut_) return false;
    signingOut_ = true;
    setSignedOut(true);
    return true;
}

bool SessionState::requestSignOut(const QString& message) {
    if (signedOut_) return false;
    if (!handler_) {
        logWarning(lcData()) << "需要退出登录，但退出流程尚未安装:" << message;
        return false;
    }
    handler_(message);
    return true;
}

SessionState& sessionState() {
    // Never deleted, so it stays usable during static destruction.
    static SessionState* s = new SessionState;
    return *s;
}

} // namespace kivo
