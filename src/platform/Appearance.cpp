/*
 * Reports whether the platform looks dark and emits changed() only when that answer flips. On
 * Windows, WindowsAppearance reads the apps theme once at start, then reads it again each time the
 * watch's event handle fires. Elsewhere, PortalAppearance asks the desktop portal's Settings
 * interface once, asynchronously, and then follows its SettingChanged signal. Whenever the portal
 * gives no preference, it falls back to the application palette. Each class caches its answer in
 * dark_ and compares against it before emitting. createDefault picks the implementation at compile
 * time.
 */
#include "platform/Appearance.h"

#include "base/Logging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <functional>
#include <optional>

#ifdef Q_OS_WIN
#include "platform/win32/Appearance.h"

#include <QWinEventNotifier>
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace kivo {

bool paletteIsDark() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Qt's lightness runs from 0 to 255, so the midpoint splits dark from light: a window colour
    // of lightness 30 is dark, one of 200 is light.
    return window.lightness() < 128;
}

// The portal sends 1 for dark and 2 for light; 0, or an unknown value such as 7, falls to
// NoPreference.
PortalScheme portalSchemeFromValue(uint value) {
    switch (value) {
    case 1:
        return PortalScheme::Dark;
    case 2:
        return PortalScheme::Light;
    default:
        return PortalScheme::NoPreference;
    }
}

namespace {

// Watches the application palette, for platforms and moments where it is the only source.
class PaletteWatcher : public QObject {
public:
    template <class Fn>
    explicit PaletteWatcher(QObject* parent, Fn onChange)
        : QObject(parent)
        , onChange_(onChange) {
        // A filter on qApp sees events for every object, so the check below keeps only the
        // application's own palette change; without an application no filter is installed and
        // onChange_ never runs.
        if (qApp) qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) onChange_();
        // Returning false lets every event go on to its target; the filter only observes.
        return false;
    }

private:
    std::function<void()> onChange_;
};

#ifdef Q_OS_WIN
// The adapter over the Win32 core: reads AppsUseLightTheme and re-reads it whenever the
// Personalize key signals a change (an absent value is light, as Windows shows it).
class WindowsAppearance final : public Appearance {
public:
    WindowsAppearance() {
        // When the registry read fails, the palette gives the first answer.
        dark_ = readDark().value_or(paletteIsDark());
        auto watch = win32::AppsThemeWatch::start();
        // Without a watch, the value read here stays for the object's lifetime and no notifier
        // exists.
        if (!watch.ok()) return;
        watch_.emplace(std::move(*watch.value));
        notifier_ = new QWinEventNotifier(reinterpret_cast<HANDLE>(watch_->event()), this);
        connect(notifier_, &QWinEventNotifier::activated, this, [this] {
            watch_->rearm();
            // A failed read keeps the previous value, so a read error never emits changed() on its
            // own.
            const bool dark = readDark().value_or(dark_);
            if (dark != dark_) {
                dark_ = dark;
                emit changed();
            }
        });
    }
    bool dark() const override { return dark_; }

private:
    static std::optional<bool> readDark() {
        const auto read = win32::readAppsTheme();
        if (!read.ok()) return std::nullopt;
        // An empty result counts as light.
        if (!*read.value) return false;
        return **read.value == win32::AppsTheme::Dark;
    }
    bool dark_ = false;
    std::optional<win32::AppsThemeWatch> watch_;
    QWinEventNotifier* notifier_ = nullptr;
};
#else
constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceNamespace = "org.freedesktop.appearance";
constexpr auto kColorSchemeKey = "color-scheme";

// Read answers a variant that older portals wrap once more; unwrap every layer.
QVariant unwrap(QVariant v) {
    // The type id is checked as well as convertibility, so only a real QDBusVariant is opened; the
    // loop peels nested layers until a plain value remains.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

class PortalAppearance final : public Appearance {
    Q_OBJECT
public:
    explicit PortalAppearance(const QDBusConnection& bus)
        : bus_(bus) {
        // Palette changes also go through update(), which consults the palette only while scheme_
        // is NoPreference; the watcher is owned by this object.
        new PaletteWatcher(this, [this] { update(); });
        // Failing to subscribe is only logged; the one-time Read below still runs, so the initial
        // scheme can still arrive.
        const bool listening =
            bus_.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                         QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                         // clang-format off
                                            SLOT(onSettingChanged(QDBusMessage)));
        // clang-format on
        if (!listening)
            logWarning(lcApp()) << "appearance: the portal SettingChanged cannot be followed"
                       << bus_.lastError().message();
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
            QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
        call << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
        // The call times out after 2000 ms. The watcher is parented to this object and deletes
        // itself once it has finished.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            // An error reply or one without arguments leaves scheme_ as it was, but update() still
            // runs so the palette answer is rechecked.
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                const QVariant value = unwrap(reply.arguments().first());
                bool ok = false;
                // A value that is not a number counts as no preference.
                const uint scheme = value.toUInt(&ok);
                scheme_ = ok ? portalSchemeFromValue(scheme) : PortalScheme::NoPreference;
            }
            update();
        });
        // This runs before any reply can arrive, because the reply is delivered later through the
        // event loop; until then the palette decides.
        dark_ = paletteIsDark();
    }
    bool dark() const override { return dark_; }

private slots:
    // SettingChanged(s namespace, s key, v value).
    void onSettingChanged(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        // The portal sends every setting on this one signal, so anything outside the appearance
        // color-scheme key is ignored, as are short messages.
        if (args.size() < 3) return;
        if (args[0].toString() != QLatin1String(kAppearanceNamespace) ||
            args[1].toString() != QLatin1String(kColorSchemeKey))
            return;
        bool ok = false;
        const uint scheme = unwrap(args[2]).toUInt(&ok);
        scheme_ = ok ? portalSchemeFromValue(scheme) : PortalScheme::NoPreference;
        update();
    }

private:
    void update() {
        // For example, Light with a dark palette gives false, while NoPreference takes whatever
        // the palette says.
        const bool dark = scheme_ == PortalScheme::Dark    ? true
                          : scheme_ == PortalScheme::Light ? false
                                                           : paletteIsDark();
        // Repeated answers are swallowed, so listeners hear only real flips.
        if (dark == dark_) return;
        dark_ = dark;
        emit changed();
    }

    QDBusConnection bus_;
    PortalScheme scheme_ = PortalScheme::NoPreference;
    bool dark_ = false;
};
#endif
} // namespace

#ifndef Q_OS_WIN
std::unique_ptr<Appearance> createPortalAppearance(const QDBusConnection& bus) {
    return std::make_unique<PortalAppearance>(bus);
}
#endif

std::unique_ptr<Appearance> Appearance::createDefault() {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsAppearance>();
#else
    return createPortalAppearance(QDBusConnection::sessionBus());
#endif
}

} // namespace kivo

#ifndef Q_OS_WIN
#include "Appearance.moc"
#endif
