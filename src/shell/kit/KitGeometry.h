#pragma once

#include "base/SetIfChanged.h"
#include "base/ShellServices.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>

namespace kivo {

// The arithmetic of the kit's views, kept apart so it can be tested.
namespace kit {

// The filled fraction of a progress bar: the value clamped to 0..1; not a number counts as 0.
qreal barFraction(qreal value);
// The bar's width in a track of width w.
inline qreal barWidth(qreal trackWidth, qreal value) {
    return trackWidth * barFraction(value);
}

// One dash of a dashed line: from `start` to `end` along the line.
struct Dash {
    qreal start = 0, end = 0;
    bool operator==(const Dash&) const = default;
};
// The dashes of a straight dashed line of length L: none when L / (dash + gap) is below 2 or not
// a number; otherwise floor(L / (dash + gap)) whole dashes from 0, one every dash + gap.
QList<Dash> lineDashes(qreal length, qreal dash, qreal gap);
// The dashes of every contour of a path: from 0, one dash every dash + gap, the last one cut at
// the contour's end; each dash starts with a move, so dashes are not joined.
QPainterPath dashPath(const QPainterPath& path, qreal dash, qreal gap);

// One disc of the pulsing dot: radius and opacity.
struct RippleDisc {
    qreal radius = 0, opacity = 0;
};
// The disc for wave value v in an area of width w: radius sqrt((w / 2)^2 * v / 4), opacity
// clamp(1 - v / 4, 0, 1).
RippleDisc rippleDisc(qreal width, qreal v);
// The six discs at animation value t: v = k + t for k = 0..5.
QList<RippleDisc> rippleDiscs(qreal width, qreal t);
// The child's scale at animation value t: 0.9 + 0.1 * sin(pi * t).
qreal rippleScale(qreal t);

// The skeleton's blocks at a screen width W inside an area of the given height: a W/2 square, then
// full-width blocks of 90 and 80, then one that takes the rest less 80, gaps of 16, padding 24.
QList<QRectF> skeletonBlocks(qreal screenWidth, qreal areaWidth, qreal areaHeight);

// A rounded rectangle's soft shadow in `color` over an area of width x height: the shape is the
// area shrunk by `e` on every side, its corners of radius `corner`, blurred as BoxShadow's `blur`.
// blurredShadow blurs the whole area; boxShadowImage blurs a shadow just large enough to hold one
// column and one row of the straight middle, where every column (row) is like the next, and
// repeats them to the full size: the same pixels, and a card's time no longer grows with its size.
QImage blurredShadow(qreal width, qreal height, qreal e, qreal corner, qreal blur, const QColor& color);
QImage boxShadowImage(qreal width, qreal height, qreal e, qreal corner, qreal blur, const QColor& color);

// A painted item's setter: stores a new value, then tells QML and repaints; the same value does
// neither.
template <class Item, class T> void setAndRepaint(Item* item, T& field, const T& v) {
    if (!setIfChanged(field, v)) return;
    emit item->changed();
    item->update();
}

} // namespace kit

// Draws a dashed outline of its whole area (rectangle: true) or a dashed straight line along its
// top edge (horizontal when wider than high) or left edge. The stroke lies fully inside the area.
class DashedOutlinePainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal dashLength READ dashLength WRITE setDashLength NOTIFY changed)
    Q_PROPERTY(qreal gapLength READ gapLength WRITE setGapLength NOTIFY changed)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed)
    Q_PROPERTY(bool rectangle READ rectangle WRITE setRectangle NOTIFY changed)
public:
    explicit DashedOutlinePainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return color_; }
    void setColor(const QColor& c) { set(color_, c); }
    qreal dashLength() const { return dash_; }
    void setDashLength(qreal v) { set(dash_, v); }
    qreal gapLength() const { return gap_; }
    void setGapLength(qreal v) { set(gap_, v); }
    qreal strokeWidth() const { return stroke_; }
    void setStrokeWidth(qreal v) { set(stroke_, v); }
    bool rectangle() const { return rect_; }
    void setRectangle(bool v) { set(rect_, v); }

    // The segments drawn in line mode, in item coordinates (tests).
    Q_INVOKABLE QVariantList lineSegments() const;

signals:
    void changed();

private:
    template <class T> void set(T& field, const T& v) { kit::setAndRepaint(this, field, v); }
    QColor color_ = Qt::black;
    qreal dash_ = 5, gap_ = 3, stroke_ = 1;
    bool rect_ = false;
};

// The pulsing dot's waves: six filled discs in `color` at animation value `t`.
class RipplePainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY changed)
public:
    explicit RipplePainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return color_; }
    void setColor(const QColor& c);
    qreal t() const { return t_; }
    void setT(qreal t);

    // {radius, opacity} of each disc now (tests).
    Q_INVOKABLE QVariantList discs() const;

signals:
    void changed();

private:
    QColor color_ = QColor::fromRgba(kMessageGreen);
    qreal t_ = 0;
};

// A disc filled with a radial gradient from `color` at the centre to transparent at its edge.
class GradientDisc : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
public:
    explicit GradientDisc(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    QColor color() const { return color_; }
    void setColor(const QColor& c);

signals:
    void changed();

private:
    QColor color_ = QColor::fromRgba(kMessageGreen);
};

// A soft shadow of a rounded rectangle, painted in software (it needs no shader, so it draws in
// every renderer). The shadow's rectangle is the item's area shrunk by `extent` on every side;
// place the item `extent` further out than the shape it shadows.
//   color         the shadow colour with its alpha
//   cornerRadius  the shape's corner radius
//   blurRadius    the blur, as the toolkit's box-shadow blur radius (sigma = 0.57735 r + 0.5)
//   extent        read-only: the room the blur needs around the shape
class BoxShadow : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY changed)
    Q_PROPERTY(qreal extent READ extent NOTIFY changed)
public:
    explicit BoxShadow(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return color_; }
    void setColor(const QColor& c);
    qreal cornerRadius() const { return corner_; }
    void setCornerRadius(qreal r);
    qreal blurRadius() const { return blur_; }
    void setBlurRadius(qreal r);
    qreal extent() const;
    // What it draws, at its own size.
    QImage image() const;

signals:
    void changed();

private:
    QColor color_ = QColor(0, 0, 0, 36);
    qreal corner_ = 0, blur_ = 0;
};

// Rounds the corners of what lies under it: paints, in `color`, the parts of its area that lie
// outside a rectangle with these corner radii (anti-aliased). Put it above a box's content in the
// colour behind the box and the content looks clipped to the rounded shape. Qt Quick's software
// renderer clips only to rectangles and runs no shaders, so a real rounded clip would not draw.
class CornerMask : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal topLeft READ topLeft WRITE setTopLeft NOTIFY changed)
    Q_PROPERTY(qreal topRight READ topRight WRITE setTopRight NOTIFY changed)
    Q_PROPERTY(qreal bottomRight READ bottomRight WRITE setBottomRight NOTIFY changed)
    Q_PROPERTY(qreal bottomLeft READ bottomLeft WRITE setBottomLeft NOTIFY changed)
    Q_PROPERTY(kivo::BoxShadow* shadow READ shadow WRITE setShadow NOTIFY changed)
public:
    explicit CornerMask(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return color_; }
    void setColor(const QColor& c) { set(color_, c); }
    qreal topLeft() const { return r_[0]; }
    void setTopLeft(qreal r) { set(r_[0], r); }
    qreal topRight() const { return r_[1]; }
    void setTopRight(qreal r) { set(r_[1], r); }
    qreal bottomRight() const { return r_[2]; }
    void setBottomRight(qreal r) { set(r_[2], r); }
    qreal bottomLeft() const { return r_[3]; }
    void setBottomLeft(qreal r) { set(r_[3], r); }
    // The box's own shadow, drawn again over the corners: what lies behind them is the page and it.
    BoxShadow* shadow() const { return shadow_; }
    void setShadow(BoxShadow* s);

signals:
    void changed();

private:
    template <class T> void set(T& field, const T& v) { kit::setAndRepaint(this, field, v); }
    QColor color_ = Qt::transparent;
    qreal r_[4] = {0, 0, 0, 0};
    QPointer<BoxShadow> shadow_;
    QMetaObject::Connection shadowChanged_;
};

} // namespace kivo
