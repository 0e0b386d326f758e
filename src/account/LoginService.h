#pragma once

#include "data/BackendApi.h"
#include "data/Records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace kivo {

// The user record could not be loaded after a good sign-in answer. Whatever the backend said, the
// user sees the sign-in's own failure text.
class UserLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UserController;

// The sign-in's backend work: the account calls and the app-wide user controller.
class LoginService {
public:
    // The calls go through the user controller's client; without one every sign-in fails.
    explicit LoginService(UserController* user = nullptr);

    // Signs in with the query items `email` and `password`, stores `token` and `auth_data` (their
    // writes are started, not awaited, and in the store before the next request is built), then
    // fetches the user record and puts it into UserController. Fails with the sign-in request's
    // error, or UserLoadError.
    QCoro::Task<std::optional<UserInfo>> loginAndLoadUser(QString email, QString password);

    AccountApi accountApi;
    UserController* userController = nullptr;
};

} // namespace kivo
