// kivo-deskportal [--scheme dark|light|none]   serves the desktop's appearance on the session bus
// kivo-deskportal set dark|light|none          switches the one serving there
// kivo-deskportal get                          prints what it answers
//
// A bare X display has no desktop, so nothing answers the appearance setting the client follows
// (src/platform/Appearance.cpp). This one owns the desktop portal's name on the bus it is given
// (DBUS_SESSION_BUS_ADDRESS), answers the setting's Read and sends SettingChanged when it is
// switched. It prints "ready" once the name is its own.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace {
// The portal's name, object path and Settings interface, and the one namespace and key pair this
// portal answers. Any other pair gets NotFound.
constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettings = "org.freedesktop.portal.Settings";
constexpr auto kNamespace = "org.freedesktop.appearance";
constexpr auto kKey = "color-scheme";
// Where the switch is asked, beside the portal's own object.
constexpr auto kControlPath = "/org/kivo/deskportal";
// The private interface that carries SetColorScheme, exported at kControlPath beside the portal's
// object.
constexpr auto kControl = "org.kivo.DeskPortal";

// The setting's values: 0 no preference, 1 dark, 2 light.
std::optional<uint> schemeOf(const QString& word) {
    // An unknown word gives nullopt, which main turns into the usage message; for example,
    // "--scheme blue" exits 2.
    if (word == QLatin1String("none")) return 0;
    if (word == QLatin1String("dark")) return 1;
    if (word == QLatin1String("light")) return 2;
    return std::nullopt;
}
QString wordOf(uint scheme) {
    // The inverse of schemeOf, used for printing. Any value other than 1 or 2 prints as none.
    return scheme == 1 ? QStringLiteral("dark") : scheme == 2 ? QStringLiteral("light") : QStringLiteral("none");
}

// Exported at kPath as the portal's Settings interface. Its Read slot serves the current scheme,
// which Control changes through a shared reference.
class Settings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Holds 0, 1 or 2, as in schemeOf. serve sets the starting value and Control::SetColorScheme
    // changes it.
    uint scheme = 0;

public slots:
    QDBusVariant Read(const QString& ns, const QString& key) {
        if (ns != QLatin1String(kNamespace) || key != QLatin1String(kKey)) {
            // QDBusContext lets the slot answer with a D-Bus error, and the empty variant returned
            // after it is not sent as a reply.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("no such setting: %1 %2").arg(ns, key));
            return {};
        }
        // The uint is wrapped in a variant, so the reply's argument is a variant holding a u. The
        // get mode unwraps it.
        return QDBusVariant(QVariant::fromValue(scheme));
    }
};

class Control : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kivo.DeskPortal")
public:
    Control(Settings& settings, QDBusConnection bus)
        : settings_(settings)
        , bus_(bus) {}

public slots:
    // An out-of-range value is refused with InvalidArgs and leaves the scheme as it was.
    void SetColorScheme(uint scheme) {
        if (scheme > 2) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("0, 1 or 2"));
            return;
        }
        const bool changed = scheme != settings_.scheme;
        settings_.scheme = scheme;
        // The value is printed even when it has not changed, so anyone watching stdout sees every
        // set.
        std::printf("color-scheme %s\n", qPrintable(wordOf(scheme)));
        std::fflush(stdout);
        // SettingChanged goes out only on a real change: setting dark twice signals once.
        if (!changed) return;
        // The signal is sent from the Settings object's path and interface, the same place the
        // setting is read from.
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kSettings),
                                                         QStringLiteral("SettingChanged"));
        signal << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey)
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        bus_.send(signal);
    }

private:
    Settings& settings_;
    QDBusConnection bus_;
};

int fail(const QString& why) {
    std::fprintf(stderr, "kivo-deskportal: %s\n", qPrintable(why));
    return 1;
}

int serve(uint scheme) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    Settings settings;
    settings.scheme = scheme;
    Control control(settings, bus);
    // Both objects are exported before the name is claimed, so once the name appears and "ready"
    // is printed, a Read finds its object.
    if (!bus.registerObject(QString::fromLatin1(kPath), &settings, QDBusConnection::ExportAllSlots) ||
        !bus.registerObject(QString::fromLatin1(kControlPath), &control, QDBusConnection::ExportAllSlots))
        return fail(QStringLiteral("cannot export the portal's objects"));
    // This fails when another process already owns the name, such as a real desktop portal or a
    // second instance; the tool then exits 1.
    if (!bus.registerService(QString::fromLatin1(kService)))
        return fail(QStringLiteral("the portal's name is taken on this bus ") + bus.lastError().message());
    std::printf("ready, color-scheme %s\n", qPrintable(wordOf(scheme)));
    std::fflush(stdout);
    // Runs until the process is ended. settings and control live in this stack frame for as long
    // as the loop runs.
    return QCoreApplication::exec();
}

int call(const QString& path, const QString& interface, const QString& method, const QVariantList& args,
         QDBusMessage& reply) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    // Both set and get address the portal's well-known name, so they reach whichever process owns
    // it on this bus.
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path, interface, method);
    message.setArguments(args);
    // Blocks for up to 5000 ms. A timeout or an error reply comes back as a message that is not a
    // reply, and the tool exits 1 with its text.
    reply = bus.call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) return fail(reply.errorMessage());
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: kivo-deskportal [--scheme dark|light|none] | set dark|light|none | get\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // With no arguments, the portal serves scheme 0, no preference.
    if (args.isEmpty()) return serve(0);
    if (args.size() == 2 && args[0] == QLatin1String("--scheme")) {
        const auto scheme = schemeOf(args[1]);
        return scheme ? serve(*scheme) : usage();
    }
    if (args.size() == 2 && args[0] == QLatin1String("set")) {
        const auto scheme = schemeOf(args[1]);
        if (!scheme) return usage();
        QDBusMessage reply;
        return call(QString::fromLatin1(kControlPath), QString::fromLatin1(kControl), QStringLiteral("SetColorScheme"),
                    {QVariant::fromValue(*scheme)}, reply);
    }
    if (args.size() == 1 && args[0] == QLatin1String("get")) {
        QDBusMessage reply;
        if (const int rc = call(QString::fromLatin1(kPath), QString::fromLatin1(kSettings), QStringLiteral("Read"),
                                {QString::fromLatin1(kNamespace), QString::fromLatin1(kKey)}, reply))
            return rc;
        QVariant value = reply.arguments().value(0);
        while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        std::printf("%s\n", qPrintable(wordOf(value.toUInt())));
        return 0;
    }
    return usage();
}

#include "main.moc"
