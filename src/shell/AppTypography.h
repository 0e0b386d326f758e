#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kivo {

class AppTheme;

// The fifteen text kinds. QML: MyTextType.BodySmall (QML enum values start upper-case); the text
// form is "MyTextType.bodySmall".
namespace MyTextTypeNs {
Q_NAMESPACE
enum Value {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
};
Q_ENUM_NS(Value)
} // namespace MyTextTypeNs
using MyTextType = MyTextTypeNs::Value;

QString myTextTypeText(MyTextType kind);

// What a text draws: the result of buildTextStyle.
struct TextStyle {
    QString family;
    qreal pixelSize = 0;
    int weight = 0; // drawn weight; 0 = none (the font's regular)
    qreal letterSpacing = 0;
    QColor color;
    qreal lineHeight = 0; // pixels per line; 0 = the font's own line height
    qreal wordSpacing = 0;
    QVariantMap toMap() const;
};

// The optional fields of an AppText; none means "take the kind's value".
struct TextStyleRequest {
    MyTextType kind = MyTextType::BodyMedium;
    std::optional<qreal> size;
    std::optional<int> weight; // declared 100..900
    std::optional<QColor> color;
    std::optional<qreal> height; // line height as a multiple of the size
    std::optional<qreal> letterSpacing;
    bool dimmed = false;
    bool faded = false;
};

// The typography tables (filled by setupTypography) and the one style builder behind AppText; the
// colours come from `theme`. One of the app's services (AppServices). QML: AppTypography.
class AppTypography : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString family READ family NOTIFY changed)
    Q_PROPERTY(QStringList loadedFamilies READ loadedFamilies NOTIFY changed)
public:
    static constexpr qreal kDefaultLetterSpacing = 0.15;
    static constexpr qreal kFallbackSize = 40;
    static constexpr int kFallbackWeight = 500;

    explicit AppTypography(const AppTheme& theme, QObject* parent = nullptr);

    // Fills the tables: the family, the weight table, 500 for every kind, the sizes, no spacings.
    void setup();
    bool isSetUp() const { return !sizes_.isEmpty(); }

    QString family() const { return family_; }
    QStringList loadedFamilies() const { return loaded_; }
    void setLoadedFamilies(QStringList families);

    std::optional<qreal> sizeOf(MyTextType kind) const;
    std::optional<int> declaredWeightOf(MyTextType kind) const;
    std::optional<qreal> letterSpacingOf(MyTextType kind) const;
    // Declared weight to drawn weight; none for a weight the table lacks.
    std::optional<int> drawnWeight(int declared) const;

    // The style of an AppText: given values first, then the kind's tables, then 500 / 0.15 / 40;
    // colour defaults to the base theme's on-background; dimmed sets alpha 160, else faded 200.
    TextStyle buildTextStyle(const TextStyleRequest& request) const;
    // The style of text fields and inline spans: bodyMedium's size and weight from the tables,
    // spacing only from the table, the on-background colour, alpha 160 when dimmed.
    TextStyle bodyTextStyle(bool dimmed = false) const;

    // QML forms. Unset numbers are passed as NaN (size, height, spacing) or 0 (weight); an unset
    // colour as undefined.
    Q_INVOKABLE QVariantMap textStyle(int kind, qreal size, int weight, const QVariant& color, qreal height,
                                      qreal letterSpacing, bool dimmed, bool faded, int revision = 0) const;
    Q_INVOKABLE QVariantMap bodyStyle(bool dimmed = false, int revision = 0) const;
    Q_INVOKABLE int drawnWeightOf(int declared) const { return drawnWeight(declared).value_or(0); }

signals:
    void changed();

private:
    const AppTheme& theme_;
    QString family_;
    QHash<int, int> weights_;
    QHash<int, int> declared_;
    QHash<int, qreal> sizes_;
    QHash<int, qreal> spacings_;
    QStringList loaded_;
};

// Registers every TrueType/OpenType file of a folder with the font database; the families loaded.
QStringList loadAppFonts(const QString& fontsDir);
// The installed fonts' folder: "fonts" in the assets folder.
QString appFontsDir();

} // namespace kivo
