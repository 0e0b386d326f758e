/*
 * Converts between sRGB and CIE LCh under a D65 white point and builds a theme's colour roles from
 * one seed colour. hueChromaOf takes the seed's hue and chroma, fromSeed derives six hue/chroma
 * palettes from them, and each role is a tone of one palette made by toneColor, which lowers
 * chroma until the colour fits sRGB. Light and dark themes pick mirrored tones from the same
 * palettes.
 */
#include "shell/ColorScheme.h"

#include <algorithm>
#include <cmath>

namespace kivo {
namespace {
// D65 white point.
constexpr double kXn = 95.047, kYn = 100.0, kZn = 108.883;

// The standard sRGB transfer curve: a linear segment up to 0.0031308 and a 1/2.4 power above it;
// srgbToLinear is its inverse.
double linearToSrgb(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
double srgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIE Lab's f(t): the cube root above 216/24389, which is (6/29)^3, and the linear segment below
// it; labFInv undoes it by cubing and comparing against the same threshold.
double labF(double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116;
}
double labFInv(double t) {
    const double t3 = t * t * t;
    return t3 > 216.0 / 24389.0 ? t3 : (116 * t - 16) / (24389.0 / 27.0);
}

// LCh to linear sRGB; false when a channel lies outside 0..1.
bool lchToLinearRgb(double l, double c, double hDeg, double rgb[3]) {
    // Polar hue to Lab a/b: for example, hue 90 gives a close to 0 and b equal to the chroma.
    const double h = hDeg * M_PI / 180.0;
    const double a = c * std::cos(h), b = c * std::sin(h);
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    // Lab goes back to XYZ on a 0..1 scale, then through the XYZ-to-linear-sRGB matrix.
    const double x = kXn * labFInv(fx) / 100, y = kYn * labFInv(fy) / 100, z = kZn * labFInv(fz) / 100;
    rgb[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    rgb[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    rgb[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    // The small tolerance lets channels that land just past 0 or 1 through rounding still count as
    // in gamut.
    constexpr double eps = 1e-9;
    return std::all_of(rgb, rgb + 3, [](double v) { return v >= -eps && v <= 1 + eps; });
}

QColor fromLinear(const double rgb[3]) {
    // The inner clamp keeps tolerance overshoot out of the transfer curve, and the outer clamp
    // bounds the encoded value.
    auto channel = [](double v) { return std::clamp(linearToSrgb(std::clamp(v, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(rgb[0])), float(channel(rgb[1])), float(channel(rgb[2])));
}

struct Palette {
    double hue, chroma;
    QColor tone(double t) const { return toneColor(hue, chroma, t); }
};
} // namespace

QColor toneColor(double hueDegrees, double chroma, double tone) {
    double rgb[3];
    // The two ends of the tone range give pure black and white directly, whatever the chroma.
    if (tone <= 0) return QColor(0, 0, 0);
    if (tone >= 100) return QColor(255, 255, 255);
    if (lchToLinearRgb(tone, chroma, hueDegrees, rgb)) return fromLinear(rgb);
    // Outside the gamut: the largest chroma that fits, found by halving.
    double lo = 0, hi = chroma;
    // This is a bisection on chroma: lo only ever holds 0 or a chroma that tested in gamut, so
    // after 30 halvings a start of 100 ends within about 1e-7 of the gamut edge.
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        if (lchToLinearRgb(tone, mid, hueDegrees, rgb))
            lo = mid;
        else
            hi = mid;
    }
    lchToLinearRgb(tone, lo, hueDegrees, rgb);
    return fromLinear(rgb);
}

void hueChromaOf(QColor color, double& hueDegrees, double& chroma) {
    const double r = srgbToLinear(color.redF()), g = srgbToLinear(color.greenF()),
                 b = srgbToLinear(color.blueF());
    // Linear sRGB goes to XYZ on a 0..100 scale, then to Lab relative to the white point.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) * 100;
    const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) * 100;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) * 100;
    const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
    const double a = 500 * (fx - fy), bb = 200 * (fy - fz);
    chroma = std::hypot(a, bb);
    // atan2 yields -180..180, so negatives are shifted into 0..360; for example, -30 becomes 330.
    hueDegrees = std::atan2(bb, a) * 180.0 / M_PI;
    if (hueDegrees < 0) hueDegrees += 360;
}

ColorScheme ColorScheme::fromSeed(QColor seed, bool dark) {
    double hue = 0, chroma = 0;
    hueChromaOf(seed, hue, chroma);
    // A seed of low chroma, such as a grey, still gets a coloured primary because its chroma is
    // lifted to 48.
    const Palette p{hue, std::max(48.0, chroma)};
    const Palette s{hue, 16};
    // The tertiary hue is turned by 60 degrees and wrapped; for example, hue 330 gives 30.
    const Palette t{std::fmod(hue + 60, 360), 24};
    const Palette n{hue, 4};
    const Palette nv{hue, 8};
    // The error palette does not depend on the seed.
    const Palette e{25, 84};

    ColorScheme c;
    c.dark = dark;
    c.shadow = QColor(0, 0, 0);
    // Light themes put accents at tone 40 with tone-100 content on them and containers at 90/10;
    // dark themes flip to tone 80 with tone-20 content and containers at 30/90.
    if (!dark) {
        c.primary = p.tone(40), c.onPrimary = p.tone(100), c.primaryContainer = p.tone(90),
        c.onPrimaryContainer = p.tone(10);
        c.secondary = s.tone(40), c.onSecondary = s.tone(100), c.secondaryContainer = s.tone(90),
        c.onSecondaryContainer = s.tone(10);
        c.tertiary = t.tone(40), c.onTertiary = t.tone(100);
        c.error = e.tone(40), c.onError = e.tone(100);
        c.background = n.tone(99), c.onBackground = n.tone(10), c.surface = n.tone(99),
        c.onSurface = n.tone(10);
        c.surfaceVariant = nv.tone(90), c.onSurfaceVariant = nv.tone(30), c.outline = nv.tone(50);
        c.inverseSurface = n.tone(20), c.inversePrimary = p.tone(80);
    } else {
        c.primary = p.tone(80), c.onPrimary = p.tone(20), c.primaryContainer = p.tone(30),
        c.onPrimaryContainer = p.tone(90);
        c.secondary = s.tone(80), c.onSecondary = s.tone(20), c.secondaryContainer = s.tone(30),
        c.onSecondaryContainer = s.tone(90);
        c.tertiary = t.tone(80), c.onTertiary = t.tone(20);
        c.error = e.tone(80), c.onError = e.tone(20);
        c.background = n.tone(10), c.onBackground = n.tone(90), c.surface = n.tone(10),
        c.onSurface = n.tone(90);
        c.surfaceVariant = nv.tone(30), c.onSurfaceVariant = nv.tone(80), c.outline = nv.tone(60);
        c.inverseSurface = n.tone(90), c.inversePrimary = p.tone(40);
    }
    return c;
}

} // namespace kivo
