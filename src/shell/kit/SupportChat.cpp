/*
 * Builds the support chat address and opens it through OpenUrl. supportChatUrl appends the
 * percent-encoded website id and, when an e-mail is given, the e-mail and a fixed nickname.
 * SupportChat::address reads the e-mail from the user controller while both the controller and its
 * user info exist. open hands the address to OpenUrl::open without waiting.
 */
#include "shell/kit/SupportChat.h"

#include "data/InstallSettings.h"
#include "data/RecordControllers.h"
#include "shell/kit/OpenUrl.h"

#include <QUrl>

namespace kivo {

QString supportChatUrl(const InstallSettings& settings, const std::optional<QString>& email) {
    // "@" stays as it is (a plain address reads as typed); "+", "&", "#" and the rest are encoded.
    auto encoded = [](const QString& value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value, "@"));
    };
    QString url =
        settings.supportChatUrl + QStringLiteral("?website_id=") + encoded(settings.supportChatWebsiteId);
    if (email)
        url += QStringLiteral("&user_email=") + encoded(*email) + QStringLiteral("&user_nickname=windows");
    return url;
}

} // namespace kivo

namespace kivo {

SupportChat::SupportChat(const InstallSettings& settings, OpenUrl& openUrl, const UserController* user,
                         QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , openUrl_(openUrl)
    , user_(user) {}

QString SupportChat::address() const {
    const QString email = user_ && user_->userInfo() ? user_->userInfo()->email : QString();
    return supportChatUrl(settings_, email);
}

void SupportChat::open() {
    openUrl_.open(address());
}

} // namespace kivo
