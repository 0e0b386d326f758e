// Every backend call against the dev backend and its demo data: the request that reaches the route
// (method, path, query, body) and the result read back; answers of the wrong kind; the helpers.
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/ApiEndpoint.h"
#include "data/BackendApi.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "support/DevBackend.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <httplib.h>
#include <memory>

using namespace kivo;
using namespace std::chrono_literals;
using test::DevBackend;

namespace {
using Call = std::function<QCoro::Task<Json>()>;

// The client the holders are handed, as the start-up hands them the program's one.
ApiClient* g_client = nullptr;

// Signs an address with the email key from the shared client's settings, so expected values match
// what the client itself sends; g_client must be set, which initTestCase does before any _data
// slot runs.
QString signEmail(const QString& email) {
    return signEmailForVerification(email, g_client->settings().secrets.emailSignKey);
}

// Turns a JSON value into text for QCOMPARE: a string as its own characters, anything else as its
// compact dump, so the number 1 reads "1" and null reads "null".
QString str(const Json& j) {
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString::fromStdString(j.dump());
}
std::string s(const QString& q) {
    return q.toStdString();
}
Json parse(const QString& text) {
    return Json::parse(text.toStdString());
}

// Collects the id of each record from its map form, in list order; ten servers give [1,...,10].
template <class R> Json ids(const std::vector<R>& list) {
    Json out = Json::array();
    for (const auto& r : list)
        out.push_back(r.toMap()["id"]);
    return out;
}

const QString kPending = QStringLiteral("2024010203040500002"); // demo order, unpaid
// A checkout answer with the backend's own address (its port changes) written as BASE.
Json withBase(Json answer) {
    // Anchored at the start, so only a leading loopback address with any port is replaced, and the
    // checkout rows compare the same whatever port the backend got.
    static const QRegularExpression base(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+"));
    answer["data"] =
        s(QString::fromStdString(answer["data"].get<std::string>()).replace(base, QStringLiteral("BASE")));
    return answer;
}
const QString kPaid = QStringLiteral("2024010203040500001");    // demo order, paid
// Sent only as the subscribeUrl item of a request body; its port is fixed text, not the running
// backend's.
const QString kSubscribeUrl =
    QStringLiteral("http://127.0.0.1:18080/api/v1/client/subscribe?token=sub-demo-0001");
} // namespace

// Lets a Call be stored in QTest data columns, which hold their values as QVariant.
Q_DECLARE_METATYPE(Call)

class TestBackendCalls : public QObject {
    Q_OBJECT
    std::unique_ptr<DevBackend> backend;
    // Recreated in init and dropped in cleanup, so the preferences a case stores never reach the
    // next one.
    std::unique_ptr<test::TestDataDir> dataDir;
    // Loaded once from the build's settings file, then pointed at the dev backend with no test
    // proxy.
    InstallSettings settings;
    std::unique_ptr<ApiClient> client;

    QString emailKey() const { return settings.secrets.emailSignKey; }

    // The last request that reached a route.
    Json lastCall() {
        // Walks the log newest first and skips entries without a "call" item; an empty Json comes
        // back when no entry has one.
        const Json log = backend->requestLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->contains("call")) return *it;
        return Json();
    }

    // Posts a JSON body to one of the backend's control paths over its own plain HTTP connection,
    // bypassing ApiClient, so no sign-in items are added; the request must answer with status 200.
    void control(const std::string& path, const Json& body) {
        httplib::Client client("127.0.0.1", backend->port());
        auto r = client.Post(path.c_str(), body.dump(), "application/json");
        QVERIFY(r && r->status == 200);
    }

private slots:
    // Starts one dev backend fed the demo data for all cases and builds the one client that every
    // row calls through.
    void initTestCase() {
        const QString settingsPath = test::buildDir() + QStringLiteral("/kivovpn-settings.json");
        QVERIFY(loadInstallSettingsFile(settingsPath, settings));
        backend = std::make_unique<DevBackend>(
            settingsPath, test::sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(backend->isRunning());
        settings.apiBaseUrl = backend->url(QStringLiteral("/default/kivoapi"));
        settings.testHttpProxy.clear();
        client = std::make_unique<ApiClient>(settings);
        // The row lambdas capture nothing, so they reach the client through this pointer; it has
        // to be set before any row runs.
        g_client = client.get();
    }

    // Each case starts with the demo sign-in stored, so every call carries the demo user's token,
    // which everyCall then checks on each request.
    void init() {
        dataDir = std::make_unique<test::TestDataDir>();
        test::runTask([]() -> QCoro::Task<> {
            co_await setStringPreference(QString::fromLatin1(pref::token), QStringLiteral("demo-token-0001"));
            co_await setStringPreference(QString::fromLatin1(pref::auth_data),
                                         QStringLiteral("demo-auth-0001"));
        });
    }

    void cleanup() {
        // Scripts of one case must not answer the next; the demo data's changes are kept on purpose
        // (the rows run in order, e.g. the code sent before the password reset).
        backend->reset();
        dataDir.reset();
    }

    // Clears the global pointer before the client it points to is destroyed, then stops the
    // backend last.
    void cleanupTestCase() {
        g_client = nullptr;
        client.reset();
        backend.reset();
    }

    void everyCall_data();
    void everyCall() {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QString, body);
        QFETCH(QString, result);
        Json got;
        // runTask drives the coroutine to completion before any of the checks below.
        test::runTask([&]() -> QCoro::Task<> { got = co_await call(); });
        // The expected text is parsed and dumped again, so its spacing does not matter, only its
        // value.
        QCOMPARE(QString::fromStdString(got.dump()), QString::fromStdString(parse(result).dump()));

        const Json e = lastCall();
        QCOMPARE(str(e["call"]["method"]), method);
        QCOMPARE(str(e["call"]["path"]), path);
        Json q = e["call"]["query"];
        // Every call must carry the stored sign-in token as a query item, whatever the route.
        QCOMPARE(str(q["token"]), QStringLiteral("demo-token-0001"));
        // The token is dropped after its check and auth_data without one, so both are gone before
        // the query is compared.
        q.erase("token");
        q.erase("auth_data");
        // An empty query cell skips this check; the coupon row of createOrder relies on that,
        // because its last request is a detail read whose trade number is not known in advance.
        if (!query.isEmpty()) QCOMPARE(str(q), QString::fromStdString(parse(query).dump()));
        // A request without a body logs its body as null, which matches a "null" cell after
        // parsing.
        QCOMPARE(str(e["call"]["body"]), QString::fromStdString(parse(body).dump()));
        if (body == "null") {
            QCOMPARE(str(e["body"]), QString()); // nothing on the wire, not even "null"
        }
    }

    void answersOfTheWrongKind_data();
    void answersOfTheWrongKind() {
        QFETCH(QString, path);
        QFETCH(QString, answer);
        QFETCH(Call, call);
        QFETCH(QString, result);
        // Scripts the backend to answer this path with the given body instead of reading the demo
        // data; cleanup's reset drops the script again.
        backend->script({{"path", s(path)}, {"body", parse(answer)}});
        Json got;
        std::optional<ApiError> error;
        // Only ApiError is caught; any other exception is left to propagate.
        test::runTask([&]() -> QCoro::Task<> {
            try {
                got = co_await call();
            } catch (const ApiError& e) {
                error = e;
            }
        });
        // An empty result cell means the call must fail as invalidAnswer with a message that
        // starts with the route's path, for example a list arriving where the promotion map
        // belongs.
        if (result.isEmpty()) {
            QVERIFY2(error, qPrintable(str(got)));
            QCOMPARE(error->kind(), ApiErrorKind::invalidAnswer);
            QVERIFY2(error->message().startsWith(path), qPrintable(error->message()));
        } else {
            // Otherwise the call must succeed and give the expected value; if it failed, the
            // QVERIFY2 message shows why.
            QVERIFY2(!error, error ? qPrintable(error->message()) : "");
            QCOMPARE(QString::fromStdString(got.dump()), QString::fromStdString(parse(result).dump()));
        }
    }

    // The backend refuses plan 99; both its status 500 and its own message reach the caller
    // through ApiError as sent.
    void refusalReachesTheCaller() {
        std::optional<ApiError> error;
        test::runTask([&]() -> QCoro::Task<> {
            try {
                co_await AccountApi(g_client).fetchUserPlan(99);
            } catch (const ApiError& e) {
                error = e;
            }
        });
        QVERIFY(error);
        QCOMPARE(error->status(), 500);
        QCOMPARE(error->serverMessage().value_or(QString()), QStringLiteral("该订阅不存在"));
    }

    // A test can move an order on as its payment would.
    void orderStatusFollowsTheBackend() {
        QList<qint64> statuses;
        test::runTask([&]() -> QCoro::Task<> {
            // A new order starts unpaid, with status 0.
            const QString tradeNo = co_await OrderApi(g_client).createOrder("quarter_price", 1);
            statuses << co_await OrderApi(g_client).checkOrderStatus(tradeNo);
            // The control route sets the order's status as a payment would; both the next check
            // and the detail read see it.
            control("/_control/order", Json{{"trade_no", s(tradeNo)}, {"status", 1}});
            statuses << co_await OrderApi(g_client).checkOrderStatus(tradeNo);
            const OrderInfo o = co_await OrderApi(g_client).fetchOrderDetail(tradeNo);
            // A set paid_at counts as 1, so the list is expected as 0, then 1, 1, 1.
            statuses << o.status << (o.paid_at ? 1 : 0);
        });
        QCOMPARE(statuses, (QList<qint64>{0, 1, 1, 1}));
    }

    void emergencyNoticeCanBeSwitchedOn() {
        // Switches the flag through a JSON pointer into the demo data and switches it back before
        // any check, so a failing QVERIFY cannot return with the flag left on for later calls.
        control("/_control/data", Json{{"pointer", "/emergencyNotice/show"}, {"value", true}});
        Json notice;
        test::runTask([&]() -> QCoro::Task<> { notice = co_await AppInfoApi(g_client).fetchEmergencyNotice(); });
        control("/_control/data", Json{{"pointer", "/emergencyNotice/show"}, {"value", false}});
        QVERIFY(notice["show"] == true);
        QVERIFY(notice["content_en"].is_string());
    }

    // Computes the expected signature with the openssl tool: HMAC-SHA256 of the address under the
    // email key, with no trailing newline, since only the address bytes are written.
    void emailSignatureMatchesOpenssl() {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {"dgst", "-sha256", "-hmac", emailKey()});
        QVERIFY(openssl.waitForStarted());
        openssl.write("a@b.c");
        openssl.closeWriteChannel();
        QVERIFY(openssl.waitForFinished());
        QCOMPARE(openssl.exitCode(), 0);
        // "HMAC-SHA2-256(stdin)= <hex>" or "(stdin)= <hex>", by version.
        const QString expected =
            QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section(u' ', -1);
        // 64 hex digits, the length of a SHA-256 digest; any other size means the output line was
        // not read correctly.
        QCOMPARE(expected.size(), 64);
        // The helper's result must equal openssl's lower-case hex.
        QCOMPARE(signEmail(QStringLiteral("a@b.c")), expected);
    }

    // The backend mails a code only for an address signed with the installation's key: a missing
    // signature, another address's and one under another key are refused, and no code is sent.
    void backendRefusesAWrongEmailSignature_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("signature");
        InstallSettings other = settings;
        // Changes the first character to X, or to Y when it already is X, so the other key always
        // differs from the real one.
        other.secrets.emailSignKey.replace(0, 1, other.secrets.emailSignKey.startsWith(u'X') ? u'Y' : u'X');
        // Each row uses an address of its own, so a code mailed in one row is never found by the
        // reset check of another.
        QTest::newRow("none") << "sig1@kivo.test" << QString();
        QTest::newRow("another address") << "sig2@kivo.test" << signEmail(QStringLiteral("other@kivo.test"));
        QTest::newRow("another key") << "sig3@kivo.test"
                                     << signEmailForVerification(QStringLiteral("sig3@kivo.test"),
                                                                 other.secrets.emailSignKey);
        // The right signature in upper-case hex is still refused, so the backend compares the hex
        // exactly, case included.
        QTest::newRow("upper case") << "sig4@kivo.test"
                                    << signEmail(QStringLiteral("sig4@kivo.test")).toUpper();
    }
    void backendRefusesAWrongEmailSignature() {
        QFETCH(QString, email);
        QFETCH(QString, signature);
        std::optional<ApiError> error;
        test::runTask([&]() -> QCoro::Task<> {
            Json query{{"email", s(email)}};
            // The row without a signature sends no signature item at all rather than an empty one.
            if (!signature.isEmpty()) query["kivovpn"] = s(signature);
            // apiPost is called directly because the client's own send would add the correct
            // signature; test::failure yields the error the call ended with.
            error = co_await test::failure(
                apiPost(*g_client, settings.apiBaseUrl + "/api/v1/passport/comm/sendEmailVerify",
                        std::nullopt, query));
        });
        QVERIFY(error);
        QCOMPARE(error->status(), 500);
        QCOMPARE(error->serverMessage().value_or(QString()), QStringLiteral("签名错误"));
        // No code went out: the reset finds none for the address.
        auto resetRefusal = [&]() {
            QString message;
            test::runTask([&]() -> QCoro::Task<> {
                const auto e = co_await test::failure(
                    AccountApi(g_client).resetPassword(email, "new-password", "246810"));
                message = e ? e->serverMessage().value_or(QString()) : QString();
            });
            return message;
        };
        // This first refusal is the one given when no code exists for the address.
        QCOMPARE(resetRefusal(), QStringLiteral("邮箱验证码有误"));

        // Signed right, the same address gets its code (the reset then fails on the address only).
        test::runTask(
            [&]() -> QCoro::Task<> { CO_VERIFY(co_await AccountApi(g_client).sendEmailVerifyCode(email)); });
        // A different refusal after the signed send shows that a code now exists; it fails only
        // because the address has no account.
        QCOMPARE(resetRefusal(), QStringLiteral("该邮箱不存在系统中"));
    }

    void emailSignatureIsStableAndSensitive() {
        // The same address gives the same signature; a one-letter change in the domain or the case
        // of its first letter gives another, so the address is signed exactly as given, not
        // lower-cased.
        const QString a = signEmail(QStringLiteral("user@kivo.test"));
        QCOMPARE(signEmail(QStringLiteral("user@kivo.test")), a);
        QVERIFY(signEmail(QStringLiteral("user@kivo.tesu")) != a);
        QVERIFY(signEmail(QStringLiteral("User@kivo.test")) != a);
        // The hex is written in lower case.
        QCOMPARE(a, a.toLower());
        // The key matters too.
        InstallSettings other = settings;
        other.secrets.emailSignKey.replace(0, 1, u'X');
        const QString b = signEmailForVerification(QStringLiteral("user@kivo.test"), other.secrets.emailSignKey);
        QVERIFY(b != a);
    }

    void subscriptionValidity_data();
    void subscriptionValidity() {
        QFETCH(QString, subscription);
        QFETCH(qint64, expiresIn);
        QFETCH(bool, valid);
        SubscribeController controller;
        // The "none" row publishes nothing, so the controller holds no subscription at all.
        if (subscription != "none") {
            Json data = parse(subscription);
            // expiresIn 0 keeps expired_at as the row gives it; any other value sets it relative
            // to Clock::nowSecs, with -1 meaning one second in the past.
            if (expiresIn != 0) data["expired_at"] = Clock::nowSecs() + expiresIn;
            controller.publishSubscription(SubscribeInfo::fromMap(data));
        }
        QCOMPARE(controller.isSubscriptionValid(), valid);
    }

    void signInHelpers() {
        // registry().put installs the UserController the helpers below use; it is removed at the
        // end so later cases find none.
        auto* user = registry().put(new UserController);
        UserInfo info;
        test::runTask([&]() -> QCoro::Task<> {
            const LoginResult r = co_await AccountApi(g_client).loginAccount("demo@kivo.test", "demo-password");
            // Both stored tokens are removed first, so the values read afterwards can only come
            // from storeLoginTokens.
            co_await removePreference(QString::fromLatin1(pref::token));
            co_await removePreference(QString::fromLatin1(pref::auth_data));
            storeLoginTokens(r);
            // Stores the fetched user on the controller; the checks below find it on the
            // controller and in the stored preferences.
            info = storeLoggedInUser(user, co_await AccountApi(g_client).fetchUserInfo());
        });
        QCOMPARE(prefString(QString::fromLatin1(pref::token)).value_or(QString()),
                 QStringLiteral("demo-token-0001"));
        QCOMPARE(prefString(QString::fromLatin1(pref::auth_data)).value_or(QString()),
                 QStringLiteral("demo-auth-0001"));
        QVERIFY(user->userInfo());
        QCOMPARE(user->userInfo()->email, info.email);
        // The setter stores the record too.
        QVERIFY(prefString(QString::fromLatin1(pref::USER_INFO)).value_or(QString()).contains(info.email));
        registry().remove<UserController>();
    }

    // Every section of the demo data reads through its record, so the demo and the tests see what a
    // strict client accepts.
    void demoDataReadsThroughTheRecords() {
        QFile file(test::sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json demo = Json::parse(file.readAll().toStdString());
        try {
            // Each fromMap or list read throws RecordError on a field it cannot accept, and the
            // first one fails the case with its message.
            for (const auto& u : demo["users"])
                UserInfo::fromMap(u["info"]);
            // The demo data holds four plans, the same count fetchGuestPlans gives.
            QCOMPARE(recordListFromJson<PlanInfo>(demo["plans"]).size(), std::size_t(4));
            recordListFromJson<ServerInfo>(demo["servers"]);
            recordListFromJson<NoticeInfo>(demo["notices"]);
            recordListFromJson<CouponInfo>(demo["coupons"]);
            recordListFromJson<PaymentMethodInfo>(demo["paymentMethods"]);
            CommonConfig::fromMap(demo["commConfig"]);
            AppConfig::fromMap(demo["appConfig"]);
        } catch (const RecordError& e) {
            QFAIL(e.what());
        }
        // Subscriptions and orders nest their plan in the answer.
        test::runTask([&]() -> QCoro::Task<> {
            const SubscribeInfo sub = co_await AccountApi(g_client).fetchSubscribe();
            CO_VERIFY(sub.plan.has_value());
            // At least the demo orders; earlier cases add orders of their own to the running
            // backend.
            CO_VERIFY((co_await OrderApi(g_client).fetchOrders()).size() >= 3);
        });
        // Checkout type is 0 or 1, the two kinds the checkout rows expect: text for a QR code, or
        // a payment link.
        for (const auto& m : demo["paymentMethods"])
            QVERIFY(m["checkout"]["type"] == 0 || m["checkout"]["type"] == 1);
        // This is the file's flag, off whatever emergencyNoticeCanBeSwitchedOn did to the running
        // backend's copy.
        QVERIFY(demo["emergencyNotice"]["show"] == false);
    }

    void controllersHoldTheirCalls() {
        // The holders are plain members: a controller calls through its own.
        PlanController plans(client.get());
        std::vector<PlanInfo> list;
        test::runTask([&]() -> QCoro::Task<> { list = co_await plans.guestPlanApi.fetchGuestPlans(); });
        QCOMPARE(list.size(), std::size_t(4));
    }
};

// moc cannot skip raw string literals that hold braces; it only needs the declarations above.
#ifndef Q_MOC_RUN
void TestBackendCalls::everyCall_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query"); // without the sign-in items
    QTest::addColumn<QString>("body");  // "null": no body
    QTest::addColumn<QString>("result");

    // Adds one row; query and body cells are read as UTF-8 because some carry non-ASCII text,
    // method and path as Latin-1.
    auto row = [](const char* name, Call call, const char* method, const char* path, const char* query,
                  const char* body, const QString& result) {
        QTest::newRow(name) << call << QString::fromLatin1(method) << QString::fromLatin1(path)
                            << QString::fromUtf8(query) << QString::fromUtf8(body) << result;
    };
    // Computed once, for the sendEmailVerifyCode row, whose query must carry the demo address's
    // signature.
    const QString signature = signEmail(QStringLiteral("demo@kivo.test"));

    // Rows run in table order against one demo data set whose changes persist between them, so
    // several expectations depend on earlier rows.
    row(
        "fetchUserInfo",
        []() -> QCoro::Task<Json> {
            const UserInfo u = co_await AccountApi(g_client).fetchUserInfo();
            // expired_at is taken from the record's map form, not from a typed field.
            co_return Json{{"email", s(u.email)}, {"expired_at", u.toMap()["expired_at"]}};
        },
        "GET", "/api/v1/user/info", "{}", "null", R"({"email":"demo@kivo.test","expired_at":1893456000})");
    row(
        "fetchSubscribe",
        []() -> QCoro::Task<Json> {
            const SubscribeInfo sub = co_await AccountApi(g_client).fetchSubscribe();
            // Both optionals are dereferenced; the demo subscription has a plan and an expiry.
            co_return Json{{"plan", s(sub.plan->name)}, {"d", sub.d}, {"expired_at", *sub.expired_at}};
        },
        "GET", "/api/v1/user/getSubscribe", "{}", "null",
        R"({"plan":"基础版 Basic","d":21474836480,"expired_at":1893456000})");
    row(
        "fetchCommonConfig",
        []() -> QCoro::Task<Json> { co_return s((co_await AccountApi(g_client).fetchCommonConfig()).currency); },
        "GET", "/api/v1/user/comm/config", "{}", "null", R"("CNY")");
    row(
        "fetchUserPlan",
        []() -> QCoro::Task<Json> {
            const PlanInfo p = co_await AccountApi(g_client).fetchUserPlan(2);
            // The id goes out as the text "2" in the query and comes back as the number 2.
            co_return Json{{"id", p.id}, {"reset_price", *p.reset_price}};
        },
        "GET", "/api/v1/user/plan/fetch", R"({"id":"2"})", "null", R"({"id":2,"reset_price":1500})");
    row(
        "fetchGuestPlans",
        []() -> QCoro::Task<Json> { co_return ids(co_await GuestPlanApi(g_client).fetchGuestPlans()); }, "GET",
        "/api/v1/guest/plan/fetch", "{}", "null", "[1,2,3,4]");
    row(
        "fetchServers", []() -> QCoro::Task<Json> { co_return ids(co_await ServerApi(g_client).fetchServers()); },
        "GET", "/api/v1/user/server/fetch", "{}", "null", "[1,2,3,4,5,6,7,8,9,10]");
    row(
        "fetchNotices",
        []() -> QCoro::Task<Json> {
            Json tags = Json::array();
            for (const auto& n : co_await NoticeApi(g_client).fetchNotices())
                tags.push_back(n.toMap()["tags"]);
            co_return tags;
        },
        "GET", "/api/v1/user/notice/fetch", "{}", "null", R"([["弹窗"],null,["优惠","弹窗"]])");
    row(
        "fetchCustomTranslations",
        []() -> QCoro::Task<Json> {
            co_return (co_await AppConfigApi(g_client).fetchCustomTranslations())["notification_1_title"];
        },
        "GET", "/api/v1/customTranslate", "{}", "null", R"("Welcome to KivoVPN")");
    row(
        "fetchPromotion",
        []() -> QCoro::Task<Json> { co_return (co_await PromotionApi(g_client).fetchPromotion())["en"]["url"]; },
        "GET", "/api/v1/promotion", "{}", "null", R"("http://127.0.0.1:18080/promotion?lang=en")");
    row(
        "fetchShareData",
        []() -> QCoro::Task<Json> {
            co_return (co_await AccountApi(g_client).fetchShareData())["latest_download_page"];
        },
        "GET", "/api/v1/share/data", "{}", "null", R"("http://127.0.0.1:18080/site/download")");
    row(
        "createInviteCode", []() -> QCoro::Task<Json> { co_return co_await AccountApi(g_client).createInviteCode(); },
        "GET", "/api/v1/user/invite/save", "{}", "null", "true");
    row(
        "fetchInviteData",
        []() -> QCoro::Task<Json> {
            const Json d = co_await AccountApi(g_client).fetchInviteData();
            // First code, fourth stat value and the number of codes; the count is 2 here because
            // the createInviteCode row before this one added a code.
            co_return Json{d["codes"][0]["code"], d["stat"][3], d["codes"].size()};
        },
        "GET", "/api/v1/user/invite/fetch", "{}", "null", R"(["KV8DEMO1",15,2])");
    row(
        "createOrder without coupon",
        []() -> QCoro::Task<Json> {
            // Only the first 16 characters of the new trade number are compared; the rest is left
            // out.
            co_return s((co_await OrderApi(g_client).createOrder("month_price", 1)).left(16));
        },
        "POST", "/api/v1/user/order/save", "{}", R"({"period":"month_price","plan_id":1})",
        R"("2024010203040500")");
    row(
        "createOrder with an empty coupon",
        []() -> QCoro::Task<Json> {
            // An empty coupon is left out of the body, giving the same shape as the row without a
            // coupon.
            co_return s((co_await OrderApi(g_client).createOrder("reset_price", 2, QString())).left(16));
        },
        "POST", "/api/v1/user/order/save", "{}", R"({"period":"reset_price","plan_id":2})",
        R"("2024010203040500")");
    row(
        "createOrder with coupon",
        []() -> QCoro::Task<Json> {
            const QString tradeNo =
                co_await OrderApi(g_client).createOrder("year_price", 2, QStringLiteral("NEWYEAR"));
            const OrderInfo o = co_await OrderApi(g_client).fetchOrderDetail(tradeNo);
            // The coupon shows in the order detail, as the total and the discount the backend
            // computed.
            co_return Json{{"total", *o.total_amount}, {"discount", *o.discount_amount}};
        },
        // The last request is the detail read that checks what the order became.
        "GET", "/api/v1/user/order/detail", "", "null", R"({"total":29800,"discount":200})");
    row(
        "checkoutOrder with a payment link",
        [=]() -> QCoro::Task<Json> {
            // Method 2 answers with type 1, a payment link; method 1 in the next row answers with
            // type 0, text for a QR code.
            co_return withBase(co_await OrderApi(g_client).checkoutOrder(kPending, 2));
        },
        "POST", "/api/v1/user/order/checkout", "{}", R"({"trade_no":"2024010203040500002","method":2})",
        R"({"type":1,"data":"BASE/pay?trade_no=2024010203040500002&method=card"})");
    row(
        "checkoutOrder with a QR text",
        [=]() -> QCoro::Task<Json> {
            co_return withBase(co_await OrderApi(g_client).checkoutOrder(kPending, 1));
        },
        "POST", "/api/v1/user/order/checkout", "{}", R"({"trade_no":"2024010203040500002","method":1})",
        R"({"type":0,"data":"BASE/pay?trade_no=2024010203040500002"})");
    row(
        "checkOrderStatus",
        [=]() -> QCoro::Task<Json> { co_return co_await OrderApi(g_client).checkOrderStatus(kPaid); }, "GET",
        "/api/v1/user/order/check", R"({"trade_no":"2024010203040500001"})", "null", "1");
    row(
        "fetchOrderDetail",
        [=]() -> QCoro::Task<Json> {
            const OrderInfo o = co_await OrderApi(g_client).fetchOrderDetail(kPaid);
            // paid_at is taken from the record's map form.
            co_return Json{{"status", o.status}, {"plan", s(o.plan.name)}, {"paid_at", o.toMap()["paid_at"]}};
        },
        "GET", "/api/v1/user/order/detail", R"({"trade_no":"2024010203040500001"})", "null",
        R"({"status":1,"plan":"基础版 Basic","paid_at":1704164700})");
    // Cancels the pending order; the fetchOrders row after it sees that order with status 2.
    row(
        "cancelOrder", [=]() -> QCoro::Task<Json> { co_return co_await OrderApi(g_client).cancelOrder(kPending); },
        "POST", "/api/v1/user/order/cancel", "{}", R"({"trade_no":"2024010203040500002"})", "true");
    row(
        "fetchOrders",
        []() -> QCoro::Task<Json> {
            Json out = Json::array();
            for (const auto& o : co_await OrderApi(g_client).fetchOrders())
                if (o.trade_no == kPending || o.trade_no == QLatin1String("2024010203040500003"))
                    out.push_back(Json{s(o.trade_no), o.status});
            co_return out;
        },
        "GET", "/api/v1/user/order/fetch", "{}", "null",
        // Newest first.
        R"([["2024010203040500003",2],["2024010203040500002",2]])");
    row(
        "fetchPaymentMethods",
        []() -> QCoro::Task<Json> {
            Json out = Json::array();
            for (const auto& m : co_await OrderApi(g_client).fetchPaymentMethods())
                out.push_back(Json{m.id, s(m.payment)});
            co_return out;
        },
        "GET", "/api/v1/user/order/getPaymentMethod", "{}", "null",
        R"([[1,"AlipayF2F"],[2,"StripeCheckout"],[3,"WechatPayNative"]])");
    row(
        "checkCoupon",
        []() -> QCoro::Task<Json> {
            // checkCoupon gives the raw map, which is read into a CouponInfo here.
            const CouponInfo c = CouponInfo::fromMap(co_await OrderApi(g_client).checkCoupon("NEWYEAR", 1));
            co_return Json{{"id", c.id}, {"value", c.value}};
        },
        "POST", "/api/v1/user/coupon/check", "{}", R"({"code":"NEWYEAR","plan_id":1})",
        R"({"id":1,"value":200})");
    row(
        "loginAccount",
        []() -> QCoro::Task<Json> {
            const LoginResult r = co_await AccountApi(g_client).loginAccount("demo@kivo.test", "demo-password");
            co_return Json{s(r.token), s(r.auth_data)};
        },
        "POST", "/api/v1/passport/auth/login", R"({"email":"demo@kivo.test","password":"demo-password"})",
        "null", R"(["demo-token-0001","demo-auth-0001"])");
    row(
        "registerAccount",
        []() -> QCoro::Task<Json> {
            const Json d = co_await AccountApi(g_client).registerAccount(
                Json{{"email", "new@kivo.test"}, {"password", "new-password"}, {"invite_code", "KV8DEMO1"}});
            // Only the token in the registration's answer is compared.
            co_return d["token"];
        },
        "POST", "/api/v1/passport/auth/register",
        R"({"email":"new@kivo.test","password":"new-password","invite_code":"KV8DEMO1"})", "null",
        R"("demo-token-2")");
    row(
        "sendEmailVerifyCode",
        []() -> QCoro::Task<Json> { co_return co_await AccountApi(g_client).sendEmailVerifyCode("demo@kivo.test"); },
        "POST", "/api/v1/passport/comm/sendEmailVerify",
        qPrintable(QStringLiteral(R"({"email":"demo@kivo.test","kivovpn":"%1"})").arg(signature)), "null",
        "true");
    row(
        "resetPassword",
        []() -> QCoro::Task<Json> {
            co_return co_await AccountApi(g_client).resetPassword("demo@kivo.test", "demo-password", "246810");
        },
        "POST", "/api/v1/passport/auth/forget",
        R"({"email":"demo@kivo.test","password":"demo-password","email_code":"246810"})", "null", "true");
    row(
        "fetchQuickLoginUrl",
        []() -> QCoro::Task<Json> { co_return s(co_await AccountApi(g_client).fetchQuickLoginUrl("/order")); }, "POST",
        "/api/v1/passport/auth/getQuickLoginUrl", R"({"redirect":"/order"})", "null",
        R"("http://127.0.0.1:18080/panel/#/login?verify=demo-verify-0001&redirect=/order")");
    row(
        "getSubscribeContent",
        []() -> QCoro::Task<Json> {
            // The profile fixtures are their own; any non-empty text will do here.
            co_return !(co_await AccountApi(g_client).fetchSubscribeContentText(kSubscribeUrl)).trimmed().isEmpty();
        },
        "POST", "/api/v1/custom/getSubscribeContent", "{}",
        qPrintable(QStringLiteral(R"({"subscribeUrl":"%1"})").arg(kSubscribeUrl)), "true");
    row(
        "fetchOptimizeIps",
        []() -> QCoro::Task<Json> {
            Json out = Json::array();
            // The addresses are collected in answer order.
            for (const QString& ip : co_await ServerApi(g_client).fetchOptimizeIps("Hong Kong"))
                out.push_back(s(ip));
            co_return out;
        },
        "POST", "/api/v1/optimize/getips", "{}", R"({"country":"Hong Kong"})",
        R"(["203.0.113.21","203.0.113.22","203.0.113.23"])");
    row(
        "fetchAppConfig",
        []() -> QCoro::Task<Json> {
            const AppConfig c = co_await AppConfigApi(g_client).fetchAppConfig();
            // Both optionals are dereferenced; the demo app config sets them.
            co_return Json{s(*c.country_mmdb_url), *c.custom_plan};
        },
        "GET", "/api/v1/appConfig", "{}", "null", R"(["http://127.0.0.1:18080/geo/Country.mmdb",true])");
    row(
        "fetchUpgradeInfo",
        []() -> QCoro::Task<Json> {
            co_return (co_await AppInfoApi(g_client).fetchUpgradeInfo())["windows"]["version"];
        },
        "GET", "/api/v1/upgrade", "{}", "null", R"("1.0.0")");
    row(
        "fetchEmergencyNotice",
        []() -> QCoro::Task<Json> { co_return (co_await AppInfoApi(g_client).fetchEmergencyNotice())["show"]; }, "GET",
        "/api/v1/emergencyNotice", "{}", "null", "false");
    row(
        "sendEmailToUser",
        []() -> QCoro::Task<Json> {
            // sendEmailToUser gives no value, so the row returns null, which the "null" result
            // cell matches.
            co_await OrderApi(g_client).sendEmailToUser("demo@kivo.test", "PAYMENT_FAILED");
            co_return Json();
        },
        "POST", "/api/v1/custom/sendEmailToUser", "{}",
        R"({"email":"demo@kivo.test","email_type":"PAYMENT_FAILED"})", "null");
    row(
        "UserController.generateInviteCode",
        []() -> QCoro::Task<Json> {
            // A controller built on the shared client reaches the same route as the AccountApi
            // call above.
            UserController user(g_client);
            co_return co_await user.generateInviteCode();
        },
        "GET", "/api/v1/user/invite/save", "{}", "null", "true");
    row(
        "UserController.loadInviteData",
        []() -> QCoro::Task<Json> {
            UserController user(g_client);
            // Three codes: one more than fetchInviteData saw, added by the generateInviteCode row
            // just before.
            co_return (co_await user.loadInviteData())["codes"].size();
        },
        "GET", "/api/v1/user/invite/fetch", "{}", "null", "3");
    row(
        "UserController.loadShareData",
        []() -> QCoro::Task<Json> {
            UserController user(g_client);
            co_return (co_await user.loadShareData())["share_url"];
        },
        "GET", "/api/v1/share/data", "{}", "null", R"("http://127.0.0.1:18080/site/share")");
}

void TestBackendCalls::answersOfTheWrongKind_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("answer"); // the whole answer, enciphered by the backend
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("result"); // empty: the call fails with invalidAnswer

    // Each Call reduces its result to something JSON, so a row can compare it when the answer is
    // accepted.
    const Call promotion = []() -> QCoro::Task<Json> { co_return co_await PromotionApi(g_client).fetchPromotion(); };
    const Call check = []() -> QCoro::Task<Json> { co_return co_await OrderApi(g_client).checkOrderStatus(kPaid); };
    const Call servers = []() -> QCoro::Task<Json> { co_return ids(co_await ServerApi(g_client).fetchServers()); };
    const Call user = []() -> QCoro::Task<Json> {
        co_return s((co_await AccountApi(g_client).fetchUserInfo()).email);
    };
    const Call login = []() -> QCoro::Task<Json> {
        co_return s((co_await AccountApi(g_client).loginAccount("a@b.c", "x")).token);
    };
    const Call invite = []() -> QCoro::Task<Json> { co_return co_await AccountApi(g_client).createInviteCode(); };
    const Call link = []() -> QCoro::Task<Json> {
        co_return s(co_await AccountApi(g_client).fetchQuickLoginUrl("/x"));
    };
    const Call ips = []() -> QCoro::Task<Json> {
        co_return (co_await ServerApi(g_client).fetchOptimizeIps("Japan")).size();
    };
    const Call content = []() -> QCoro::Task<Json> {
        co_return s(co_await AccountApi(g_client).fetchSubscribeContentText(kSubscribeUrl));
    };
    const Call config = []() -> QCoro::Task<Json> {
        co_return (co_await AppConfigApi(g_client).fetchAppConfig()).toMap()["custom_plan"];
    };
    const Call order = []() -> QCoro::Task<Json> {
        co_return s(co_await OrderApi(g_client).createOrder("month_price", 1));
    };
    const Call signUp = []() -> QCoro::Task<Json> {
        co_return co_await AccountApi(g_client).registerAccount(
            Json{{"email", "kind@kivo.test"}, {"password", "kind-password"}, {"invite_code", ""}});
    };

    // A null or missing data reads as an empty promotion map; a list in its place is refused.
    QTest::newRow("promotion data null") << "/api/v1/promotion"
                                         << R"({"data":null})" << promotion << "{}";
    QTest::newRow("promotion without data") << "/api/v1/promotion"
                                            << R"({"code":0})" << promotion << "{}";
    QTest::newRow("promotion data list") << "/api/v1/promotion"
                                         << R"({"data":[]})" << promotion << "";
    // The order status must be a JSON integer: text or a real number is refused even when its
    // value is 1, while an integer such as 3 passes.
    QTest::newRow("order check data text") << "/api/v1/user/order/check"
                                           << R"({"data":"1"})" << check << "";
    QTest::newRow("order check data real") << "/api/v1/user/order/check"
                                           << R"({"data":1.0})" << check << "";
    QTest::newRow("order check data integer") << "/api/v1/user/order/check"
                                              << R"({"data":3})" << check << "3";
    QTest::newRow("server list data map") << "/api/v1/user/server/fetch"
                                          << R"({"data":{}})" << servers << "";
    // One element missing required fields fails the whole server list; an empty list is accepted.
    QTest::newRow("server list bad element") << "/api/v1/user/server/fetch"
                                             << R"({"data":[{"id":1}]})" << servers << "";
    QTest::newRow("server list empty") << "/api/v1/user/server/fetch"
                                       << R"({"data":[]})" << servers << "[]";
    QTest::newRow("user info data list") << "/api/v1/user/info"
                                         << R"({"data":[]})" << user << "";
    // Login needs both token and auth_data in its answer.
    QTest::newRow("login without auth_data") << "/api/v1/passport/auth/login"
                                             << R"({"data":{"token":"t"}})" << login << "";
    // The invite save needs a JSON boolean; the text "true" is refused.
    QTest::newRow("invite save data text") << "/api/v1/user/invite/save"
                                           << R"({"data":"true"})" << invite << "";
    QTest::newRow("quick login data number") << "/api/v1/passport/auth/getQuickLoginUrl"
                                             << R"({"data":5})" << link << "";
    QTest::newRow("optimize ips not texts") << "/api/v1/optimize/getips"
                                            << R"({"data":{"ips":[1]}})" << ips << "";
    QTest::newRow("optimize ips missing") << "/api/v1/optimize/getips"
                                          << R"({"data":{}})" << ips << "";
    QTest::newRow("subscribe content missing") << "/api/v1/custom/getSubscribeContent"
                                               << R"({"data":{}})" << content << "";
    // custom_plan must be a boolean, not text.
    QTest::newRow("app config wrong kind") << "/api/v1/appConfig"
                                           << R"({"data":{"custom_plan":"yes"}})" << config << "";
    QTest::newRow("order save data number") << "/api/v1/user/order/save"
                                            << R"({"data":12})" << order << "";
    // Nobody reads the registration's answer: a created account is never a failure.
    QTest::newRow("register data true") << "/api/v1/passport/auth/register"
                                        << R"({"data":true})" << signUp << "true";
    // Null or missing data still counts as a success and comes back as null.
    QTest::newRow("register data null") << "/api/v1/passport/auth/register"
                                        << R"({"data":null})" << signUp << "null";
    QTest::newRow("register without data") << "/api/v1/passport/auth/register"
                                           << R"({"message":"ok"})" << signUp << "null";
}

void TestBackendCalls::subscriptionValidity_data() {
    QTest::addColumn<QString>("subscription"); // "none" or the answer's data
    QTest::addColumn<qint64>("expiresIn");     // seconds from now; 0: as given
    QTest::addColumn<bool>("valid");
    // Shared pieces of a subscription answer; rows join them with or without a plan and an expiry.
    const QString plan = R"("plan":{"id":1,"group_id":1,"transfer_enable":10,"name":"P","show":1,"renew":0})";
    const QString base = R"({"token":"t","u":0,"d":0,"transfer_enable":1,"email":"e","subscribe_url":"u")";
    QTest::newRow("no subscription") << "none" << qint64(0) << false;
    // Without a plan, the subscription is invalid even with no expiry.
    QTest::newRow("no plan") << base + R"(,"expired_at":null})" << qint64(0) << false;
    // With a plan and no expired_at, the subscription is valid, since nothing ends it.
    QTest::newRow("no expiry") << base + "," + plan + "}" << qint64(0) << true;
    QTest::newRow("expired one second ago") << base + "," + plan + "}" << qint64(-1) << false;
    QTest::newRow("expires in a minute") << base + "," + plan + "}" << qint64(60) << true;
    // expired_at at the largest 64-bit value still reads as valid, a future expiry too large to
    // hold in milliseconds.
    QTest::newRow("expiry beyond milliseconds")
        << base + "," + plan + R"(,"expired_at":9223372036854775807})" << qint64(0) << true;
}
#endif

// Runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBackendCalls)
#include "test_backend_calls.moc"
