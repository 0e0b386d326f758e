/*
 * Signs in, stores the tokens, fetches the user record and hands it to the user controller, in
 * that order.
 */
#include "account/LoginService.h"

#include "data/RecordControllers.h"

namespace kivo {

LoginService::LoginService(UserController* user)
    : accountApi(user ? user->accountApi : AccountApi())
    , userController(user) {}

QCoro::Task<std::optional<UserInfo>> LoginService::loginAndLoadUser(QString email, QString password) {
    const LoginResult result = co_await accountApi.loginAccount(std::move(email), std::move(password));
    storeLoginTokens(result);
    UserInfo info;
    try {
        info = co_await accountApi.fetchUserInfo();
    } catch (const std::exception& e) {
        // Any fetch failure becomes UserLoadError; the tokens stored above are kept.
        throw UserLoadError(e.what());
    }
    co_return storeLoggedInUser(userController, std::move(info));
}

} // namespace kivo
