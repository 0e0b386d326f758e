// The notification page's controller and the newest-notice popup: the read marks in the preference
// store, the page refresh against the dev backend (a real process), the pull-to-refresh throttle,
// the popup's choice and answers, and what a notice shows.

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
#include "shell/Router.h"
#include "shell/Translations.h"
#include "store/NoticePopup.h"
#include "store/NoticeTexts.h"
#include "store/NoticesPageController.h"
#include "support/LoadersBackend.h"
#include "support/TestEnv.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {
QString key(const char* name) {
    return QString::fromLatin1(name);
}

NoticeInfo notice(qint64 id, QString content = {}) {
    NoticeInfo n;
    n.id = id;
    n.title = QStringLiteral("T%1").arg(id);
    n.content = content.isEmpty() ? QStringLiteral("<p>%1</p>").arg(id) : content;
    n.created_at = 1700000000;
    return n;
}

// The root's page stack as the router moves it.
class FakeNavigator : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void pushPage(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void replacePage(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void replaceAllPages(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void popPages(const QVariant&) {}
};

// A dialog as the router and the popup see one: open(), close() and visible.
class FakeDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible MEMBER visible)
public:
    bool visible = false;
    int opened = 0;
    Q_INVOKABLE void open() {
        visible = true;
        ++opened;
    }
    Q_INVOKABLE void close() { visible = false; }
};

} // namespace

class TestNotices : public QObject {
    Q_OBJECT
    LoadersBackend world_;
    DevBackend* backend_ = nullptr;
    ApiClient* client_ = nullptr;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<NoticeController> notices_;
    std::unique_ptr<Translations> translations_;
    // The app-wide flags the page is built with: it resets their ticker.
    std::unique_ptr<HomeFlags> homeFlags_;

    // The requests since the case began, without the server translations that every page refresh
    // starts beside its notice fetch.
    QStringList routes() { return world_.routes({QStringLiteral("/api/v1/customTranslate")}); }

    std::unique_ptr<NoticesPageController> page() {
        return std::make_unique<NoticesPageController>(NoticesPageController::Targets{
            notices_.get(), app_.get(), nullptr, translations_.get(), homeFlags_.get()});
    }

    Json storedReadIds() {
        Json out;
        runTask(
            [&]() -> QCoro::Task<> { out = co_await getJsonListPreference(key(pref::NOTICE_READ_ID_LIST)); });
        return out;
    }

    // The backend's notices [5, 4, 3], with 4 stored as read.
    void scriptFiveFourThree() {
        Json list = Json::array();
        for (int id : {5, 4, 3})
            list.push_back({{"id", id},
                            {"title", "T" + std::to_string(id)},
                            {"content", "<p>x</p>"},
                            {"created_at", 1700000000},
                            {"updated_at", 1700000000}});
        backend_->script({{"path", "/api/v1/user/notice/fetch"}, {"body", {{"data", list}}}});
        runTask([&]() -> QCoro::Task<> {
            co_await setJsonListPreference(key(pref::NOTICE_READ_ID_LIST), Json::array({4}));
        });
    }

private slots:
    void initTestCase() {
        QVERIFY(world_.start());
        backend_ = world_.backend.get();
        client_ = world_.client.get();
    }

    void init() {
        data_ = std::make_unique<TestDataDir>();
        app_ = std::make_unique<AppController>(client_);
        notices_ = std::make_unique<NoticeController>(client_);
        translations_ = std::make_unique<Translations>(QString(), nullptr, nullptr);
        translations_->setPreferredLanguages(QStringList{QStringLiteral("en-US")});
        runTask(signInLoadersUser);
        backend_->reset();
    }

    void cleanup() {
        Clock::setNowOffsetMs(0);
        homeFlags_.reset();
        translations_.reset();
        notices_.reset();
        app_.reset();
        data_.reset();
    }

    void cleanupTestCase() { world_ = {}; }

    // Opening an unread notice stores its id after the read ones and the title loses its weight;
    // "mark_as_read" adds the rest once each and the ticker goes back to the start; an id that is
    // not listed adds nothing.
    void markingRead() {
        scriptFiveFourThree();
        homeFlags_ = std::make_unique<HomeFlags>(0);
        auto* home = homeFlags_.get();
        home->setNoticeIndex(2);
        auto p = page();
        p->onStart();
        QTRY_VERIFY(!p->isFirstLoad());
        QCOMPARE(app_->unreadNoticeCount(), 2);

        runTask([&]() -> QCoro::Task<> { co_await markNoticesRead(*notices_, 5); });
        QCOMPARE(QString::fromStdString(storedReadIds().dump()), QStringLiteral("[4,5]"));
        QCOMPARE(notices_->readNoticeIds(), (QList<qint64>{4, 5}));
        QCOMPARE(notices_->unreadNotices().size(), std::size_t(1));

        runTask([&]() -> QCoro::Task<> { co_await markNoticesRead(*notices_, 99); });
        QCOMPARE(QString::fromStdString(storedReadIds().dump()), QStringLiteral("[4,5]"));

        runTask([&]() -> QCoro::Task<> { co_await p->markNoticeReadOnPage(-1); });
        QCOMPARE(QString::fromStdString(storedReadIds().dump()), QStringLiteral("[4,5,3]"));
        QCOMPARE(app_->unreadNoticeCount(), 0);
        QCOMPARE(home->noticeIndex(), 0);
        QVERIFY(notices_->unreadNotices().empty());
    }

    // The page's panel: opening the unread notice 5 marks it, its weight falls from 700 to 600 and
    // the bell count by one; "mark_as_read" says so at once.
    void panelToggleMarksAndCounts() {
        scriptFiveFourThree();
        MessageLog messages;
        auto p = page();
        p->onStart();
        QVERIFY(p->isFirstLoad());
        QTRY_VERIFY(!p->isFirstLoad());
        QCOMPARE(p->notices().size(), std::size_t(3));
        QCOMPARE(p->expanded(), (QList<bool>{false, false, false}));
        QCOMPARE(app_->unreadNoticeCount(), 2);
        QCOMPARE(p->panels()[0].toMap()[QStringLiteral("titleWeight")].toInt(), 700);

        p->onNoticePanelToggled(0, true);
        QCOMPARE(p->expanded()[0], true);
        QTRY_COMPARE(app_->unreadNoticeCount(), 1);
        QCOMPARE(QString::fromStdString(storedReadIds().dump()), QStringLiteral("[4,5]"));
        QCOMPARE(p->panels()[0].toMap()[QStringLiteral("titleWeight")].toInt(), 600);
        // Closing a read one marks nothing more.
        p->onNoticePanelToggled(0, false);
        QCOMPARE(p->expanded()[0], false);

        p->onMarkAllReadTapped();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].key, QStringLiteral("read_all_success"));
        QVERIFY(messages.shown[0].green);
        QTRY_COMPARE(app_->unreadNoticeCount(), 0);
        QCOMPARE(QString::fromStdString(storedReadIds().dump()), QStringLiteral("[4,5,3]"));
    }

    // Pull-to-refresh: the first pull fetches; 30 s after it a red refusal and no request; 60 s
    // after it a forced fetch again.
    void pullThrottle() {
        MessageLog messages;
        auto p = page();
        runTask([&]() -> QCoro::Task<> { co_await p->manualRefreshNotices(); });
        QCOMPARE(routes(), QStringList{QStringLiteral("/api/v1/user/notice/fetch")});
        QCOMPARE(messages.shown.last().key, QStringLiteral("refresh_success"));
        QVERIFY(messages.shown.last().green);
        QVERIFY(!p->isLoading());

        backend_->reset();
        Clock::setNowOffsetMs(30'000);
        runTask([&]() -> QCoro::Task<> { co_await p->manualRefreshNotices(); });
        QCOMPARE(routes(), QStringList());
        QCOMPARE(messages.shown.last().key, QStringLiteral("refresh_too_frequently"));
        QVERIFY(!messages.shown.last().green);

        Clock::setNowOffsetMs(60'500);
        runTask([&]() -> QCoro::Task<> { co_await p->manualRefreshNotices(); });
        QCOMPARE(routes(), QStringList{QStringLiteral("/api/v1/user/notice/fetch")});
        QCOMPARE(messages.shown.last().key, QStringLiteral("refresh_success"));
    }

    // The scheduler's call loads nothing 11 hours after the stamp and loads 12 hours after it,
    // without the read ids.
    void scheduledRefreshGate_data() {
        QTest::addColumn<qint64>("ageSecs");
        QTest::addColumn<bool>("loads");
        QTest::newRow("11 h") << qint64(11 * 3600) << false;
        QTest::newRow("12 h") << qint64(12 * 3600) << true;
    }
    void scheduledRefreshGate() {
        QFETCH(qint64, ageSecs);
        QFETCH(bool, loads);
        const qint64 stamp = Clock::nowMs() - ageSecs * 1000;
        runTask([&]() -> QCoro::Task<> {
            co_await setPreference(key(pref::NOTICE_REFRESH_TIME), stamp);
            // A read list that fails to load would stop a refresh that reads it.
            co_await setPreference(key(pref::NOTICE_READ_ID_LIST), QStringLiteral("[\"x\"]"));
        });
        auto p = page();
        runTask([&]() -> QCoro::Task<> { co_await p->refreshNoticesPage(true, false); });
        QCOMPARE(routes(), loads ? QStringList{QStringLiteral("/api/v1/user/notice/fetch")} : QStringList());
        QCOMPARE(p->notices().size(), loads ? std::size_t(2) : std::size_t(0));
        QVERIFY(!p->isLoading());
    }

    // The popup shows the first notice even when only another one is unread; not while a page or a
    // dialog lies above the frame; after "ok" the next resume shows nothing.
    void popup() {
        FakeNavigator navigator;
        Router router;
        router.attach(&navigator, {QStringLiteral("/fullapp"), QStringLiteral("/notification")});
        router.replaceAll(QStringLiteral("/fullapp"));
        FakeDialog dialog;
        FakeDialog other;
        NoticePopup popup({notices_.get(), app_.get(), &router, translations_.get()});
        popup.attachDialog(&dialog);
        notices_->publishNotices({notice(5, QStringLiteral("a<br>b <b>c</b>")), notice(4)});
        runTask([&]() -> QCoro::Task<> {
            co_await setJsonListPreference(key(pref::NOTICE_READ_ID_LIST), Json::array({5}));
            co_await notices_->loadNoticeReadIds();
            co_await setPreference(key(pref::SHOULD_SHOW_NOTICE), true);
        });
        notices_->setUnreadNotices({notice(4)});

        router.push(QStringLiteral("/notification"));
        runTask([&]() -> QCoro::Task<> { co_await popup.maybeShowNoticePopup(); });
        QCOMPARE(dialog.opened, 0);
        router.back();
        router.showOverlay(&other);
        runTask([&]() -> QCoro::Task<> { co_await popup.maybeShowNoticePopup(); });
        QCOMPARE(dialog.opened, 0);
        other.close();

        runTask([&]() -> QCoro::Task<> { co_await popup.maybeShowNoticePopup(); });
        QCOMPARE(dialog.opened, 1);
        QCOMPARE(popup.text(), QStringLiteral("a\nb <b>c</b>"));
        // Open already: a second check shows nothing more.
        runTask([&]() -> QCoro::Task<> { co_await popup.maybeShowNoticePopup(); });
        QCOMPARE(dialog.opened, 1);

        popup.confirm();
        QVERIFY(!dialog.visible);
        QTRY_COMPARE(prefBool(key(pref::SHOULD_SHOW_NOTICE)), std::optional<bool>(false));
        runTask([&]() -> QCoro::Task<> { co_await popup.maybeShowNoticePopup(); });
        QCOMPARE(dialog.opened, 1);

        // "go_notice_center" opens the page.
        runTask([&]() -> QCoro::Task<> { co_await setPreference(key(pref::SHOULD_SHOW_NOTICE), true); });
        runTask([&]() -> QCoro::Task<> { co_await popup.maybeShowNoticePopup(); });
        QCOMPARE(dialog.opened, 2);
        popup.goNoticeCenter();
        QCOMPARE(router.current(), QStringLiteral("/notification"));
        QTRY_COMPARE(prefBool(key(pref::SHOULD_SHOW_NOTICE)), std::optional<bool>(false));
    }

    // Titles and bodies: the server's map on a platform that is not Chinese; the notice's own
    // otherwise or when the key is missing.
    void noticeTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("title");
        QTest::newRow("English, translated") << "en"
                                             << R"({"notification_5_title":"Hi"})"
                                             << "Hi";
        QTest::newRow("English, empty map") << "en"
                                            << "{}"
                                            << "T5";
        QTest::newRow("Chinese keeps its own") << "zh"
                                               << R"({"notification_5_title":"Hi"})"
                                               << "T5";
    }
    void noticeTexts() {
        QFETCH(QString, language);
        QFETCH(QString, map);
        QFETCH(QString, title);
        QCOMPARE(noticeText(notice(5), "title", Json::parse(map.toStdString()), language), title);
    }

    // Local time in the test's zone (TZ), English month names.
    void dateText() { QCOMPARE(noticeDateText(1700000000), QStringLiteral("14 Nov 2023")); }

    // A body with a remote image, shown as the page shows it, makes no request: the image is taken
    // out, the text and the link stay.
    void bodyLoadsNoImage() {
        const QString html = QStringLiteral("<p>hello <a href=\"https://kivo.test/x\">link</a>"
                                            "<img src=\"%1\"></p>")
                                 .arg(backend_->url(QStringLiteral("/remote.png")));
        const QString safe = safeNoticeHtml(html);
        QVERIFY(!safe.contains(QLatin1String("remote.png")));
        QVERIFY(safe.contains(QLatin1String("https://kivo.test/x")));
        QVERIFY(safe.contains(QLatin1String("hello")));

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nText { textFormat: Text.RichText; width: 300 }", QUrl());
        std::unique_ptr<QObject> text(component.create());
        QVERIFY2(text, qPrintable(component.errorString()));
        text->setProperty("text", safe);
        QTest::qWait(300);
        QCOMPARE(routes(), QStringList());
    }
};

QTEST_MAIN(TestNotices)
#include "test_notices.moc"
