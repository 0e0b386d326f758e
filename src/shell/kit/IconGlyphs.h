#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace kivo {

// The icon sets whose code points the pages name. QML: IconSet.Feather, .FontAwesome, .Material.
namespace IconSetNs {
Q_NAMESPACE
enum Value { Feather, FontAwesome, Material };
Q_ENUM_NS(Value)
} // namespace IconSetNs
using IconSet = IconSetNs::Value;

// Where a named code point is drawn: the installed font's family and weight and the character in
// that font. The pages name code points of other fonts; this table maps each to the glyph it means
// in the fonts we install (and says which one, in `name`).
struct IconGlyph {
    IconSet set = IconSet::Material;
    uint code = 0;  // the code point the pages name
    QString name;   // what it draws ("check_circle", "power", ...)
    QString family; // the installed font
    int weight = 400;
    uint glyph = 0; // the character in that font
    bool mirrorInRtl = false;
};

const QList<IconGlyph>& iconGlyphTable();
std::optional<IconGlyph> iconGlyph(IconSet set, uint code);

// The font's code point of a Material icon name ("local_offer"); none for a name not listed.
std::optional<uint> materialCodePoint(const QString& name);

// The Material families by style.
QString materialFamily(const QString& style); // "", "outlined", "sharp", "round"

// QML: IconGlyphs.glyph(IconSet.Material, 0xE16A) -> {family, weight, text, name, mirrorInRtl};
// an empty map (and one warning) for a code point the table lacks.
class IconGlyphs : public QObject {
    Q_OBJECT
public:
    explicit IconGlyphs(QObject* parent = nullptr)
        : QObject(parent) {}
    Q_INVOKABLE QVariantMap glyph(int set, uint code) const;
    // A Material icon by its name ("local_offer"), drawn by its character; for a name that
    // materialCodePoint does not list, an empty text (and one warning). material("") gives the family.
    Q_INVOKABLE QVariantMap material(const QString& name, const QString& style = {}) const;
};

// The image of a country flag (4:3) for a two-letter region code; an empty URL when the code is not
// two letters or the flag is not installed. QML: FlagImages.url("HK").
class FlagImages : public QObject {
    Q_OBJECT
public:
    explicit FlagImages(QObject* parent = nullptr)
        : QObject(parent) {}
    Q_INVOKABLE QUrl url(const QString& regionCode) const;
    static QString flagsDir();
};

} // namespace kivo
