// The composition root's joins of the home tab's presses to the areas that serve them, as
// ClientRoot makes them: the header's support button opens the profile area's support chat
// with the signed-in user's address; the start page's contact link opens its guest form; the
// upgrade dialog's "contact us" opens the same chat as the header's button.

#include "account/ProfilePageController.h"
#include "app/ClientRoot.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/RecordControllers.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "platform/UrlLauncher.h"
#include "screens/home/HomeController.h"
#include "shell/AppServices.h"
#include "shell/SplashController.h"
#include "shell/UpgradeController.h"
#include "shell/kit/OpenUrl.h"
#include "shell/kit/SupportChat.h"
#include "support/TestEnv.h"
#include "support/TestServices.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {
InstallSettings chatSettings() {
    InstallSettings settings;
    settings.supportChatUrl = QStringLiteral("https://chat.kivo.test/chat");
    settings.supportChatWebsiteId = QStringLiteral("site-1");
    return settings;
}

// The chat's settings and a signed-in user, registered as the start-up registers them.
struct SignedInUser {
    InstallSettings settings = chatSettings();
    ApiClient client{settings};
    UserController user{&client};
    QString email = QStringLiteral("a+b@kivo.test");
    SignedInUser() {
        registry().putShared<ApiClient>(&client);
        UserInfo info;
        info.email = email;
        user.publishUserInfo(info);
        registry().putShared<UserController>(&user);
    }
    ~SignedInUser() {
        registry().remove<SupportChat>();
        registry().remove<UserController>();
        registry().remove<ApiClient>();
    }
    // The start-up's support chat over the user and the link opener.
    void makeSupportChat(OpenUrl& openUrl) {
        chat = std::make_unique<SupportChat>(settings, openUrl, &user);
        registry().putShared<SupportChat>(chat.get());
    }
    std::unique_ptr<SupportChat> chat;
};

} // namespace

class TestAreaJoins : public QObject {
    Q_OBJECT

    ClientRoot root_;

private slots:

    // The press reaches the profile's support chat, with the user's e-mail in the address, before
    // the profile tab was ever opened.
    void supportChatFromHome() {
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
        SupportChat chat(settings, openUrl, &user);
        registry().putShared<SupportChat>(&chat);
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        RecordingUrlLauncher* launched = launcher.get();
        UrlLauncher::install(std::move(launcher));

        // The home controller holds the chat it was built with, as the root builds it.
        HomeFlags flags;
        NodeService nodes({});
        NodeOptimizer optimizer({}, {});
        Connection connection({&flags, nullptr, nullptr, nullptr, &user, nullptr}, nodes, optimizer,
                              noConnectionPages());
        IdleHomeWork work;
        Invitations invitations({&user, nullptr, nullptr, &flags});
        TrafficResetOrders orders({});
        HomeController home(nullptr, {}, flags, connection, {work, invitations, orders, chat});
        home.openSupportChat();
        QTRY_COMPARE(launched->launched.size(), 1);
        QCOMPARE(launched->launched[0].url.toString(QUrl::FullyEncoded),
                 QUrl(supportChatUrl(settings, info.email)).toString(QUrl::FullyEncoded));
        QVERIFY(launched->launched[0].url.toString().contains(QStringLiteral("user_email=a%2Bb@kivo.test")));

        UrlLauncher::install(nullptr);
        QVERIFY(!registry().findExisting<ProfilePageController>());
        registry().remove<SupportChat>();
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

        const AppControllers none;
        SplashController splash({services.splashDialogs,
                                 services.openUrl,
                                 services.translations,
                                 services.router,
                                 client,
                                 none,
                                 {}});
        splash.openGuestSupportChat();
        QTRY_COMPARE(launched->launched.size(), 1);
        QCOMPARE(launched->launched[0].url.toString(QUrl::FullyEncoded),
                 QUrl(supportChatUrl(settings, std::nullopt)).toString(QUrl::FullyEncoded));

        UrlLauncher::install(nullptr);
        registry().remove<OpenUrl>();
        registry().remove<ApiClient>();
    }
    // A press on the upgrade dialog's "contact us" hands the signed-in user's chat address straight
    // to the launcher in its default mode.
    void contactUsInTheUpgradeDialog() {
        SignedInUser signedIn;
        startServices(signedIn.settings, &root_);
        registry().putShared<OpenUrl>(&services().openUrl);
        signedIn.makeSupportChat(services().openUrl);
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        RecordingUrlLauncher* launched = launcher.get();
        UrlLauncher::install(std::move(launcher));

        {
            QQmlEngine engine;
            prepareTestEngine(engine);
            QQmlComponent component(&engine);
            component.setData(
                "import QtQuick\nimport KivoVPN\nWindow { width: 420; height: 760; visible: true\n"
                "UpgradeDialog {}\n}",
                QUrl());
            std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
            QVERIFY2(window, qPrintable(component.errorString()));
            UpgradeRecord record{{QStringLiteral("version"), QStringLiteral("1.1.0")},
                                 {QStringLiteral("force_upgrade"), QStringLiteral("0")}};
            spawn(services().upgrade.showUpgradeDialog(record, QStringLiteral("1.0.9"), true),
                  QStringLiteral("upgrade dialog"));
            QTRY_VERIFY(services().upgrade.dialogOpen());
            QQuickItem* contact = nullptr;
            QTRY_VERIFY((contact = window->findChild<QQuickItem*>(QStringLiteral("upgradeContactUs"))) &&
                        contact->isVisible() && contact->width() > 0);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            const QPointF centre = contact->mapToScene(QPointF(contact->width() / 2, contact->height() / 2));
            QTRY_VERIFY(window->contentItem()->childAt(centre.x(), centre.y()));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());

            QTRY_COMPARE(launched->launched.size(), 1);
            QCOMPARE(launched->launched[0].url.toString(QUrl::FullyEncoded),
                     QUrl(supportChatUrl(signedIn.settings, signedIn.email)).toString(QUrl::FullyEncoded));
            QVERIFY(launched->launched[0].mode == LaunchMode::PlatformDefault);
            services().upgrade.closeDialog();
            QTest::qWait(0);
        }

        UrlLauncher::install(nullptr);
        registry().remove<OpenUrl>();
        stopServices();
    }
};

QTEST_MAIN(TestAreaJoins)
#include "test_area_joins.moc"
