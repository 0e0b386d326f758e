// The cache-first loaders against the dev backend (a real process) and a fresh preference store per
// case: what each load asks the backend for, what it publishes and what it stores.

#include "data/ApiEndpoint.h"
#include "data/AppController.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RecordStore.h"
#include "data/SessionState.h"
#include "support/DevBackend.h"
#include "support/PrefRows.h"
#include "support/TestEnv.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {
// Wraps a Latin-1 C string as a QString, used for the preference key names in pref that are passed
// as char pointers.
QString key(const char* name) {
    return QString::fromLatin1(name);
}
// Converts to std::string for JSON parsing and for route paths sent in backend scripts.
std::string s(const QString& q) {
    return q.toStdString();
}

// Resolves a fixture file under the source tree, so the test reads the same files wherever the
// build directory is.
QString fixture(const QString& name) {
    return sourceDir() + QStringLiteral("/tests/data/fixtures/api/") + name;
}

// A plan answer with only the fields a plan needs, and its sort key.
Json plan(qint64 id, const Json& sort) {
    // The name is derived from the id, so plan(2, 2) gives id 2, name "P2" and sort 2.
    Json p = {{"id", id},  {"group_id", 1}, {"transfer_enable", 1}, {"name", "P" + std::to_string(id)},
              {"show", 1}, {"renew", 1}};
    // A discarded value means no sort key, and the field is left out entirely. Any other value,
    // null included, is written. This keeps "a plan without a key" and "a null key" apart.
    if (!sort.is_discarded()) p["sort"] = sort;
    return p;
}

// Reduces a record list to a JSON array of its ids, so whole lists compare as dumped text such as
// "[3,1]"; an empty list gives "[]".
template <class R> Json ids(const std::vector<R>& list) {
    Json out = Json::array();
    for (const auto& r : list)
        out.push_back(r.id);
    return out;
}

// The ids of a stored record list (its item texts decoded).
Json storedIds(const char* name) {
    // A key that is not stored gives null, which is distinct from a stored empty list ("[]").
    const auto text = prefString(key(name));
    if (!text) return Json();
    Json out = Json::array();
    // The stored list is a JSON array of strings, and each string is itself the JSON text of one
    // record, so each item is parsed a second time to reach its id.
    for (const auto& item : Json::parse(text->toStdString()))
        out.push_back(Json::parse(item.get<std::string>())["id"]);
    return out;
}

// One loader and what it publishes, as JSON (null when nothing is published).
struct Loader {
    // With force true the loader fetches even when a stored copy exists; with false the stored
    // copy, if any, is used instead.
    std::function<QCoro::Task<>(bool force)> load;
    // Yields null when nothing is published; for the list loaders an empty list counts as nothing.
    std::function<Json()> published;
    // Clears only the in-memory published value and leaves the store alone, so the next non-forced
    // load has to come from the stored copy.
    std::function<void()> unpublish;
};
} // namespace

// One backend process and one ApiClient serve the whole run, while the store and every controller
// are rebuilt for each case in init().
class TestCachedLoaders : public QObject {
    Q_OBJECT
    std::unique_ptr<DevBackend> backend_;
    // Recreated in init() and dropped in cleanup(), so each case starts with an empty preference
    // store.
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<ApiClient> client_;
    // The controllers all share client_; plan_ also reads user_, which init() links.
    std::unique_ptr<AppController> app_;
    std::unique_ptr<UserController> user_;
    std::unique_ptr<SubscribeController> subscribe_;
    std::unique_ptr<ServerController> server_;
    std::unique_ptr<PlanController> plan_;
    std::unique_ptr<NoticeController> notice_;

    // The routes the backend saw since the case began, in order.
    QStringList routes() {
        // Entries without a "call" object are skipped, and only paths are kept. Because
        // backend_->reset() clears the log, a case can reset mid-way to start a new window of
        // expected routes.
        QStringList out;
        for (const auto& e : backend_->requestLog())
            if (e.contains("call")) out << QString::fromStdString(e["call"]["path"].get<std::string>());
        return out;
    }

    // Drives the coroutine to completion before returning, so assertions after run() see its
    // effects.
    void run(std::function<QCoro::Task<>()> body) { runTask(std::move(body)); }
    // The error a load failed with; empty when it succeeded.
    QString failure(std::function<QCoro::Task<>()> body) {
        // Catches any std::exception thrown by the body and returns its message, so a test can
        // assert on success (empty) or on the wording of the error.
        QString what;
        runTask([&]() -> QCoro::Task<> {
            try {
                co_await body();
            } catch (const std::exception& e) {
                what = QString::fromUtf8(e.what());
                // A throw whose message is empty is reported as "?", so it cannot be mistaken for
                // success.
                if (what.isEmpty()) what = QStringLiteral("?");
            }
        });
        return what;
    }

    // Maps a row name to its three closures. Any name not matched falls through to the notice
    // loader.
    Loader loader(const QString& name) {
        if (name == "subscription")
            return {
                [this](bool f) { return subscribe_->loadSubscription(f); },
                [this] { return subscribe_->subscription() ? subscribe_->subscription()->toMap() : Json(); },
                [this] { subscribe_->publishSubscription(std::nullopt); }};
        if (name == "user info")
            return {[this](bool f) { return user_->loadUserInfo(f); },
                    [this] { return user_->userInfo() ? user_->userInfo()->toMap() : Json(); },
                    [this] { user_->publishUserInfo(std::nullopt); }};
        if (name == "common config")
            return {[this](bool f) { return user_->loadCommonConfig(f); },
                    [this] { return user_->commonConfig() ? user_->commonConfig()->toMap() : Json(); },
                    [this] { user_->publishCommonConfig(std::nullopt); }};
        if (name == "servers")
            return {[this](bool f) { return server_->loadServerList(f); },
                    [this] { return server_->servers().empty() ? Json() : ids(server_->servers()); },
                    [this] { server_->publishServers({}); }};
        if (name == "plans")
            return {[this](bool f) { return plan_->loadPlans(f); },
                    [this] { return plan_->plans().empty() ? Json() : ids(plan_->plans()); },
                    [this] { plan_->publishPlans({}); }};
        return {[this](bool f) { return notice_->loadNotices(f); },
                [this] { return notice_->notices().empty() ? Json() : ids(notice_->notices()); },
                [this] { notice_->publishNotices({}); }};
    }

    // Columns: the loader's row name, the preference key it stores its copy under, and the routes
    // a fetching load must hit, in order.
    void addLoaderRows() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("storeKey");
        QTest::addColumn<QStringList>("fetch");
        QTest::newRow("subscription")
            << "subscription" << pref::USER_SUBSCRIBE << QStringList{"/api/v1/user/getSubscribe"};
        QTest::newRow("user info") << "user info" << pref::USER_INFO << QStringList{"/api/v1/user/info"};
        QTest::newRow("common config")
            << "common config" << pref::USER_CONFIG << QStringList{"/api/v1/user/comm/config"};
        QTest::newRow("servers") << "servers" << pref::SERVER_NODE_LIST
                                 << QStringList{"/api/v1/user/server/fetch"};
        // The user record is published, so the user's plan is asked for too.
        QTest::newRow("plans") << "plans" << pref::SERVER_PLANS
                               << QStringList{"/api/v1/guest/plan/fetch", "/api/v1/user/plan/fetch"};
        QTest::newRow("notices") << "notices" << pref::NOTICE << QStringList{"/api/v1/user/notice/fetch"};
    }

    // A forced user-info load publishes the user record, which makes the plan loader also ask for
    // the user's plan. The reset then keeps this request out of the case's routes().
    void publishUser() {
        run([this]() -> QCoro::Task<> { co_await user_->loadUserInfo(true); });
        backend_->reset();
    }

private slots:
    // The settings file is read here for the client's settings and handed to the backend as well,
    // so both start from the same file; only the API base URL is then pointed at the running
    // backend.
    void initTestCase() {
        InstallSettings settings;
        QVERIFY(loadInstallSettingsFile(fixture(QStringLiteral("settings.json")), settings));
        backend_ = std::make_unique<DevBackend>(fixture(QStringLiteral("settings.json")),
                                                fixture(QStringLiteral("loaders-backend.json")));
        QVERIFY(backend_->isRunning());
        settings.apiBaseUrl = backend_->url(QStringLiteral("/default/kivoapi"));
        client_ = std::make_unique<ApiClient>(settings);
    }

    // The session is marked signed in, and a token and auth data are stored before any load runs.
    // Each case gets a new data directory and new controllers over the shared client.
    void init() {
        data_ = std::make_unique<TestDataDir>();
        app_ = std::make_unique<AppController>(client_.get());
        user_ = std::make_unique<UserController>(client_.get());
        subscribe_ = std::make_unique<SubscribeController>(client_.get());
        server_ = std::make_unique<ServerController>(client_.get());
        plan_ = std::make_unique<PlanController>(client_.get());
        notice_ = std::make_unique<NoticeController>(client_.get());
        // Without this link the plan loader has no user record to look at, and "plans" rows would
        // hit only the guest route.
        plan_->setUserController(user_.get());
        sessionState().setSignedOut(false);
        run([]() -> QCoro::Task<> {
            co_await setStringPreference(key(pref::token), QStringLiteral("L"));
            co_await setStringPreference(key(pref::auth_data), QStringLiteral("LA"));
        });
        // Empties the request log so the preference writes above leave routes() empty at the start
        // of each case.
        backend_->reset();
    }

    // The backend is reset first, then the case's data directory is dropped.
    void cleanup() {
        backend_->reset();
        data_.reset();
    }

    void cleanupTestCase() { backend_.reset(); }

    // Nothing stored: a fetch, published and stored. Then the stored copy serves without a request
    // until a forced load fetches again.
    void cacheFirst_data() { addLoaderRows(); }
    // Three phases per loader: fetch and store, serve from the store with no request, and a forced
    // refetch that asks the same routes again.
    void cacheFirst() {
        QFETCH(QString, name);
        QFETCH(QString, storeKey);
        QFETCH(QStringList, fetch);
        // For "plans" the user record must be published first, or the expected two-route fetch
        // would be just the guest route.
        if (name == "plans") publishUser();
        Loader l = loader(name);

        run([&]() -> QCoro::Task<> { co_await l.load(false); });
        QCOMPARE(routes(), fetch);
        const Json fetched = l.published();
        QVERIFY(!fetched.is_null());
        QVERIFY(prefString(storeKey));

        backend_->reset();
        // With the published value cleared, the second non-forced load can only succeed by reading
        // the stored copy. The empty routes() and the identical dump prove it did.
        l.unpublish();
        run([&]() -> QCoro::Task<> { co_await l.load(false); });
        QCOMPARE(routes(), QStringList());
        QCOMPARE(QString::fromStdString(l.published().dump()), QString::fromStdString(fetched.dump()));

        // A forced load ignores the stored copy and repeats exactly the first fetch's routes.
        run([&]() -> QCoro::Task<> { co_await l.load(true); });
        QCOMPARE(routes(), fetch);
    }

    // A stored copy that no longer reads fails the cache-first load, and a forced load replaces it
    // instead of failing on it too.
    void forcedLoadReplacesAnUnreadableCopy_data() { addLoaderRows(); }
    void forcedLoadReplacesAnUnreadableCopy() {
        QFETCH(QString, name);
        QFETCH(QString, storeKey);
        if (name == "plans") publishUser();
        Loader l = loader(name);
        // List loaders store an array of record texts, so "[\"{}\"]" is valid JSON whose one item
        // lacks every field. Single-record loaders get an object whose id is a string.
        const bool list = name == "servers" || name == "plans" || name == "notices";
        // A text that is not JSON, and JSON that does not read as the record.
        for (const QString& stored :
             {QStringLiteral("{not json"),
              list ? QStringLiteral("[\"{}\"]") : QStringLiteral("{\"id\": \"x\"}")}) {
            run([&]() -> QCoro::Task<> { co_await setPreference(storeKey, stored); });
            // The non-forced load must throw on each bad copy, and the store must stay
            // byte-for-byte unchanged afterwards.
            QVERIFY2(!failure([&] { return l.load(false); }).isEmpty(), qPrintable(stored));
            QCOMPARE(prefString(storeKey), std::optional<QString>(stored));
            // The forced load succeeds despite the bad copy, publishes, and overwrites the stored
            // text. A later non-forced load then reads the new copy without error.
            QCOMPARE(failure([&] { return l.load(true); }), QString());
            QVERIFY(!l.published().is_null());
            QVERIFY(prefString(storeKey) != std::optional<QString>(stored));
            l.unpublish();
            QCOMPARE(failure([&] { return l.load(false); }), QString());
            QVERIFY(!l.published().is_null());
        }
    }

    // Untagged notices and those for Windows stay, in order; Android's and an empty tag list go.
    // The unread ones are those whose id was not read.
    void noticesForThisPlatform() {
        // The read-id list [1] is loaded before the notices, so the unread set is known when the
        // list arrives. Of the fixture's answer, notices 3 and 1 survive the platform filter. Only
        // 3 is unread, and because nothing was stored before, the popup flag is not even written
        // (the optional is empty).
        run([this]() -> QCoro::Task<> {
            co_await setPreference(key(pref::NOTICE_READ_ID_LIST), QStringLiteral("[1]"));
            co_await notice_->loadNoticeReadIds();
            co_await notice_->loadNotices(false);
        });
        QCOMPARE(QString::fromStdString(ids(notice_->notices()).dump()), QStringLiteral("[3,1]"));
        QCOMPARE(QString::fromStdString(storedIds(pref::NOTICE).dump()), QStringLiteral("[3,1]"));
        QCOMPARE(QString::fromStdString(ids(notice_->unreadNotices()).dump()), QStringLiteral("[3]"));
        QVERIFY(notice_->isNoticeUnread(notice_->notices()[0]));
        QVERIFY(!notice_->isNoticeUnread(notice_->notices()[1]));
        QVERIFY(!prefBool(key(pref::SHOULD_SHOW_NOTICE)));
    }

    // The popup is asked for only when an earlier list was stored and its first notice differs.
    void shouldShowNotice_data() {
        // storedFirst is the id of a single stored notice; an empty value means nothing is stored.
        // The fetched list starts with 3, so a stored 1 raises the flag and a stored 3 does not.
        QTest::addColumn<QString>("storedFirst");
        QTest::addColumn<bool>("raised");
        QTest::newRow("nothing stored") << QString() << false;
        QTest::newRow("a new first notice") << QStringLiteral("1") << true;
        QTest::newRow("the same first notice") << QStringLiteral("3") << false;
    }
    void shouldShowNotice() {
        QFETCH(QString, storedFirst);
        QFETCH(bool, raised);
        if (!storedFirst.isEmpty()) {
            NoticeInfo stored = NoticeInfo::fromMap(Json{{"id", storedFirst.toLongLong()},
                                                         {"title", "t"},
                                                         {"content", "c"},
                                                         {"created_at", 1},
                                                         {"updated_at", 1}});
            // setNotices both publishes and stores, so the following fetch sees an earlier stored
            // list.
            run([&]() -> QCoro::Task<> { co_await notice_->setNotices({stored}); });
        }
        run([this]() -> QCoro::Task<> { co_await notice_->loadNotices(true); });
        // value_or(false) counts an unwritten flag as not raised, matching the "nothing stored"
        // row.
        QCOMPARE(prefBool(key(pref::SHOULD_SHOW_NOTICE)).value_or(false), raised);
        // The freshly fetched list replaces the stored one in every row.
        QCOMPARE(QString::fromStdString(storedIds(pref::NOTICE).dump()), QStringLiteral("[3,1]"));
    }

    // A fetch that leaves no notice for this platform keeps the notices as they were.
    void noNoticeLeftKeepsTheOldList() {
        // Notice 9 is published and stored before the fetch. The scripted answer holds one
        // Android-only notice and one with an empty tag list, and both are filtered out.
        const NoticeInfo old = NoticeInfo::fromMap(
            Json{{"id", 9}, {"title", "t"}, {"content", "c"}, {"created_at", 1}, {"updated_at", 1}});
        run([&]() -> QCoro::Task<> { co_await notice_->setNotices({old}); });
        backend_->script({{"path", "/api/v1/user/notice/fetch"},
                          {"body",
                           {{"data", Json::array({{{"id", 2},
                                                   {"title", "A"},
                                                   {"content", "a"},
                                                   {"tags", {"Android"}},
                                                   {"created_at", 1},
                                                   {"updated_at", 1}},
                                                  {{"id", 4},
                                                   {"title", "E"},
                                                   {"content", "e"},
                                                   {"tags", Json::array()},
                                                   {"created_at", 1},
                                                   {"updated_at", 1}}})}}}});
        run([this]() -> QCoro::Task<> { co_await notice_->loadNotices(true); });
        // The fetch does happen, but with nothing left the old list stays in memory and in the
        // store. 9 stays unread since no read ids were loaded, and no popup flag is written.
        QCOMPARE(routes(), QStringList{"/api/v1/user/notice/fetch"});
        QCOMPARE(QString::fromStdString(ids(notice_->notices()).dump()), QStringLiteral("[9]"));
        QCOMPARE(QString::fromStdString(storedIds(pref::NOTICE).dump()), QStringLiteral("[9]"));
        QCOMPARE(QString::fromStdString(ids(notice_->unreadNotices()).dump()), QStringLiteral("[9]"));
        QVERIFY(!prefBool(key(pref::SHOULD_SHOW_NOTICE)));
    }

    // The fetched plans in `sort` order, the user's own plan among them; keys that cannot be ordered
    // fail the load and store nothing.
    void plansInSortOrder_data() {
        QTest::addColumn<QString>("guest");     // the guest plans answer; empty: the demo plans
        QTest::addColumn<bool>("withUser");     // a user record with plan 7 is published
        QTest::addColumn<int>("ownPlanStatus"); // the user-plan route's status
        QTest::addColumn<QString>("expected");  // plan ids, or "fails"
        // Plan 1 sorts at 10 and plan 2 at 2, giving [2,1]. The default user-plan answer's plan 7
        // lands between them, giving [2,7,1].
        const QString tenAndTwo = QString::fromStdString(Json::array({plan(1, 10), plan(2, 2)}).dump());
        QTest::newRow("own plan added") << tenAndTwo << true << 200 << "[2,7,1]";
        // The demo guest answer gives the same order, with plan 7 appearing once although both
        // routes return it.
        QTest::newRow("own plan listed once") << QString() << true << 200 << "[2,7,1]";
        // A failed user-plan request is ignored and the guest plans are kept alone.
        QTest::newRow("own plan not found") << tenAndTwo << true << 500 << "[2,1]";
        QTest::newRow("no user record") << tenAndTwo << false << 200 << "[2,1]";
        // Text keys compare case-sensitively: "B" < "a" < "b", so plans 3, 2, 1.
        QTest::newRow("texts") << QString::fromStdString(
                                      Json::array({plan(1, "b"), plan(2, "a"), plan(3, "B")}).dump())
                               << false << 200 << "[3,2,1]";
        // Mixed numbers compare by value: -1 < 2.5 < 3 gives [3,2,1].
        QTest::newRow("reals and integers")
            << QString::fromStdString(Json::array({plan(1, 3), plan(2, 2.5), plan(3, -1)}).dump()) << false
            << 200 << "[3,2,1]";
        // Keys 2, 1, 2 give [2,1,3]: plan 1 stays before plan 3, so the sort is stable.
        QTest::newRow("equal keys keep their order")
            << QString::fromStdString(Json::array({plan(1, 2), plan(2, 1), plan(3, 2)}).dump()) << false
            << 200 << "[2,1,3]";
        QTest::newRow("a text among numbers")
            << QString::fromStdString(Json::array({plan(1, 10), plan(2, "a"), plan(3, 5)}).dump()) << false
            << 200 << "fails";
        // The guest sort keys are numbers, while the scripted user plan 7 below has the text key
        // "x".
        QTest::newRow("the own plan's text among numbers") << tenAndTwo << true << 200 << "fails";
        QTest::newRow("a plan without a key")
            << QString::fromStdString(Json::array({plan(1, 10), plan(2, Json::value_t::discarded)}).dump())
            << false << 200 << "fails";
        QTest::newRow("a null key") << QString::fromStdString(
                                           Json::array({plan(1, 10), plan(2, nullptr)}).dump())
                                    << false << 200 << "fails";
    }
    void plansInSortOrder() {
        QFETCH(QString, guest);
        QFETCH(bool, withUser);
        QFETCH(int, ownPlanStatus);
        QFETCH(QString, expected);
        if (withUser) publishUser();
        if (!guest.isEmpty())
            backend_->script(
                {{"path", "/api/v1/guest/plan/fetch"}, {"body", {{"data", Json::parse(s(guest))}}}});
        if (ownPlanStatus != 200)
            backend_->script({{"path", "/api/v1/user/plan/fetch"},
                              {"status", ownPlanStatus},
                              {"body", {{"message", "该订阅不存在"}}}});
        // This row has no column of its own, so it is recognised by its data tag.
        if (QByteArray(QTest::currentDataTag()) == "the own plan's text among numbers")
            backend_->script({{"path", "/api/v1/user/plan/fetch"}, {"body", {{"data", plan(7, "x")}}}});

        // Nothing is stored, so even this non-forced load fetches.
        const QString error = failure([this] { return plan_->loadPlans(false); });
        QStringList asked{"/api/v1/guest/plan/fetch"};
        if (withUser) asked << "/api/v1/user/plan/fetch";
        // The same routes are asked whether or not the load fails, so ordering is checked only
        // after both answers are in.
        QCOMPARE(routes(), asked);
        if (expected == "fails") {
            // A failed ordering names "sort" and leaves nothing published and nothing stored.
            QVERIFY(error.contains("sort"));
            QVERIFY(plan_->plans().empty());
            QVERIFY(!prefString(key(pref::SERVER_PLANS)));
            return;
        }
        QCOMPARE(error, QString());
        QCOMPARE(QString::fromStdString(ids(plan_->plans()).dump()), expected);
        QCOMPARE(QString::fromStdString(storedIds(pref::SERVER_PLANS).dump()), expected);
    }

    // Only an array of integers is accepted; "[1.0]" is rejected even though its value is whole.
    // An absent key yields an empty list.
    void noticeReadIds_data() {
        QTest::addColumn<QString>("stored"); // empty: absent
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QString() << "[]";
        QTest::newRow("integers") << "[5,1]"
                                  << "[5,1]";
        QTest::newRow("a text") << "[5,\"1\"]"
                                << "fails";
        QTest::newRow("a real") << "[1.0]"
                                << "fails";
        QTest::newRow("not a list") << "{\"a\":1}"
                                    << "fails";
    }
    void noticeReadIds() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // Presetting 42 shows that a failed load leaves the earlier ids untouched. The "absent"
        // row expects "[]", so a missing key clears them without failing.
        notice_->setReadNoticeIds({42});
        if (!stored.isEmpty())
            run([&]() -> QCoro::Task<> { co_await setPreference(key(pref::NOTICE_READ_ID_LIST), stored); });
        const QString error = failure([this] { return notice_->loadNoticeReadIds(); });
        if (expected == "fails") {
            QVERIFY(!error.isEmpty());
            QCOMPARE(notice_->readNoticeIds(), QList<qint64>{42});
            return;
        }
        QCOMPARE(error, QString());
        Json got = Json::array();
        for (qint64 id : notice_->readNoticeIds())
            got.push_back(id);
        QCOMPARE(QString::fromStdString(got.dump()), expected);
    }

    // The server's translation map replaces the old one and is announced; a failure keeps it.
    void customTranslations() {
        // The spy counts announcements: the first load from the default answer must announce
        // exactly once.
        QSignalSpy changed(app_.get(), &AppController::customTranslationsChanged);
        run([this]() -> QCoro::Task<> { co_await app_->loadCustomTranslations(); });
        QCOMPARE(QString::fromStdString(app_->customTranslations().dump()),
                 QStringLiteral("{\"香港\":\"Hong Kong\"}"));
        QCOMPARE(changed.count(), 1);
        // A 500 answer and an answer whose data is a text, not a map, each leave the map and the
        // announcement count unchanged.
        for (const Json& script :
             {Json{{"path", "/api/v1/customTranslate"}, {"status", 500}, {"body", {{"message", "x"}}}},
              Json{{"path", "/api/v1/customTranslate"}, {"body", {{"data", "text"}}}}}) {
            backend_->script(script);
            run([this]() -> QCoro::Task<> { co_await app_->loadCustomTranslations(); });
            QCOMPARE(QString::fromStdString(app_->customTranslations().dump()),
                     QStringLiteral("{\"香港\":\"Hong Kong\"}"));
            QCOMPARE(changed.count(), 1);
            // Reset after each scripted answer, so the next iteration starts from a clean log.
            backend_->reset();
        }
    }

    // A sign-out while a load waits for its answer: the answer that arrives after the store was
    // cleared is neither published nor stored.
    void loadThatOutlivesASignOut_data() {
        // route is the request the load is held on. For plans this is the user-plan step, so the
        // session end comes through a step whose other failures are ignored.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("storeKey");
        QTest::newRow("user info") << "user info"
                                   << "/api/v1/user/info" << pref::USER_INFO;
        QTest::newRow("subscription") << "subscription"
                                      << "/api/v1/user/getSubscribe" << pref::USER_SUBSCRIBE;
        // The user's plan is a step whose failures are ignored; the sign-out is not one of them.
        QTest::newRow("plans, at the user's plan") << "plans"
                                                   << "/api/v1/user/plan/fetch" << pref::SERVER_PLANS;
        QTest::newRow("notices") << "notices"
                                 << "/api/v1/user/notice/fetch" << pref::NOTICE;
    }
    void loadThatOutlivesASignOut() {
        QFETCH(QString, name);
        QFETCH(QString, route);
        QFETCH(QString, storeKey);
        if (name == "plans") publishUser();
        Loader l = loader(name);
        // The backend holds the first answer on this route until releaseHanging() is called.
        backend_->script({{"path", s(route)}, {"hang", true}, {"times", 1}});
        bool done = false;
        QString error;
        // Only SessionEndedError is caught, so a non-empty error proves the load ended with that
        // exception and not with some other failure.
        auto body = [&]() -> QCoro::Task<> {
            try {
                co_await l.load(true);
            } catch (const SessionEndedError& e) {
                error = QString::fromUtf8(e.what());
            }
            done = true;
        };
        // Calling body() starts the coroutine at once. The events processed by
        // QTRY_VERIFY_WITH_TIMEOUT carry it to the held request.
        auto task = body();
        QTRY_VERIFY_WITH_TIMEOUT(routes().contains(route), 30000);
        // The sign-out: the flag, the store cleared, the controllers reset.
        sessionState().setSignedOut(true);
        run([]() -> QCoro::Task<> { co_await clearPreferences(); });
        user_->resetUserController();
        subscribe_->resetSubscribeController();
        plan_->clearListController();
        notice_->resetNoticeController();
        // Lets the held answer through; the load then resumes after the sign-out.
        backend_->releaseHanging();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(!error.isEmpty());
        // Nothing is published or stored under the loader's key, and no other account key was
        // written back either.
        QVERIFY(l.published().is_null());
        QVERIFY(!prefString(storeKey));
        QCOMPARE(accountKeys(), QStringList());
    }

private:
    // The stored keys that hold an account's records.
    static QStringList accountKeys() {
        QStringList keys;
        for (const char* name : std::initializer_list<const char*>{
                 pref::USER_INFO, pref::USER_CONFIG, pref::USER_SUBSCRIBE, pref::SERVER_PLANS,
                 pref::SERVER_NODE_LIST, pref::NOTICE, pref::SHOULD_SHOW_NOTICE})
            if (prefString(key(name)) || prefBool(key(name))) keys << key(name);
        return keys;
    }
};

// Runs without a GUI application; the Qt event loop it provides is what the QTRY waits and the
// coroutines resume on.
QTEST_GUILESS_MAIN(TestCachedLoaders)
#include "test_cached_loaders.moc"
