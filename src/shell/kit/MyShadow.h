#pragma once

#include "base/SetIfChanged.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>

namespace kivo {

// The kinds of AppButton. QML: MyButtonType.Outlined, .Elevated, .Text.
namespace MyButtonTypeNs {
Q_NAMESPACE
enum Value { Outlined, Elevated, Text };
Q_ENUM_NS(Value)
} // namespace MyButtonTypeNs
using MyButtonType = MyButtonTypeNs::Value;

// Where a shadow falls; every shadow of the app carries Bottom. QML: MyShadowPosition.Bottom.
namespace MyShadowPositionNs {
Q_NAMESPACE
enum Value { Bottom, Top, Left, Right, All };
Q_ENUM_NS(Value)
} // namespace MyShadowPositionNs
using MyShadowPosition = MyShadowPositionNs::Value;

// A shadow description. Drawn: alpha (on the theme's shadow colour), spreadRadius, blurRadius,
// offset. Carried only: elevation, position, color, darkShadow.
//   shadow: MyShadow { alpha: 40; blurRadius: 8; offset: Qt.point(0, 2) }
// Without a shadow an AppShadowCard uses the card preset (initCardShadow).
class MyShadow : public QObject {
    Q_OBJECT
    Q_PROPERTY(int alpha READ alpha WRITE setAlpha NOTIFY changed)
    Q_PROPERTY(qreal elevation READ elevation WRITE setElevation NOTIFY changed)
    Q_PROPERTY(qreal spreadRadius READ spreadRadius WRITE setSpreadRadius NOTIFY changed)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY changed)
    Q_PROPERTY(QPointF offset READ offset WRITE setOffset NOTIFY changed)
    Q_PROPERTY(kivo::MyShadowPositionNs::Value position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(QVariant color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool darkShadow READ darkShadow WRITE setDarkShadow NOTIFY changed)
public:
    explicit MyShadow(QObject* parent = nullptr)
        : QObject(parent) {}

    int alpha() const { return alpha_; }
    void setAlpha(int v) { set(alpha_, qBound(0, v, 255)); }
    qreal elevation() const { return elevation_; }
    void setElevation(qreal v) { set(elevation_, v); }
    qreal spreadRadius() const { return spread_; }
    void setSpreadRadius(qreal v) { set(spread_, v); }
    qreal blurRadius() const { return blur_; }
    void setBlurRadius(qreal v) { set(blur_, v); }
    QPointF offset() const { return offset_; }
    void setOffset(QPointF v) { set(offset_, v); }
    MyShadowPosition position() const { return position_; }
    void setPosition(MyShadowPosition v) { set(position_, v); }
    QVariant color() const { return color_; }
    void setColor(const QVariant& v) { set(color_, v); }
    bool darkShadow() const { return dark_; }
    void setDarkShadow(bool v) { set(dark_, v); }

    // "MyShadow{alpha: 25, elevation: 3.0, ...}".
    Q_INVOKABLE QString toString() const;

signals:
    void changed();

private:
    template <class T> void set(T& field, const T& v) {
        if (setIfChanged(field, v)) emit changed();
    }
    int alpha_ = 36;
    qreal elevation_ = 0, spread_ = 0, blur_ = 0;
    QPointF offset_;
    MyShadowPosition position_ = MyShadowPosition::Bottom;
    QVariant color_;
    bool dark_ = false;
};

// Fills a shadow with the card preset: alpha 25, elevation 3, spread 0.375, blur 6, offset (0, 3).
void initCardShadow(MyShadow& shadow);

// The kit's constants and small helpers. QML: Kit.spacing.md, Kit.radius, Kit.topSafeInset().
struct KitSpacing {
    Q_GADGET
    Q_PROPERTY(int xs MEMBER xs CONSTANT)
    Q_PROPERTY(int sm MEMBER sm CONSTANT)
    Q_PROPERTY(int md MEMBER md CONSTANT)
    Q_PROPERTY(int lg MEMBER lg CONSTANT)
public:
    int xs = 4, sm = 8, md = 16, lg = 24;
};

class Kit : public QObject {
    Q_OBJECT
    Q_PROPERTY(kivo::KitSpacing spacing READ spacing CONSTANT)
    Q_PROPERTY(qreal radius READ radius CONSTANT)
public:
    explicit Kit(QObject* parent = nullptr)
        : QObject(parent) {}
    KitSpacing spacing() const { return {}; }
    qreal radius() const { return 4; } // AppRadius
    // The top inset of the screen: a desktop window has none.
    Q_INVOKABLE qreal topSafeInset() const { return 0; }
    // Fills `shadow` with the card preset (QML form of initCardShadow).
    Q_INVOKABLE void initCardShadow(kivo::MyShadow* shadow) const;
    // A colour with its alpha replaced by `alpha` (0..255).
    Q_INVOKABLE QColor withAlpha(const QColor& color, int alpha) const;
    // The filled width of a progress bar of width w at value v (kit::barWidth).
    Q_INVOKABLE qreal barWidth(qreal width, qreal value) const;
    // The skeleton's blocks (kit::skeletonBlocks) as rectangles.
    Q_INVOKABLE QVariantList skeletonBlocks(qreal screenWidth, qreal areaWidth, qreal areaHeight) const;
    // The pulsing dot's child scale at t.
    Q_INVOKABLE qreal rippleScale(qreal t) const;
};

} // namespace kivo
