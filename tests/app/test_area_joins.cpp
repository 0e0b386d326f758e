// The composition root's joins of the home tab's presses to the areas that serve them, as the
// client's main makes them: the header's support button opens the profile area's support chat
// with the signed-in user's address; the start page's contact link opens its guest form.

#include "account/ProfilePageController.h"
#include "app/AppAreas.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/RecordControllers.h"
#include "platform/UrlLauncher.h"
#include "screens/home/HomeController.h"
#include "shell/AppServices.h"
#include "shell/SplashController.h"
#include "shell/kit/OpenUrl.h"
#include "shell/kit/SupportChat.h"
#include "support/TestEnv.h"

#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

class TestAreaJoins : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { joinHomeToAreas(); }

    // The press reaches the profile's support chat, with the user's e-mail in the address, before
    // the profile tab was ever opened.
    void supportChatFromHome() {
        QVERIFY(homeHooks().openSupportChat);
        InstallSettings settings;
        settings.supportChatUrl = QStringLiteral("https://chat.kivo.test/chat");
        settings.supportChatWebsiteId = QStringLiteral("site-1");
        ApiClient client(settings);
        registry().putShared<ApiClient>(&client);
        UserController user(&client);
        UserInfo info;
        info.email = QStringLiteral("a+b@kivo.test");
        user.publishUserInfo(info);
        registry().putShared<UserController>(&user);
        OpenUrl openUrl;
        registry().putShared<OpenUrl>(&openUrl);
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        RecordingUrlLauncher* launched = launcher.get();
        UrlLauncher::install(std::move(launcher));

        homeHooks().openSupportChat();
        QTRY_COMPARE(launched->launched.size(), 1);
        QCOMPARE(launched->launched[0].url.toString(QUrl::FullyEncoded),
                 QUrl(supportChatUrl(settings, info.email)).toString(QUrl::FullyEncoded));
        QVERIFY(launched->launched[0].url.toString().contains(QStringLiteral("user_email=a%2Bb@kivo.test")));

        UrlLauncher::install(nullptr);
        QVERIFY(!registry().findExisting<ProfilePageController>());
        registry().remove<OpenUrl>();
        registry().remove<UserController>();
        registry().remove<ApiClient>();
    }

    // The start page's "contact us" opens the guest form of the chat: no e-mail in the address.
    void guestSupportChatFromTheStartPage() {
        InstallSettings settings;
        settings.supportChatUrl = QStringLiteral("https://chat.kivo.test/chat");
        settings.supportChatWebsiteId = QStringLiteral("site-1");
        ApiClient client(settings);
        registry().putShared<ApiClient>(&client);
        AppServices services{settings};
        registry().putShared<OpenUrl>(&services.openUrl);
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        RecordingUrlLauncher* launched = launcher.get();
        UrlLauncher::install(std::move(launcher));

        SplashController splash(
            {services.splashDialogs, services.openUrl, services.translations, services.router, client});
        splash.openGuestSupportChat();
        QTRY_COMPARE(launched->launched.size(), 1);
        QCOMPARE(launched->launched[0].url.toString(QUrl::FullyEncoded),
                 QUrl(supportChatUrl(settings, std::nullopt)).toString(QUrl::FullyEncoded));

        UrlLauncher::install(nullptr);
        registry().remove<OpenUrl>();
        registry().remove<ApiClient>();
    }
};

QTEST_MAIN(TestAreaJoins)
#include "test_area_joins.moc"
