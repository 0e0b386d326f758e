/*
 * Fills the typography tables and builds text styles from them: a request's given values win, then
 * the kind's table entries, then fixed fallbacks, with the colour from the base scheme.
 * setupTypography registers the font files first, then fills the tables.
 */
#include "shell/AppTypography.h"

#include "base/AppPaths.h"
#include "base/Logging.h"
#include "shell/AppTheme.h"
#include "shell/ShellSeams.h"

#include <QDir>
#include <QFontDatabase>
#include <QMetaEnum>
#include <QQmlEngine>
#include <cmath>

namespace kivo {

QString myTextTypeText(MyTextType kind) {
    // valueToKey gives "BodySmall"; lower-casing its first letter gives "MyTextType.bodySmall". A
    // value outside the enum has no key and yields "MyTextType.".
    QString name = QString::fromLatin1(QMetaEnum::fromType<MyTextType>().valueToKey(kind));
    if (!name.isEmpty()) name[0] = name[0].toLower();
    return QStringLiteral("MyTextType.") + name;
}

QVariantMap TextStyle::toMap() const {
    return {{QStringLiteral("family"), family},
            {QStringLiteral("pixelSize"), pixelSize},
            {QStringLiteral("weight"), weight},
            {QStringLiteral("letterSpacing"), letterSpacing},
            {QStringLiteral("color"), color},
            {QStringLiteral("lineHeight"), lineHeight},
            {QStringLiteral("wordSpacing"), wordSpacing}};
}

AppTypography::AppTypography(const AppTheme& theme, QObject* parent)
    : QObject(parent)
    , theme_(theme) {}

void AppTypography::setup() {
    family_ = QStringLiteral("IBM Plex Sans");
    // 400 and 500 are both drawn one step lighter.
    weights_ = {{100, 100}, {200, 200}, {300, 300}, {400, 300}, {500, 400},
                {600, 500}, {700, 600}, {800, 700}, {900, 800}};
    const QList<QPair<MyTextType, qreal>> sizes = {
        {MyTextType::DisplayLarge, 57},  {MyTextType::DisplayMedium, 45},  {MyTextType::DisplaySmall, 36},
        {MyTextType::HeadlineLarge, 32}, {MyTextType::HeadlineMedium, 28}, {MyTextType::HeadlineSmall, 26},
        {MyTextType::TitleLarge, 22},    {MyTextType::TitleMedium, 16},    {MyTextType::TitleSmall, 14},
        {MyTextType::LabelLarge, 14},    {MyTextType::LabelMedium, 12},    {MyTextType::LabelSmall, 11},
        {MyTextType::BodyLarge, 16},     {MyTextType::BodyMedium, 14},     {MyTextType::BodySmall, 12},
    };
    sizes_.clear();
    declared_.clear();
    for (const auto& [kind, size] : sizes) {
        sizes_.insert(kind, size);
        // Every kind is declared 500, which the weight table draws as 400.
        declared_.insert(kind, 500);
    }
    spacings_.clear(); // no entries: every kind falls back to the text's default spacing
    emit changed();
}

void AppTypography::setLoadedFamilies(QStringList families) {
    loaded_ = std::move(families);
    emit changed();
}

std::optional<qreal> AppTypography::sizeOf(MyTextType kind) const {
    const auto it = sizes_.constFind(kind);
    return it == sizes_.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<int> AppTypography::declaredWeightOf(MyTextType kind) const {
    const auto it = declared_.constFind(kind);
    return it == declared_.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<qreal> AppTypography::letterSpacingOf(MyTextType kind) const {
    const auto it = spacings_.constFind(kind);
    return it == spacings_.constEnd() ? std::nullopt : std::optional(*it);
}

// Only the nine hundreds are keys of the weight table: a declared 450 has no entry and gives none.
std::optional<int> AppTypography::drawnWeight(int declared) const {
    const auto it = weights_.constFind(declared);
    return it == weights_.constEnd() ? std::nullopt : std::optional(*it);
}

TextStyle AppTypography::buildTextStyle(const TextStyleRequest& r) const {
    TextStyle s;
    s.family = family_;
    // Example: TitleLarge with no weight takes declared 500, drawn 400; before setup the empty
    // weight table makes the drawn weight 0.
    const int declared = r.weight.value_or(declaredWeightOf(r.kind).value_or(kFallbackWeight));
    s.weight = drawnWeight(declared).value_or(0);
    // spacings_ is empty after setup, so without a given value every kind gets 0.15.
    s.letterSpacing = r.letterSpacing.value_or(letterSpacingOf(r.kind).value_or(kDefaultLetterSpacing));
    s.pixelSize = r.size.value_or(sizeOf(r.kind).value_or(kFallbackSize));
    s.color = r.color.value_or(theme_.baseTheme().colorScheme.onBackground);
    // dimmed wins when both are set; either replaces the alpha rather than scaling it, so a given
    // half-transparent colour becomes more opaque.
    if (r.dimmed)
        s.color.setAlpha(160);
    else if (r.faded)
        s.color.setAlpha(200);
    // height is a multiple of the size: 1.5 on a 14 px text gives 21 px; unset leaves 0, the
    // font's own line height.
    if (r.height) s.lineHeight = *r.height * s.pixelSize;
    return s;
}

TextStyle AppTypography::bodyTextStyle(bool dimmed) const {
    TextStyle s;
    s.family = family_;
    // No fixed fallbacks here: before setup size, weight and spacing stay 0; after it bodyMedium
    // gives 14 px, drawn 400 and spacing 0.
    s.pixelSize = sizeOf(MyTextType::BodyMedium).value_or(0);
    if (const auto declared = declaredWeightOf(MyTextType::BodyMedium))
        s.weight = drawnWeight(*declared).value_or(0);
    s.letterSpacing = letterSpacingOf(MyTextType::BodyMedium).value_or(0);
    s.color = theme_.baseTheme().colorScheme.onBackground;
    if (dimmed) s.color.setAlpha(160);
    return s;
}

// The unnamed last parameter is not read; a weight of 0 or less means unset, so weight 0 cannot be
// requested.
QVariantMap AppTypography::textStyle(int kind, qreal size, int weight, const QVariant& color, qreal height,
                                     qreal letterSpacing, bool dimmed, bool faded, int) const {
    TextStyleRequest r;
    r.kind = static_cast<MyTextType>(kind);
    if (!std::isnan(size)) r.size = size;
    if (weight > 0) r.weight = weight;
    // Both undefined (invalid) and null leave the colour unset, so the base on-background is used.
    if (color.isValid() && !color.isNull()) r.color = color.value<QColor>();
    if (!std::isnan(height)) r.height = height;
    if (!std::isnan(letterSpacing)) r.letterSpacing = letterSpacing;
    r.dimmed = dimmed;
    r.faded = faded;
    return buildTextStyle(r).toMap();
}

QVariantMap AppTypography::bodyStyle(bool dimmed, int) const {
    return bodyTextStyle(dimmed).toMap();
}

QStringList loadAppFonts(const QString& fontsDir) {
    QStringList families;
    const QDir dir(fontsDir);
    // Sorted by name so fonts register in a stable order; a missing or empty folder gives an empty
    // list after the warning.
    const QStringList files =
        dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) logWarning(lcShell()) << "没有找到字体:" << fontsDir;
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) {
            logWarning(lcShell()) << "字体无法加载:" << file;
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            // Families are kept once each, in first-seen order, as several files may share one
            // family.
            if (!families.contains(family)) families << family;
        }
    }
    return families;
}

QString appFontsDir() {
    return QDir(assetsDir()).filePath(QStringLiteral("fonts"));
}

void setupTypography(AppTypography& typography) {
    // Fonts register before the tables fill; each call emits changed, so listeners see two
    // signals.
    typography.setLoadedFamilies(loadAppFonts(appFontsDir()));
    typography.setup();
}

} // namespace kivo
