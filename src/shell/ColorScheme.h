#pragma once

#include <QColor>
#include <QObject>

namespace kivo {

// The colour roles of a theme, generated from one seed colour (tonal palettes by lightness) and then
// changed where the theme says so. QML reads it as a value: AppTheme.baseTheme.colorScheme.primary.
struct ColorScheme {
    Q_GADGET
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary)
    Q_PROPERTY(QColor secondaryContainer MEMBER secondaryContainer)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER onSecondaryContainer)
    Q_PROPERTY(QColor tertiary MEMBER tertiary)
    Q_PROPERTY(QColor onTertiary MEMBER onTertiary)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor onError MEMBER onError)
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor onBackground MEMBER onBackground)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor surfaceVariant MEMBER surfaceVariant)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(QColor shadow MEMBER shadow)
    Q_PROPERTY(QColor inverseSurface MEMBER inverseSurface)
    Q_PROPERTY(QColor inversePrimary MEMBER inversePrimary)
public:
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary;
    QColor error, onError;
    QColor background, onBackground, surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline, shadow, inverseSurface, inversePrimary;

    // The scheme of a seed colour for a light or dark theme: the primary palette keeps the seed's hue
    // (at least chroma 48), secondary and tertiary are muted and turned, neutrals nearly grey.
    static ColorScheme fromSeed(QColor seed, bool dark);

    bool operator==(const ColorScheme&) const = default;
};

// A colour of hue, chroma and tone (CIE LCh, tone = L*), brought into the sRGB gamut by lowering the
// chroma. Tone 0 is black, 100 white.
QColor toneColor(double hueDegrees, double chroma, double tone);
// The hue and chroma of a colour in CIE LCh.
void hueChromaOf(QColor color, double& hueDegrees, double& chroma);

} // namespace kivo
