#pragma once

#include "platform/Facility.h"

#include <QObject>
#include <memory>

class QDBusConnection;

namespace kivo {

// The platform's light or dark appearance (Qt 6.4 has no colour-scheme API of its own).
//   Windows: HKCU\...\Themes\Personalize AppsUseLightTheme, watched for changes.
//   Linux: the desktop portal's org.freedesktop.appearance color-scheme over D-Bus and its
//          SettingChanged signal; without a portal answer (or "no preference") the palette decides.
// Tests install a FakeAppearance.
class Appearance : public QObject, public Facility<Appearance> {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool dark() const = 0;
    static std::unique_ptr<Appearance> createDefault();

signals:
    // The appearance changed; read dark() again.
    void changed();
};

// Dark when the application palette's window colour is dark.
bool paletteIsDark();

// The desktop portal's appearance on a given bus (the session bus in the client, a private bus in
// tests). Reads the setting once, asynchronously, then follows SettingChanged; until an answer
// arrives, and whenever the portal says "no preference" or is missing, the palette decides.
std::unique_ptr<Appearance> createPortalAppearance(const QDBusConnection& bus);

// The portal's color-scheme value: 1 prefers dark, 2 prefers light, 0 (and anything else) none.
enum class PortalScheme { NoPreference, Dark, Light };
PortalScheme portalSchemeFromValue(uint value);

class FakeAppearance final : public Appearance {
    Q_OBJECT
public:
    explicit FakeAppearance(bool dark = false)
        : dark_(dark) {}
    bool dark() const override { return dark_; }
    void setDark(bool dark) {
        if (dark == dark_) return;
        dark_ = dark;
        emit changed();
    }

private:
    bool dark_;
};

} // namespace kivo
