#pragma once

// The hosted support chat: the configured chat page with the installation's website id, and for a
// signed-in user the e-mail and the platform as the nickname.

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace kivo {

struct InstallSettings;
class OpenUrl;
class UserController;

// The chat page's address. The e-mail goes in as a query value, encoded: it comes from the
// backend and must not be able to add items of its own.
QString supportChatUrl(const InstallSettings& settings, const std::optional<QString>& email);

// The signed-in chat for every page that offers it (the home header, the profile tab, the upgrade
// dialog's "contact us"), with the user's e-mail. Made by the start-up once the app-wide controllers
// exist. (The start page's guest form is supportChatUrl without an e-mail.)
class SupportChat : public QObject {
    Q_OBJECT
public:
    SupportChat(const InstallSettings& settings, OpenUrl& openUrl, const UserController* user,
                QObject* parent = nullptr);

    QString address() const;
    // Through the link opener (started, not awaited).
    Q_INVOKABLE void open();

private:
    const InstallSettings& settings_;
    OpenUrl& openUrl_;
    QPointer<const UserController> user_;
};

} // namespace kivo
