/*
 * Resolves the icon references the pages make into characters of the installed icon fonts. A
 * static table, scanned linearly, maps each set and code point to a family, weight and glyph.
 * IconGlyphs exposes that lookup, plus a by-name Material lookup, to QML as maps of family,
 * weight, text, name and mirrorInRtl, and logs one warning per miss. FlagImages turns a two-letter
 * region code into the URL of an installed flag SVG.
 */
#include "shell/kit/IconGlyphs.h"

#include "base/AppPaths.h"
#include "base/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace kivo {
namespace {
// These family names are shared by the table and by materialFamily, so a family chosen by style
// matches the one a table entry names.
const QString kFeather = QStringLiteral("feather");
const QString kAwesome = QStringLiteral("Font Awesome 6 Free");
const QString kMaterial = QStringLiteral("Material Icons");
const QString kOutlined = QStringLiteral("Material Icons Outlined");
const QString kSharp = QStringLiteral("Material Icons Sharp");
} // namespace

// Built once on the first call and returned by reference; each entry lists set, code, name,
// family, weight, glyph and mirrorInRtl, in the order of IconGlyph's fields.
const QList<IconGlyph>& iconGlyphTable() {
    using S = IconSet;
    // Feather's code points are those of the Flutter feather package; Font Awesome's marked Pro are
    // drawn with the free glyph of the same meaning; Material's are Flutter's own numbering, the
    // outlined and sharp variants drawn from those fonts where they exist.
    static const QList<IconGlyph> table = {
        {S::Feather, 0xE92B, QStringLiteral("check"), kFeather, 400, 0xE83F, false},
        {S::Feather, 0xE92E, QStringLiteral("chevron-down"), kFeather, 400, 0xE842, false},
        {S::Feather, 0xE97B, QStringLiteral("hash"), kFeather, 400, 0xE8FD, false},
        {S::Feather, 0xE9C0, QStringLiteral("power"), kFeather, 400, 0xE8B4, false},
        {S::FontAwesome, 0x23, QStringLiteral("hashtag"), kAwesome, 900, 0x23, false},
        {S::FontAwesome, 0xE14F, QStringLiteral("comments (for comments-question-check)"), kAwesome, 900,
         0xF086, false},
        {S::FontAwesome, 0xE1D4, QStringLiteral("spinner (for loader)"), kAwesome, 900, 0xF110, false},
        {S::FontAwesome, 0xF013, QStringLiteral("gear"), kAwesome, 900, 0xF013, false},
        {S::FontAwesome, 0xF01E, QStringLiteral("arrow-rotate-right"), kAwesome, 900, 0xF01E, false},
        {S::FontAwesome, 0xF0F3, QStringLiteral("bell"), kAwesome, 900, 0xF0F3, false},
        {S::FontAwesome, 0xF135, QStringLiteral("rocket"), kAwesome, 900, 0xF135, false},
        {S::FontAwesome, 0xF1E0, QStringLiteral("share-nodes"), kAwesome, 900, 0xF1E0, false},
        {S::FontAwesome, 0xF8FA, QStringLiteral("notifications_active (for bell-on)"), kMaterial, 400, 0xE455,
         false},
        {S::Material, 0xE139, QStringLiteral("cancel"), kMaterial, 400, 0xE116, false},
        {S::Material, 0xE159, QStringLiteral("check_circle"), kMaterial, 400, 0xE13B, false},
        {S::Material, 0xE16A, QStringLiteral("close"), kMaterial, 400, 0xE14A, false},
        {S::Material, 0xE5A7, QStringLiteral("signal_cellular_alt"), kMaterial, 400, 0xE5CA, false},
        {S::Material, 0xE5F9, QStringLiteral("star"), kMaterial, 400, 0xE62E, false},
        {S::Material, 0xE85C, QStringLiteral("chevron_right (sharp)"), kSharp, 400, 0xE13F, true},
        {S::Material, 0xEE6F, QStringLiteral("all_inclusive (outlined)"), kOutlined, 400, 0xE04E, false},
        {S::Material, 0xEEFB, QStringLiteral("brightness_auto (outlined)"), kOutlined, 400, 0xE0DF, false},
        {S::Material, 0xEF57, QStringLiteral("close (the notification page's close control)"), kMaterial, 400,
         0xE14A, false},
        {S::Material, 0xF0695, QStringLiteral("water_drop (outlined)"), kOutlined, 400, 0xEBD5, false},
        {S::Material, 0xF2F7, QStringLiteral("refresh"), kMaterial, 400, 0xE52F, false},
        {S::Material, 0xF314, QStringLiteral("restart_alt (outlined)"), kOutlined, 400, 0xEB1F, false},
        {S::Material, 0xF37F, QStringLiteral("shopping_cart (outlined)"), kOutlined, 400, 0xE5BA, false},
    };
    return table;
}

// A linear scan in which the first entry matching both set and code wins; the same code in another
// set is a different entry.
std::optional<IconGlyph> iconGlyph(IconSet set, uint code) {
    for (const auto& g : iconGlyphTable()) {
        if (g.set == set && g.code == code) return g;
    }
    return std::nullopt;
}

// An exact, case-sensitive match; the empty string and any unknown style give the filled family.
QString materialFamily(const QString& style) {
    if (style == QLatin1String("outlined")) return kOutlined;
    if (style == QLatin1String("sharp")) return kSharp;
    if (style == QLatin1String("round")) return QStringLiteral("Material Icons Round");
    return kMaterial;
}

// The int from QML is cast to IconSet as it stands; a miss gives an empty map and logs the code in
// hex, so 0xE16A appears as e16a.
QVariantMap IconGlyphs::glyph(int set, uint code) const {
    const auto g = iconGlyph(static_cast<IconSet>(set), code);
    if (!g) {
        logWarning(lcShell()) << "未知图标:" << set << QString::number(code, 16);
        return {};
    }
    // text is a one-character string built from the glyph's code point taken as a single UCS-4
    // unit.
    return {{QStringLiteral("family"), g->family},
            {QStringLiteral("weight"), g->weight},
            {QStringLiteral("text"), QString::fromUcs4(reinterpret_cast<const char32_t*>(&g->glyph), 1)},
            {QStringLiteral("name"), g->name},
            {QStringLiteral("mirrorInRtl"), g->mirrorInRtl}};
}

// The Material icons the pages name, by their characters in the installed fonts (the same in each
// style). These fonts map no letters, so a name written as text never becomes the icon through the
// font's ligatures: it shows as letters of another font.
std::optional<uint> materialCodePoint(const QString& name) {
    // Built once on first use; lookups are exact and case-sensitive, so a name in another case is
    // not found.
    static const QHash<QString, uint> points = {
        {QStringLiteral("arrow_forward"), 0xE063}, {QStringLiteral("local_offer"), 0xE3AA},
        {QStringLiteral("lock"), 0xE3C5},          {QStringLiteral("mail_outline"), 0xE3E0},
        {QStringLiteral("visibility"), 0xE702},    {QStringLiteral("visibility_off"), 0xE704},
        {QStringLiteral("verified_user"), 0xE6D2}, {QStringLiteral("card_giftcard"), 0xE11C},
        {QStringLiteral("help_outline"), 0xE2FE},  {QStringLiteral("sort"), 0xE600},
        {QStringLiteral("sync"), 0xE66A},          {QStringLiteral("bolt"), 0xE9CD},
        {QStringLiteral("refresh"), 0xE52F},
    };
    const auto it = points.constFind(name);
    if (it == points.constEnd()) return std::nullopt;
    return *it;
}

// Family and weight are filled in even for an unknown name, so the caller still gets the style's
// font, with an empty text.
QVariantMap IconGlyphs::material(const QString& name, const QString& style) const {
    // An empty name asks only for the family.
    const auto point = materialCodePoint(name);
    // The empty name skips the warning, since it asks only for the family.
    if (!point && !name.isEmpty()) logWarning(lcShell()) << "未知图标:" << name;
    // The 0 only fills the variable; text stays empty unless a point was found.
    const char32_t ch = point.value_or(0);
    return {{QStringLiteral("family"), materialFamily(style)},
            {QStringLiteral("weight"), 400},
            {QStringLiteral("text"), point ? QString::fromUcs4(&ch, 1) : QString()},
            {QStringLiteral("name"), name},
            {QStringLiteral("mirrorInRtl"), false}};
}

// Recomputed from assetsDir on every call.
QString FlagImages::flagsDir() {
    return QDir(assetsDir()).filePath(QStringLiteral("flags"));
}

QUrl FlagImages::url(const QString& regionCode) const {
    // Only exactly two ASCII letters, in either case: HK passes, while HKG or H1 gives an empty
    // URL.
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
    if (!twoLetters.match(regionCode).hasMatch()) return {};
    // Lowercased for the file name, so HK looks for hk.svg in the flags directory.
    const QString file = QDir(flagsDir()).filePath(regionCode.toLower() + QStringLiteral(".svg"));
    // Checked on every call, so a flag file added or removed later is seen.
    if (!QFileInfo::exists(file)) return {};
    return QUrl::fromLocalFile(file);
}

} // namespace kivo
