/*
 * Tests `HomeFlags` through Qt's meta-object system. A data-driven case takes each named property
 * and checks its initial value. It then sets a new value twice, expecting exactly one notify
 * signal, and expects `reset()` to restore the initial value with one more signal. A second case
 * covers the promotion configuration, which is stored as JSON and read back as a `QVariantMap`.
 */
#include "data/HomeFlags.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

using namespace kivo;

class HomeFlagsTest : public QObject {
    Q_OBJECT
private slots:
    // Every flag: its initial value, one change notification per real change, and reset() back.
    void fields_data() {
        // Property name looked up through `QMetaObject`; a misspelt name fails the validity check
        // instead of being skipped.
        QTest::addColumn<QByteArray>("property");
        // Expected value right after construction and again after `reset()`.
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("changed");
        QTest::newRow("isRefreshing") << QByteArray("isRefreshing") << QVariant(true) << QVariant(false);
        QTest::newRow("isPlanActive") << QByteArray("isPlanActive") << QVariant(true) << QVariant(false);
        QTest::newRow("hasTrafficLeft") << QByteArray("hasTrafficLeft") << QVariant(true) << QVariant(false);
        QTest::newRow("isOrdering") << QByteArray("isOrdering") << QVariant(false) << QVariant(true);
        QTest::newRow("isSwitching") << QByteArray("isSwitching") << QVariant(false) << QVariant(true);
        QTest::newRow("isCheckingServers")
            << QByteArray("isCheckingServers") << QVariant(false) << QVariant(true);
        QTest::newRow("isStarting") << QByteArray("isStarting") << QVariant(false) << QVariant(true);
        QTest::newRow("switchingOn") << QByteArray("switchingOn") << QVariant(true) << QVariant(false);
        QTest::newRow("isDataLoading") << QByteArray("isDataLoading") << QVariant(true) << QVariant(false);
        QTest::newRow("resetSheetOpen") << QByteArray("resetSheetOpen") << QVariant(false) << QVariant(true);
        // The initial value equals the constructor argument of `fields`, 1700000000123, so this
        // row shows the constructor seeds `lastRefreshMs`.
        QTest::newRow("lastRefreshMs") << QByteArray("lastRefreshMs") << QVariant(qint64(1700000000123))
                                       << QVariant(qint64(1800000000000));
        QTest::newRow("promotionHidden")
            << QByteArray("promotionHidden") << QVariant(true) << QVariant(false);
        QTest::newRow("proxyWatchBusy") << QByteArray("proxyWatchBusy") << QVariant(false) << QVariant(true);
        QTest::newRow("proxyWatchPaused")
            << QByteArray("proxyWatchPaused") << QVariant(false) << QVariant(true);
        QTest::newRow("noticeIndex") << QByteArray("noticeIndex") << QVariant(0) << QVariant(2);
        QTest::newRow("inviteLoading") << QByteArray("inviteLoading") << QVariant(false) << QVariant(true);
        QTest::newRow("paymentPending") << QByteArray("paymentPending") << QVariant(false) << QVariant(true);
    }
    void fields() {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, changed);
        HomeFlags flags(1700000000123);
        // `indexOfProperty` gives -1 for an unknown name, and property(-1) is an invalid
        // `QMetaProperty`, which the next check catches.
        const QMetaProperty meta =
            flags.metaObject()->property(flags.metaObject()->indexOfProperty(property));
        QVERIFY(meta.isValid() && meta.hasNotifySignal());
        // Spies on the property's own notify signal, obtained as a `QMetaMethod`, so each row
        // watches its own signal.
        QSignalSpy spy(&flags, meta.notifySignal());
        QCOMPARE(flags.property(property), initial);
        // `setProperty` returns true only for a declared property whose write succeeded.
        QVERIFY(flags.setProperty(property, changed));
        // Writing the same value again must not notify: the spy count of 1 below proves the setter
        // skips unchanged values.
        QVERIFY(flags.setProperty(property, changed));
        QCOMPARE(flags.property(property), changed);
        QCOMPARE(spy.count(), 1);
        // Reset changes the value back, so it must emit exactly one more notification, making the
        // count 2.
        flags.reset();
        QCOMPARE(flags.property(property), initial);
        QCOMPARE(spy.count(), 2);
    }

    void promotionConfig() {
        HomeFlags flags;
        // A default-constructed `HomeFlags` starts `lastRefreshMs` at 0, unlike the seeded
        // constructor in `fields`.
        QCOMPARE(flags.lastRefreshMs(), qint64(0));
        QSignalSpy spy(&flags, &HomeFlags::promotionConfigChanged);
        QVERIFY(flags.property("promotionConfig").toMap().isEmpty());
        // Nested JSON objects come back as nested `QVariantMap`s, as the `zh` lookup below shows.
        flags.setPromotionConfig(
            Json{{"enable", true}, {"zh", {{"float_icon", "a.png"}, {"url", "https://x/zh"}}}});
        const QVariantMap map = flags.property("promotionConfig").toMap();
        QCOMPARE(map.value("enable"), QVariant(true));
        QCOMPARE(map.value("zh").toMap().value("url"), QVariant("https://x/zh"));
        // Anything but an object reads as an empty configuration.
        flags.setPromotionConfig(Json::array());
        QVERIFY(flags.promotionConfig().is_object() && flags.promotionConfig().empty());
        // One signal per real change: the object set and then the empty configuration.
        QCOMPARE(spy.count(), 2);
        flags.reset();
        // Reset emits no `promotionConfigChanged` here, where the configuration is already empty.
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_GUILESS_MAIN(HomeFlagsTest)
#include "test_home_flags.moc"
