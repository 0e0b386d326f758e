// The profile tab's controller and the invitations against the dev backend (a real process) and a
// fresh preference store per case: the manual refresh's throttle, the banned account, the
// web-panel shortcuts with their host rule, the money texts, the support chat's address, the
// invitation code and the share sheet. The banned and traffic checks disconnect a real connection
// over the stand-in core and end in the real sign-out.

#include "ConnectionWorld.h"
#include "shell/Invitations.h"
#include "account/ProfilePageController.h"
#include "account/ProfileTexts.h"
#include "account/SessionService.h"
#include "base/Clock.h"
#include "base/ShellServices.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "platform/Clipboard.h"
#include "platform/Share.h"
#include "shell/Router.h"
#include "support/LoadersBackend.h"
#include "support/TestEnv.h"
#include "support/TestNavigator.h"

#include <QColor>
#include <QTest>
#include <limits>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {
QString key(const char* name) {
    return QString::fromLatin1(name);
}

const char* kQuickLogin = "/api/v1/passport/auth/getQuickLoginUrl";
const char* kInviteFetch = "/api/v1/user/invite/fetch";
const char* kInviteSave = "/api/v1/user/invite/save";
const char* kShareData = "/api/v1/share/data";
} // namespace

class TestProfile : public QObject {
    Q_OBJECT
    LoadersBackend world_;
    DevBackend* backend_ = nullptr;
    ApiClient* client_ = nullptr;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<UserController> user_;
    std::unique_ptr<SubscribeController> subscribe_;
    MemoryClipboard* clipboard_ = nullptr;
    RecordingShare* share_ = nullptr;
    // The app-wide flags the page is built with (none unless a test makes them).
    QPointer<HomeFlags> homeFlags_;
    // The connection over the app-wide flags, and the sign-out with its router.
    HomeFlags flags_;
    ConnectionWorld conn_;
    Router router_;
    TestNavigator navigator_{router_};
    std::unique_ptr<SessionService> session_;

    QStringList routes() { return world_.routes(); }

    ProfileLinks links() {
        return {QStringLiteral("https://www.s.org"), QStringLiteral("https://x.test/kivo"),
                QStringLiteral("https://chat.test/chat/embed/"), QStringLiteral("W1")};
    }

    std::unique_ptr<ProfilePageController> page() {
        return std::make_unique<ProfilePageController>(
            ProfilePageController::Targets{user_.get(), app_.get(), subscribe_.get(), nullptr, links(),
                                           nullptr, homeFlags_, *client_},
            *session_, conn_.connection());
    }

    std::unique_ptr<Invitations> invitations() {
        return std::make_unique<Invitations>(Invitations::Targets{user_.get(), nullptr, nullptr, nullptr});
    }

    void scriptUser(const Json& info) {
        backend_->script({{"path", "/api/v1/user/info"}, {"body", {{"data", info}}}});
    }

    Json shareData() {
        return {{"scripts_title_en", {"T-en"}},
                {"scripts_en", {"Join {latest_download_page} with {invite_code}, yes {invite_code}"}},
                {"scripts_title_zh", {"T-zh"}},
                {"scripts_zh", {"加入 {invite_code}"}},
                {"latest_download_page", "https://dl.test/p"}};
    }

    // The connected client at the clock's usual scale for tests.
    void connectAtTestSpeed() {
        Clock::setTimeScale(0.01);
        QVERIFY(conn_.connect());
    }

private slots:
    void initTestCase() {
        QVERIFY(world_.start());
        backend_ = world_.backend.get();
        client_ = world_.client.get();
        conn_.initTestCase();
    }

    void init() {
        data_ = std::make_unique<TestDataDir>();
        app_ = std::make_unique<AppController>(client_);
        user_ = std::make_unique<UserController>(client_);
        subscribe_ = std::make_unique<SubscribeController>(client_);
        auto clipboard = std::make_unique<MemoryClipboard>();
        clipboard_ = clipboard.get();
        Clipboard::install(std::move(clipboard));
        auto share = std::make_unique<RecordingShare>();
        share_ = share.get();
        Share::install(std::move(share));
        runTask(signInLoadersUser);
        backend_->reset();
        flags_.reset();
        conn_.init(*data_, {&flags_, app_.get(), nullptr, nullptr, user_.get(), subscribe_.get()});
        session_ = std::make_unique<SessionService>(SessionService::Targets{
            {app_.get(), user_.get(), subscribe_.get(), nullptr, nullptr, nullptr, nullptr},
            flags_,
            conn_.connection(),
            router_});
    }

    void cleanup() {
        flags_.disconnect(this);
        app_->disconnect(this);
        router_.disconnect(this);
        session_.reset();
        conn_.cleanup();
        homeFlags_ = nullptr;
        Clock::setTimeScale(1.0);
        Clock::setNowOffsetMs(0);
        Clipboard::install(nullptr);
        Share::install(nullptr);
        subscribe_.reset();
        user_.reset();
        app_.reset();
        data_.reset();
    }

    void cleanupTestCase() { world_ = {}; }

    // The first manual refresh fetches and says so in green; 59 s later a red refusal and no
    // request; 60 s later it fetches again. MY_REFRESH_TIME is written each time it runs.
    void manualRefreshThrottle() {
        MessageLog messages;
        auto p = page();
        const QStringList fetch{QStringLiteral("/api/v1/user/info"),
                                QStringLiteral("/api/v1/user/comm/config")};
        runTask([&]() -> QCoro::Task<> { co_await p->manualRefreshProfile(); });
        QCOMPARE(routes(), fetch);
        QCOMPARE(messages.keys(), QStringList{QStringLiteral("refresh_success")});
        QVERIFY(messages.shown.last().green);
        QVERIFY(!p->isLoading());
        QTRY_VERIFY(prefInt(key(pref::MY_REFRESH_TIME)).has_value());

        backend_->reset();
        Clock::setNowOffsetMs(59'000);
        runTask([&]() -> QCoro::Task<> { co_await p->manualRefreshProfile(); });
        QCOMPARE(routes(), QStringList());
        QCOMPARE(messages.shown.last().key, QStringLiteral("refresh_too_frequently"));
        QVERIFY(!messages.shown.last().green);

        Clock::setNowOffsetMs(60'200);
        runTask([&]() -> QCoro::Task<> { co_await p->manualRefreshProfile(); });
        QCOMPARE(routes(), fetch);
        QCOMPARE(messages.shown.last().key, QStringLiteral("refresh_success"));
    }

    // Kept as it stands: loads that failed still say "refresh_success".
    void manualRefreshAfterFailedLoads() {
        MessageLog messages;
        backend_->script({{"path", "/api/v1/user/info"}, {"status", 500}, {"body", {{"message", "x"}}}});
        auto p = page();
        runTask([&]() -> QCoro::Task<> { co_await p->manualRefreshProfile(); });
        QCOMPARE(messages.keys(), QStringList{QStringLiteral("refresh_success")});
        QVERIFY(!p->isLoading());
    }

    // A banned account while connected: the disconnect completes first, then the sign-out starts
    // with "login_expired" for the start page. Banned 0 does nothing.
    void bannedSignsOut_data() {
        QTest::addColumn<int>("banned");
        QTest::newRow("banned") << 1;
        QTest::newRow("not banned") << 0;
    }
    void bannedSignsOut() {
        QFETCH(int, banned);
        Json info = {{"email", "l@kivo.test"},  {"transfer_enable", 100}, {"banned", banned},
                     {"remind_expire", 0},      {"remind_traffic", 0},    {"balance", 0},
                     {"commission_balance", 0}, {"plan_id", 7},           {"uuid", "u"},
                     {"avatar_url", ""}};
        scriptUser(info);
        connectAtTestSpeed();
        QStringList steps;
        // The disconnect's start and end, and the sign-out's start page with its arguments.
        connect(&flags_, &HomeFlags::isSwitchingChanged, this, [&] {
            if (flags_.isSwitching() && app_->connected()) steps << QStringLiteral("disconnect started");
        });
        connect(app_.get(), &AppController::connectedChanged, this, [&] {
            if (!app_->connected()) steps << QStringLiteral("disconnected");
        });
        connect(&router_, &Router::routeEvent, this, [&](Router::Event, const QString& current) {
            if (current == QLatin1String("/"))
                steps << QStringLiteral("signOut ") +
                             router_.arguments().value(QStringLiteral("snackText")).toString();
        });
        homeFlags_ = &flags_;
        auto p = page();
        runTask([&]() -> QCoro::Task<> { co_await p->refreshProfile(true); });
        if (banned) {
            // The sign-out's end, however long a loaded machine takes to get there.
            const int guard = int(hangGuard(std::chrono::seconds(60)).count());
            QVERIFY(QTest::qWaitFor([&] { return steps.size() >= 3; }, guard));
            QTRY_COMPARE(steps.size(), 3);
            QCOMPARE(steps, (QStringList{QStringLiteral("disconnect started"), QStringLiteral("disconnected"),
                                         QStringLiteral("signOut login_expired")}));
        } else {
            QTest::qWait(50);
            QCOMPARE(steps, QStringList());
        }
        QVERIFY(!app_->connected() || banned == 0);
    }

    // Traffic: left above 0 keeps the home's flag; exactly 0 clears it, and while connected the
    // disconnect is started (not awaited) with a red "run_out_of_data".
    void trafficCheck_data() {
        QTest::addColumn<int>("allowance");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("left");
        QTest::newRow("left") << 100 << true << true;
        QTest::newRow("used up, connected") << 0 << true << false;
        QTest::newRow("used up, disconnected") << 0 << false << false;
    }
    void trafficCheck() {
        QFETCH(int, allowance);
        QFETCH(bool, connected);
        QFETCH(bool, left);
        scriptUser({{"email", "l@kivo.test"},
                    {"transfer_enable", allowance},
                    {"banned", 0},
                    {"remind_expire", 0},
                    {"remind_traffic", 0},
                    {"balance", 0},
                    {"commission_balance", 0},
                    {"plan_id", 7},
                    {"uuid", "u"},
                    {"avatar_url", ""}});
        auto* home = &flags_;
        homeFlags_ = home;
        home->setHasTrafficLeft(!left);
        if (connected) connectAtTestSpeed();
        int disconnects = 0;
        // A switch that starts while connected is a disconnect.
        connect(&flags_, &HomeFlags::isSwitchingChanged, this, [&] {
            if (flags_.isSwitching() && app_->connected()) ++disconnects;
        });
        MessageLog messages;
        auto p = page();
        runTask([&]() -> QCoro::Task<> { co_await p->refreshProfile(true); });
        QCOMPARE(home->hasTrafficLeft(), left);
        const bool stops = !left && connected;
        QCOMPARE(disconnects, stops ? 1 : 0);
        QCOMPARE(messages.keys(), stops ? QStringList{QStringLiteral("run_out_of_data")} : QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(!home->isSwitching(), int(hangGuard(std::chrono::seconds(60)).count()));
        QCOMPARE(app_->connected(), connected && !stops);
    }

    // The host rule: every occurrence of the link's host moves to "user." + the site's host; a
    // site without a host takes the configured one; a link without a host gives none.
    void hostRule_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("expected");
        const QString link = QStringLiteral("https://api.b.net/#/login?verify=T&x=api.b.net");
        QTest::newRow("download page") << link << "https://www.s.org/dl"
                                       << "https://user.www.s.org/#/login?verify=T&x=user.www.s.org";
        QTest::newRow("site without host") << link << "not a site"
                                           << "https://user.conf.test/#/login?verify=T&x=user.conf.test";
        QTest::newRow("empty site") << link << ""
                                    << "https://user.conf.test/#/login?verify=T&x=user.conf.test";
        QTest::newRow("link without host") << "verify=T"
                                           << "https://www.s.org" << QString();
        // The parsed host is lower case; the link's own text may not be.
        QTest::newRow("capital letters") << "https://API.B.net/#/login?verify=T&x=api.b.NET"
                                         << "https://www.s.org"
                                         << "https://user.www.s.org/#/login?verify=T&x=user.www.s.org";
    }
    void hostRule() {
        QFETCH(QString, link);
        QFETCH(QString, site);
        QFETCH(QString, expected);
        QCOMPARE(panelLinkOnSiteHost(link, site, QStringLiteral("https://conf.test")).value_or(QString()),
                 expected);
    }

    // Through the backend: the link is asked for with its redirect, moved and kept; a 500 gives
    // none and the row's "load_failed".
    void quickLogin() {
        backend_->script({{"path", kQuickLogin},
                          {"times", 1},
                          {"body", {{"data", "https://api.b.net/#/login?verify=T&x=api.b.net"}}}});
        std::optional<QString> link;
        runTask([&]() -> QCoro::Task<> {
            link = co_await resolveQuickLoginUrl(
                *user_, QStringLiteral("/order"),
                []() -> QCoro::Task<QString> { co_return QStringLiteral("https://www.s.org/dl"); },
                QStringLiteral("https://conf.test"));
        });
        QCOMPARE(link.value_or(QString()),
                 QStringLiteral("https://user.www.s.org/#/login?verify=T&x=user.www.s.org"));
        QCOMPARE(user_->lastQuickLoginUrl(), link);
        const Json log = backend_->requestLog();
        QCOMPARE(QString::fromStdString(log.back()["call"]["query"].value("redirect", "")),
                 QStringLiteral("/order"));

        MessageLog messages;
        backend_->script({{"path", kQuickLogin}, {"status", 500}, {"body", {{"message", "no"}}}});
        auto p = page();
        runTask([&]() -> QCoro::Task<> { co_await p->openPanelShortcut(QStringLiteral("/profile")); });
        QCOMPARE(messages.keys(), QStringList{QStringLiteral("load_failed")});
        QVERIFY(!messages.shown[0].green);
        QVERIFY(!p->isOpeningProfile());
    }

    // While "my_profile" resolves, a tap on "my_orders" does nothing: one request only.
    void shortcutsOneAtATime() {
        backend_->script(
            {{"path", kQuickLogin}, {"delayMs", 300}, {"body", {{"data", "https://api.b.net/x"}}}});
        auto p = page();
        bool done = false;
        auto first = [&]() -> QCoro::Task<> {
            co_await p->openPanelShortcut(QStringLiteral("/profile"));
            done = true;
        }();
        QVERIFY(p->isOpeningProfile());
        runTask([&]() -> QCoro::Task<> { co_await p->openPanelShortcut(QStringLiteral("/order")); });
        QVERIFY(!p->isOpeningOrders());
        QTRY_VERIFY(done);
        QCOMPARE(routes().count(QString::fromLatin1(kQuickLogin)), 1);
        QVERIFY(!p->isOpeningProfile());
    }

    void money_data() {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1234") << qint64(1234) << ""
                              << "¥12.34";
        QTest::newRow("100 keeps .0") << qint64(100) << ""
                                      << "¥1.0";
        QTest::newRow("5") << qint64(5) << ""
                           << "¥0.05";
        QTest::newRow("0") << qint64(0) << ""
                           << "¥0.0";
        QTest::newRow("commission 1000") << qint64(1000) << " "
                                         << "¥10.0 ";
        // No exponent form, and the plans tab's text for the same cents.
        QTest::newRow("10,000,000") << qint64(10'000'000) << ""
                                    << "¥100000.0";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << " "
                                 << "¥92233720368547758.07 ";
    }
    void money() {
        QFETCH(qint64, cents);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QCOMPARE(moneyText(cents, QStringLiteral("¥"), suffix), expected);
    }

    // The page's balances from the user record, up to the largest cents a record holds.
    void balancesOnThePage() {
        UserInfo info;
        info.balance = 10'000'000;
        info.commission_balance = std::numeric_limits<qint64>::max();
        user_->publishUserInfo(info);
        auto p = page();
        QCOMPARE(p->balanceText(), QStringLiteral("money_unit100000.0"));
        QCOMPARE(p->commissionText(), QStringLiteral("money_unit92233720368547758.07 "));
    }

    // Without a user record every account and money text is "--".
    void noUserShowsDashes() {
        auto p = page();
        QCOMPARE(p->emailText(), QStringLiteral("--"));
        QCOMPARE(p->planText(), QStringLiteral("--"));
        QCOMPARE(p->balanceText(), QStringLiteral("--"));
        QCOMPARE(p->commissionText(), QStringLiteral("--"));
    }

    // The chat's address: the plain address as it is, an address with "+", "&" or "#" encoded so
    // it cannot add query items or cut the address; the guest form has no user data.
    void supportChat_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("https://chat.test/chat/embed/?website_id=W1&user_email=");
        QTest::newRow("plain") << "a@b.com" << base + "a@b.com&user_nickname=windows";
        QTest::newRow("plus") << "a+b@x.com" << base + "a%2Bb@x.com&user_nickname=windows";
        QTest::newRow("ampersand and hash")
            << "a&x=1#@x.com" << base + "a%26x%3D1%23@x.com&user_nickname=windows";
    }
    void supportChat() {
        QFETCH(QString, email);
        QFETCH(QString, expected);
        UserInfo info;
        info.email = email;
        user_->publishUserInfo(info);
        QCOMPARE(supportChatAddress(links(), user_.get()), expected);
        QCOMPARE(guestSupportChatAddress(links()),
                 QStringLiteral("https://chat.test/chat/embed/?website_id=W1"));
    }

    // No codes: fetch, share data, create, fetch again, in that order; the code and the rate are
    // kept and a second call asks nothing.
    void inviteCodeCreated() {
        backend_->script({{"path", kShareData}, {"body", {{"data", shareData()}}}});
        auto inv = invitations();
        bool known = false;
        runTask([&]() -> QCoro::Task<> { known = co_await inv->ensureInviteCode(nullptr); });
        QVERIFY(known);
        QCOMPARE(routes(),
                 (QStringList{QString::fromLatin1(kInviteFetch), QString::fromLatin1(kShareData),
                              QString::fromLatin1(kInviteSave), QString::fromLatin1(kInviteFetch)}));
        QVERIFY(user_->inviteCode().has_value());
        QCOMPARE(user_->inviteBonusRate(), std::optional<qint64>(10));
        QCOMPARE(QString::fromStdString(user_->shareData().value("latest_download_page", "")),
                 QStringLiteral("https://dl.test/p"));

        backend_->reset();
        runTask([&]() -> QCoro::Task<> { known = co_await inv->ensureInviteCode(nullptr); });
        QVERIFY(known);
        QCOMPARE(routes(), QStringList());

        inv->showInviteShareSheet();
        QVERIFY(inv->sheetBuilt());
        QVERIFY(inv->script().contains(*user_->inviteCode()));
    }

    // Still no code after the backend was asked to create one: false, and from the dialog a red
    // "get_invite_code_failed" and no sheet. Two calls at once make one run.
    void inviteCodeMissing() {
        backend_->script({{"path", kInviteFetch},
                          {"body", {{"data", {{"codes", Json::array()}, {"stat", Json::array()}}}}}});
        MessageLog messages;
        auto inv = invitations();
        bool a = true, b = true;
        int done = 0;
        auto first = [&]() -> QCoro::Task<> {
            a = co_await inv->ensureInviteCode(nullptr);
            ++done;
        }();
        auto second = [&]() -> QCoro::Task<> {
            b = co_await inv->ensureInviteCode(nullptr);
            ++done;
        }();
        QTRY_COMPARE(done, 2);
        QVERIFY(!a);
        QVERIFY(!b);
        QCOMPARE(routes().count(QString::fromLatin1(kInviteSave)), 1);

        runTask([&]() -> QCoro::Task<> { co_await inv->dialogShare(); });
        QCOMPARE(messages.keys(), QStringList{QStringLiteral("get_invite_code_failed")});
        QVERIFY(!messages.shown[0].green);
        QVERIFY(!inv->sheetBuilt());
    }

    // A malformed invitation answer is a failure, not an account without codes: the backend is
    // not asked to create one, so a press of a share button makes no code.
    void malformedInviteAnswerMakesNoCode_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("rate missing from stat") << R"({"codes":[{"code":"K1"}],"stat":[0,0,0]})";
        QTest::newRow("no stat") << R"({"codes":[{"code":"K1"}]})";
        QTest::newRow("no codes") << R"({"stat":[0,0,0,20]})";
        QTest::newRow("codes a text") << R"({"codes":"K1","stat":[0,0,0,20]})";
        QTest::newRow("first code not a map") << R"({"codes":["K1"],"stat":[0,0,0,20]})";
        QTest::newRow("not a map") << R"([])";
    }
    void malformedInviteAnswerMakesNoCode() {
        QFETCH(QString, answer);
        backend_->script({{"path", kInviteFetch}, {"body", {{"data", Json::parse(answer.toStdString())}}}});
        auto inv = invitations();
        bool known = true;
        runTask([&]() -> QCoro::Task<> { known = co_await inv->ensureInviteCode(nullptr); });
        QVERIFY(!known);
        QCOMPARE(routes().count(QString::fromLatin1(kInviteSave)), 0);
        QCOMPARE(routes().count(QString::fromLatin1(kInviteFetch)), 1);
        QVERIFY(!user_->inviteCode().has_value());
    }

    // The code and the rate are read together: an answer with a code but no whole rate keeps
    // neither.
    void inviteAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("code");
        QTest::newRow("code and rate") << R"({"codes":[{"code":"K1"}],"stat":[0,0,0,20]})"
                                       << "K1";
        QTest::newRow("no rate") << R"({"codes":[{"code":"K1"}],"stat":[0,0]})"
                                 << "";
        QTest::newRow("rate not whole") << R"({"codes":[{"code":"K1"}],"stat":[0,0,0,"20"]})"
                                        << "";
        QTest::newRow("code not text") << R"({"codes":[{"code":5}],"stat":[0,0,0,20]})"
                                       << "";
        QTest::newRow("no codes list") << R"({"stat":[0,0,0,20]})"
                                       << "";
        QTest::newRow("not a map") << "[]"
                                   << "";
    }
    void inviteAnswers() {
        QFETCH(QString, answer);
        QFETCH(QString, code);
        const auto read = readInviteCode(Json::parse(answer.toStdString()));
        QCOMPARE(read ? read->code : QString(), code);
        if (read) QCOMPARE(read->bonusRate, qint64(20));
    }

    // The script in the interface language with both placeholders replaced everywhere; empty or
    // missing lists build nothing; the rate shows as "20%".
    void inviteScript() {
        auto en = buildInviteScript(shareData(), QStringLiteral("en"), QStringLiteral("K1"));
        QVERIFY(en);
        QCOMPARE(en->title, QStringLiteral("T-en"));
        QCOMPARE(en->script, QStringLiteral("Join https://dl.test/p with K1, yes K1"));
        auto zh = buildInviteScript(shareData(), QStringLiteral("zh"), QStringLiteral("K1"));
        QVERIFY(zh);
        QCOMPARE(zh->title, QStringLiteral("T-zh"));
        QCOMPARE(zh->script, QStringLiteral("加入 K1"));
        Json empty = shareData();
        empty["scripts_en"] = Json::array();
        QVERIFY(!buildInviteScript(empty, QStringLiteral("en"), QStringLiteral("K1")));
        QVERIFY(!buildInviteScript(Json::object(), QStringLiteral("en"), QStringLiteral("K1")));
        QCOMPARE(inviteBonusText(QStringLiteral("Earn {invite_bonus_rate} of it"), 20),
                 QStringLiteral("Earn 20% of it"));
    }

    // Copy: the status empties, 200 ms later it is a green "copy_success" with the script on the
    // clipboard; a failing clipboard gives a red "copy_failed" in the sheet and no message. Share
    // hands the script and the title on.
    void copyAndShare() {
        user_->setInviteCode(QStringLiteral("K1"));
        user_->setInviteBonusRate(20);
        user_->setShareData(shareData());
        MessageLog messages;
        auto inv = invitations();
        inv->showInviteShareSheet();
        QVERIFY(inv->sheetBuilt());
        QCOMPARE(inv->bonusText(), QStringLiteral("share_bonus_explain"));

        inv->copyInviteText();
        QCOMPARE(inv->copyStatus(), QString());
        QTRY_COMPARE(inv->copyStatus(), QStringLiteral("copy_success"));
        QCOMPARE(inv->statusColor().rgba(), kMessageGreen);
        QCOMPARE(clipboard_->text(), inv->script());

        clipboard_->failing = true;
        inv->copyInviteText();
        QCOMPARE(inv->copyStatus(), QString());
        QTRY_COMPARE(inv->copyStatus(), QStringLiteral("copy_failed"));
        QCOMPARE(inv->statusColor().rgba(), kMessageRed);
        QVERIFY(messages.shown.isEmpty());

        inv->shareInviteText();
        QCOMPARE(share_->calls.size(), 1);
        QCOMPARE(share_->calls[0].text, inv->script());
        QCOMPARE(share_->calls[0].subject, QStringLiteral("T-en"));
    }
};

QTEST_MAIN(TestProfile)
#include "test_profile.moc"
