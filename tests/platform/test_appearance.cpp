// The light/dark appearance of the platform: the desktop portal's color-scheme over D-Bus, with a
// portal of our own on a private bus, and the palette when the portal has no answer.
#include "AppearanceKit.h"
#include "platform/Appearance.h"
#include "support/PrivateBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace kivo;
using kivo::test::PrivateBus;

namespace {
// The Settings interface of a desktop portal, with a color-scheme the test sets.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
    bool wrapTwice = true; // older portals wrap the value in one more variant
    int reads = 0;

public slots:
    QDBusVariant Read(const QString& ns, const QString& key) {
        ++reads;
        if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return {};
        const QVariant inner = QVariant::fromValue(scheme);
        return wrapTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(inner))) : QDBusVariant(inner);
    }

public:
    void change(const QDBusConnection& bus, uint value) {
        scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        QDBusConnection(bus).send(signal);
    }
};

} // namespace

class TestAppearance : public QObject {
    Q_OBJECT
private slots:
    // A light palette, so that "the palette decides" reads as light.
    void initTestCase() {
        kivo::test::useLightPalette();
        QVERIFY(!paletteIsDark());
    }

    void portalValues_data() {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("scheme");
        QTest::newRow("no preference") << 0u << int(PortalScheme::NoPreference);
        QTest::newRow("dark") << 1u << int(PortalScheme::Dark);
        QTest::newRow("light") << 2u << int(PortalScheme::Light);
        QTest::newRow("unknown") << 7u << int(PortalScheme::NoPreference);
    }
    void portalValues() {
        QFETCH(uint, value);
        QFETCH(int, scheme);
        QCOMPARE(int(portalSchemeFromValue(value)), scheme);
    }

    // The portal's answer decides, its change signal follows, "no preference" falls back to the
    // palette (light here), and the answer's double wrapping does not matter.
    void followsThePortal() {
        PrivateBus bus;
        if (bus.address.isEmpty()) QSKIP("dbus-daemon is not available");
        QDBusConnection server = bus.connect(QStringLiteral("portal"));
        QVERIFY(server.isConnected());
        FakePortal portal;
        portal.scheme = 1;
        QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        QDBusConnection client = bus.connect(QStringLiteral("client"));
        auto appearance = createPortalAppearance(client);
        QSignalSpy changed(appearance.get(), &Appearance::changed);
        QVERIFY(!appearance->dark()); // the palette until the answer arrives
        QTRY_VERIFY(appearance->dark());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(portal.reads, 1);

        portal.change(server, 2);
        QTRY_VERIFY(!appearance->dark());
        QCOMPARE(changed.count(), 2);

        portal.change(server, 1);
        QTRY_VERIFY(appearance->dark());
        portal.change(server, 0); // no preference: the palette (light) decides
        QTRY_VERIFY(!appearance->dark());
        QCOMPARE(changed.count(), 4);

        // A setting of another namespace changes nothing.
        QDBusMessage other = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                        QStringLiteral("org.freedesktop.portal.Settings"),
                                                        QStringLiteral("SettingChanged"));
        other << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("color-scheme")
              << QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)));
        server.send(other);
        QTest::qWait(100);
        QVERIFY(!appearance->dark());
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    void singleWrappedAnswer() {
        PrivateBus bus;
        if (bus.address.isEmpty()) QSKIP("dbus-daemon is not available");
        QDBusConnection server = bus.connect(QStringLiteral("portal2"));
        FakePortal portal;
        portal.scheme = 1;
        portal.wrapTwice = false;
        QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        auto appearance = createPortalAppearance(bus.connect(QStringLiteral("client2")));
        QTRY_VERIFY(appearance->dark());
        QDBusConnection::disconnectFromBus(QStringLiteral("client2"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal2"));
    }

    // No portal on the bus: the palette decides and nothing fails.
    void withoutAPortal() {
        PrivateBus bus;
        if (bus.address.isEmpty()) QSKIP("dbus-daemon is not available");
        auto appearance = createPortalAppearance(bus.connect(QStringLiteral("lonely")));
        QSignalSpy changed(appearance.get(), &Appearance::changed);
        QTest::qWait(300);
        QCOMPARE(appearance->dark(), paletteIsDark());
        QCOMPARE(changed.count(), 0);
        QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
    }

    void fake() {
        FakeAppearance fake(false);
        QSignalSpy changed(&fake, &Appearance::changed);
        fake.setDark(true);
        fake.setDark(true);
        QVERIFY(fake.dark());
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(TestAppearance)
#include "test_appearance.moc"
