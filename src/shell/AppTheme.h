#pragma once

#include "base/ShellServices.h"
#include "shell/ColorScheme.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace kivo {

// Light or dark, in this order. QML: ThemeType.Light, ThemeType.Dark.
namespace ThemeTypeNs {
Q_NAMESPACE
enum Value { Light, Dark };
Q_ENUM_NS(Value)
} // namespace ThemeTypeNs
using ThemeType = ThemeTypeNs::Value;

// "ThemeType.light" / "ThemeType.dark".
QString themeTypeText(ThemeType type);
// "dark" is dark; any other text, also none, is light.
ThemeType themeTypeFromText(const QString& text);

// The two colours a theme type carries: the page background and the accent.
struct ThemeColorPair {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor accent MEMBER accent)
public:
    QColor background, accent;
    bool operator==(const ThemeColorPair&) const = default;
};

// A theme: its colour scheme and the colours of the standard controls. The pages and the kit read
// it as a value: AppTheme.baseTheme.cardColor, AppTheme.theme.colorScheme.primary.
struct ThemeData {
    Q_GADGET
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(kivo::ColorScheme colorScheme MEMBER colorScheme)
    Q_PROPERTY(QColor primaryColor MEMBER primaryColor)
    Q_PROPERTY(QColor scaffoldBackgroundColor MEMBER scaffoldBackgroundColor)
    Q_PROPERTY(QColor canvasColor MEMBER canvasColor)
    Q_PROPERTY(QColor cardColor MEMBER cardColor)
    Q_PROPERTY(QColor dividerColor MEMBER dividerColor)
    Q_PROPERTY(qreal dividerThickness MEMBER dividerThickness)
    Q_PROPERTY(QColor indicatorColor MEMBER indicatorColor)
    Q_PROPERTY(QColor highlightColor MEMBER highlightColor)
    Q_PROPERTY(QColor splashColor MEMBER splashColor)
    Q_PROPERTY(QColor disabledColor MEMBER disabledColor)
    Q_PROPERTY(QColor shadowColor MEMBER shadowColor)
    Q_PROPERTY(QColor appBarBackground MEMBER appBarBackground)
    Q_PROPERTY(QColor appBarIconColor MEMBER appBarIconColor)
    Q_PROPERTY(QColor bottomAppBarColor MEMBER bottomAppBarColor)
    Q_PROPERTY(qreal bottomAppBarElevation MEMBER bottomAppBarElevation)
    Q_PROPERTY(QColor fabForeground MEMBER fabForeground)
    Q_PROPERTY(QColor fabBackground MEMBER fabBackground)
    Q_PROPERTY(QColor fabSplash MEMBER fabSplash)
    Q_PROPERTY(qreal fabElevation MEMBER fabElevation)
    Q_PROPERTY(qreal fabHighlightElevation MEMBER fabHighlightElevation)
    Q_PROPERTY(QColor checkboxFill MEMBER checkboxFill)
    Q_PROPERTY(QColor checkmarkColor MEMBER checkmarkColor)
    Q_PROPERTY(QColor radioFill MEMBER radioFill)
    Q_PROPERTY(QColor switchThumbActive MEMBER switchThumbActive)
    Q_PROPERTY(QColor switchTrackActive MEMBER switchTrackActive)
    Q_PROPERTY(QColor tabIndicatorColor MEMBER tabIndicatorColor)
    Q_PROPERTY(qreal tabIndicatorWidth MEMBER tabIndicatorWidth)
    Q_PROPERTY(QColor tabLabelColor MEMBER tabLabelColor)
    Q_PROPERTY(QColor tabUnselectedLabelColor MEMBER tabUnselectedLabelColor)
    Q_PROPERTY(qreal sliderTrackHeight MEMBER sliderTrackHeight)
    Q_PROPERTY(QColor sliderActiveColor MEMBER sliderActiveColor)
    Q_PROPERTY(QColor sliderInactiveColor MEMBER sliderInactiveColor)
    Q_PROPERTY(QColor sliderInactiveTickColor MEMBER sliderInactiveTickColor)
    Q_PROPERTY(qreal sliderThumbRadius MEMBER sliderThumbRadius)
    Q_PROPERTY(qreal sliderOverlayRadius MEMBER sliderOverlayRadius)
    Q_PROPERTY(QColor sliderValueTextColor MEMBER sliderValueTextColor)
    Q_PROPERTY(bool inputOutlined MEMBER inputOutlined)
    Q_PROPERTY(qreal inputRadius MEMBER inputRadius)
    Q_PROPERTY(QColor inputFocusedBorder MEMBER inputFocusedBorder)
    Q_PROPERTY(QColor inputBorder MEMBER inputBorder)
    Q_PROPERTY(QString titleLargeFamily MEMBER titleLargeFamily)
    Q_PROPERTY(QString bodyLargeFamily MEMBER bodyLargeFamily)
public:
    bool dark = false;
    ColorScheme colorScheme;
    QColor primaryColor, scaffoldBackgroundColor, canvasColor, cardColor, dividerColor;
    qreal dividerThickness = 1;
    QColor indicatorColor, highlightColor, splashColor, disabledColor, shadowColor;
    QColor appBarBackground, appBarIconColor, bottomAppBarColor;
    qreal bottomAppBarElevation = 2;
    QColor fabForeground, fabBackground, fabSplash;
    qreal fabElevation = 4, fabHighlightElevation = 8;
    QColor checkboxFill, checkmarkColor, radioFill, switchThumbActive, switchTrackActive;
    QColor tabIndicatorColor;
    qreal tabIndicatorWidth = 2;
    QColor tabLabelColor, tabUnselectedLabelColor;
    qreal sliderTrackHeight = 4;
    QColor sliderActiveColor, sliderInactiveColor, sliderInactiveTickColor;
    qreal sliderThumbRadius = 10, sliderOverlayRadius = 24;
    QColor sliderValueTextColor;
    bool inputOutlined = false;
    qreal inputRadius = 4;
    QColor inputFocusedBorder, inputBorder;
    QString titleLargeFamily, bodyLargeFamily; // empty: the app font

    bool operator==(const ThemeData&) const = default;
};

const ThemeData& lightBaseTheme();
const ThemeData& darkBaseTheme();
ThemeColorPair colorPairOf(ThemeType type);
const ThemeData& baseThemeOf(ThemeType type);
// The app theme of a type: its base theme with the scheme seeded from 0xFF3B719F (on dark the
// scheme's on-background is 0xFFDAD9CA).
ThemeData appThemeOf(ThemeType type);

// The current theme: light when created, changed only by applyThemeType. One of the app's services
// (AppServices). QML: AppTheme.
class AppTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(kivo::ThemeTypeNs::Value themeType READ themeType NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(kivo::ThemeColorPair colorPair READ colorPair NOTIFY changed)
    Q_PROPERTY(kivo::ThemeData baseTheme READ baseTheme NOTIFY changed)
    Q_PROPERTY(kivo::ThemeData theme READ theme NOTIFY changed)
    Q_PROPERTY(Qt::LayoutDirection textDirection READ textDirection NOTIFY textDirectionChanged)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
public:
    explicit AppTheme(QObject* parent = nullptr);

    // The status colours, the same in both themes.
    static QColor green() { return QColor::fromRgba(kMessageGreen); }
    static QColor red() { return QColor::fromRgba(kMessageRed); }

    ThemeType themeType() const { return type_; }
    bool dark() const { return type_ == ThemeType::Dark; }
    const ThemeColorPair& colorPair() const { return pair_; }
    const ThemeData& baseTheme() const { return base_; }
    const ThemeData& theme() const { return theme_; }
    Qt::LayoutDirection textDirection() const { return direction_; }

    // Sets the type with its pair, base theme and app theme; notifies nobody else, saves nothing.
    void applyThemeType(ThemeType type);
    void setTextDirection(Qt::LayoutDirection direction);

signals:
    void changed();
    void textDirectionChanged();

private:
    ThemeType type_ = ThemeType::Light;
    ThemeColorPair pair_;
    ThemeData base_, theme_;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
};

// Writes theme_mode: "light" or "dark".
QCoro::Task<bool> saveThemeMode(ThemeType type);

} // namespace kivo
