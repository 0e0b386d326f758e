/*
 * Geometry helpers for the kit's painted items (bar fractions, dash layouts, ripple discs,
 * skeleton blocks) and the items that paint with them. BoxShadow's image comes from blurredShadow,
 * which draws a rounded-rectangle mask, box-blurs its alpha three times and colours it.
 * boxShadowImage renders only a narrow copy and repeats its middle row and column to full size. A
 * process-wide least-recently-used cache shares these images across items and render threads.
 * CornerMask fills the area outside its rounded shape and, when given a BoxShadow, draws that
 * shadow's image clipped to those corners.
 */
#include "shell/kit/KitGeometry.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <vector>

namespace kivo {
namespace kit {

// NaN gives 0, and anything else is clamped to 0..1: 1.4 gives 1, and -0.2 gives 0.
qreal barFraction(qreal value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, qreal(0), qreal(1));
}

// Dashes start at each whole period from 0, and a trailing part period is dropped: length 100 with
// dash 6 and gap 4 gives 10 dashes, from [0,6] to [90,96].
QList<Dash> lineDashes(qreal length, qreal dash, qreal gap) {
    QList<Dash> out;
    const qreal period = dash + gap;
    // Written as a negation so that a NaN period also returns empty.
    if (!(period > 0)) return out;
    const qreal n = length / period;
    // Fewer than two whole periods gives no dashes at all: length 15 with period 10 yields an
    // empty list, not one dash.
    if (std::isnan(n) || n < 2) return out;
    const int count = int(std::floor(n));
    for (int i = 0; i < count; ++i)
        out.append({i * period, i * period + dash});
    return out;
}

// Each subpath is taken as a polygon, so curves are dashed along their flattened segments; a
// non-positive dash or period gives an empty path.
QPainterPath dashPath(const QPainterPath& path, qreal dash, qreal gap) {
    QPainterPath out;
    if (!(dash > 0) || !(dash + gap > 0)) return out;
    for (const QPolygonF& contour : path.toSubpathPolygons()) {
        // Lengths along the contour, one per corner.
        QList<qreal> at{0};
        // at[i] is the distance along the contour from its start to point i, and its last value is
        // the contour's length.
        for (int i = 1; i < contour.size(); ++i)
            at.append(at.last() + QLineF(contour[i - 1], contour[i]).length());
        const qreal total = at.last();
        auto pointAt = [&](qreal d) {
            // upper_bound finds the first corner beyond d, so the segment before it holds d; the
            // clamp keeps i on a real segment when d is at or past the end.
            const auto it = std::upper_bound(at.begin(), at.end(), d);
            const int i = std::clamp(int(it - at.begin()), 1, int(contour.size()) - 1);
            const qreal seg = at[i] - at[i - 1];
            // A zero-length segment gives its start point instead of dividing by zero.
            const qreal f = seg > 0 ? (d - at[i - 1]) / seg : 0;
            return contour[i - 1] + (contour[i] - contour[i - 1]) * f;
        };
        // Each dash starts a new subpath, and the last one is cut at the contour's end: total 25
        // with dash 6 and gap 4 gives dashes from 0, 10 and 20, the last ending at 25.
        for (qreal d = 0; d < total; d += dash + gap) {
            const qreal end = std::min(d + dash, total);
            out.moveTo(pointAt(d));
            // Follow the contour through any corner inside the dash.
            for (int i = 1; i < at.size(); ++i) {
                // Only corners strictly inside the dash are added; a corner exactly at a dash end
                // is reached by the closing lineTo.
                if (at[i] > d && at[i] < end) out.lineTo(contour[i]);
            }
            out.lineTo(pointAt(end));
        }
    }
    return out;
}

// The radius is half the width times the square root of v/4, and the opacity is 1 - v/4: width 200
// with v 1 gives radius 50 and opacity 0.75, and v 4 gives radius 100 and opacity 0.
RippleDisc rippleDisc(qreal width, qreal v) {
    const qreal half = width / 2;
    return {std::sqrt(half * half * v / 4), std::clamp(1 - v / 4, qreal(0), qreal(1))};
}

// Six discs a whole step apart, with v = k + t, so as t goes from 0 to 1 each disc grows into the
// next one's place.
QList<RippleDisc> rippleDiscs(qreal width, qreal t) {
    QList<RippleDisc> out;
    for (int k = 0; k < 6; ++k)
        out.append(rippleDisc(width, k + t));
    return out;
}

qreal rippleScale(qreal t) {
    // 0.9 at t 0 and at t 1, and 1.0 at t 0.5.
    return 0.9 + 0.1 * std::sin(M_PI * t);
}

// Blocks stack down from the padding: a square half the screen wide, then blocks 90 and 80 high,
// then one reaching to 80 above the area's foot. Screen 400 with area 400 by 800 gives
// (24,24,200,200), (24,240,352,90), (24,346,352,80) and (24,442,352,254).
QList<QRectF> skeletonBlocks(qreal screenWidth, qreal areaWidth, qreal areaHeight) {
    constexpr qreal pad = 24, gap = 16;
    // Clamped so that a narrow area gives zero-width blocks rather than negative ones.
    const qreal inner = std::max(qreal(0), areaWidth - 2 * pad);
    QList<QRectF> out;
    qreal y = pad;
    out.append({pad, y, screenWidth * 0.5, screenWidth * 0.5});
    y += screenWidth * 0.5 + gap;
    out.append({pad, y, inner, 90});
    y += 90 + gap;
    out.append({pad, y, inner, 80});
    y += 80 + gap;
    // Zero rather than negative when the blocks above already reach past that line.
    out.append({pad, y, inner, std::max(qreal(0), areaHeight - pad - 80 - y)});
    return out;
}

} // namespace kit

DashedOutlinePainter::DashedOutlinePainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

// Each dash is a [start, end] pair along the longer side; a square item counts as vertical.
QVariantList DashedOutlinePainter::lineSegments() const {
    QVariantList out;
    const bool horizontal = width() > height();
    for (const auto& d : kit::lineDashes(horizontal ? width() : height(), dash_, gap_))
        out.append(QVariant(QVariantList{d.start, d.end}));
    return out;
}

void DashedOutlinePainter::paint(QPainter* painter) {
    QPen pen(color_, stroke_);
    pen.setCapStyle(Qt::FlatCap);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const qreal inset = stroke_ / 2; // the whole stroke inside the area, so a clip never halves it
    // Rect mode dashes the whole outline; otherwise a single dashed line runs along the longer
    // side at the top or left edge.
    if (rect_) {
        QPainterPath outline;
        // Shrunk by the full stroke, so both opposite edges of the outline sit inside the item.
        outline.addRect(QRectF(inset, inset, width() - stroke_, height() - stroke_));
        painter->drawPath(kit::dashPath(outline, dash_, gap_));
        return;
    }
    const bool horizontal = width() > height();
    for (const auto& d : kit::lineDashes(horizontal ? width() : height(), dash_, gap_)) {
        if (horizontal)
            painter->drawLine(QPointF(d.start, inset), QPointF(d.end, inset));
        else
            painter->drawLine(QPointF(inset, d.start), QPointF(inset, d.end));
    }
}

RipplePainter::RipplePainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RipplePainter::setColor(const QColor& c) {
    // An unchanged value returns before changed is emitted, so bindings and repaints run only on a
    // real change.
    if (c == color_) return;
    color_ = c;
    emit changed();
    update();
}

void RipplePainter::setT(qreal t) {
    if (qFuzzyCompare(t, t_)) return;
    t_ = t;
    emit changed();
    update();
}

// For QML, each disc is given as a map of radius and opacity, computed from the item's width and
// the current t.
QVariantList RipplePainter::discs() const {
    QVariantList out;
    for (const auto& d : kit::rippleDiscs(width(), t_))
        out.append(QVariantMap{{QStringLiteral("radius"), d.radius}, {QStringLiteral("opacity"), d.opacity}});
    return out;
}

void RipplePainter::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QPointF centre(width() / 2, height() / 2);
    for (const auto& d : kit::rippleDiscs(width(), t_)) {
        // Faded-out and zero-size discs are skipped; any disc with v of 4 or more clamps to
        // opacity 0.
        if (d.opacity <= 0 || d.radius <= 0) continue;
        QColor c = color_;
        // The disc's opacity scales the colour's own alpha: 0.75 on a colour of alpha 0.5 gives
        // 0.375.
        c.setAlphaF(float(c.alphaF() * d.opacity));
        painter->setBrush(c);
        painter->drawEllipse(centre, d.radius, d.radius);
    }
}

GradientDisc::GradientDisc(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void GradientDisc::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    emit changed();
    update();
}

void GradientDisc::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    // Fits the shorter side, centred; the colour is full at the centre and fades to transparent at
    // the rim.
    const qreal r = std::min(width(), height()) / 2;
    QRadialGradient g(centre, r);
    QColor edge = color_;
    edge.setAlpha(0);
    g.setColorAt(0, color_);
    g.setColorAt(1, edge);
    painter->setPen(Qt::NoPen);
    painter->setBrush(g);
    painter->drawEllipse(centre, r, r);
}

BoxShadow::BoxShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The shadow image depends on the item's size, so each width or height change asks for a
    // repaint.
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void BoxShadow::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    emit changed();
    update();
}

void BoxShadow::setCornerRadius(qreal r) {
    if (qFuzzyCompare(r, corner_)) return;
    corner_ = r;
    emit changed();
    update();
}

void BoxShadow::setBlurRadius(qreal r) {
    if (qFuzzyCompare(r, blur_)) return;
    blur_ = r;
    emit changed();
    update();
}

// How far the shadow reaches beyond its box on each side: blur 10 gives a sigma of about 6.27 and
// an extent of 19, and no blur gives 0.
qreal BoxShadow::extent() const {
    if (blur_ <= 0) return 0;
    const qreal sigma = 0.57735 * blur_ + 0.5;
    return std::ceil(3 * sigma);
}

namespace {
// One box-blur pass over an alpha plane of w x h bytes, horizontally or vertically; `line` is room
// for one row or column.
void boxBlurAlpha(uchar* alpha, int w, int h, int radius, bool horizontal, std::vector<int>& line) {
    // A radius below 1 leaves the plane unchanged.
    if (radius < 1) return;
    const int outer = horizontal ? h : w, inner = horizontal ? w : h;
    const int step = horizontal ? 1 : w;
    // A running sum over a window of span samples; positions past either end repeat the edge
    // sample instead of counting as zero.
    const int span = 2 * radius + 1;
    line.resize(size_t(inner));
    for (int o = 0; o < outer; ++o) {
        uchar* first = alpha + (horizontal ? o * w : o);
        // The row or column is copied first because the results are written back in place while
        // the sum still needs the old values.
        for (int i = 0; i < inner; ++i)
            line[size_t(i)] = first[i * step];
        auto at = [&](int i) { return line[size_t(std::clamp(i, 0, inner - 1))]; };
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += at(i);
        for (int i = 0; i < inner; ++i) {
            first[i * step] = uchar(sum / span);
            // The window slides one step: the sample entering on the right is added, and the one
            // leaving on the left is removed.
            sum += at(i + radius + 1) - at(i - radius);
        }
    }
}

// The radius of each of the three box blurs that stand for the toolkit's blur radius `blur`.
int boxBlurRadius(qreal blur) {
    // Blur 10 gives a sigma of about 6.27 and a radius of 6; small blurs still get at least 1.
    const qreal sigma = 0.57735 * blur + 0.5;
    return std::max(1, int(std::round(sigma * 0.94)));
}
} // namespace

QImage kit::blurredShadow(qreal width, qreal height, qreal e, qreal corner, qreal blur, const QColor& color) {
    // The image size rounds up to whole pixels, and the box is inset by e on every side to leave
    // room for the blur.
    const int w = int(std::ceil(width)), h = int(std::ceil(height));
    QImage mask(w, h, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(e, e, width - 2 * e, height - 2 * e), corner, corner);
    }
    // Without blur, the mask stays the hard, antialiased rounded rectangle.
    if (blur > 0) {
        // Three box blurs of radius ~ sigma approximate the Gaussian of the toolkit's shadows. They
        // run over the alpha alone, as one block of bytes.
        const int r = boxBlurRadius(blur);
        std::vector<uchar> alpha(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            for (int x = 0; x < w; ++x)
                alpha[size_t(y) * size_t(w) + size_t(x)] = uchar(qAlpha(row[x]));
        }
        // One buffer is reused for every row and column across all six passes.
        std::vector<int> line;
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurAlpha(alpha.data(), w, h, r, true, line);
            boxBlurAlpha(alpha.data(), w, h, r, false, line);
        }
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(mask.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = qRgba(0, 0, 0, alpha[size_t(y) * size_t(w) + size_t(x)]);
        }
    }
    // Colour the mask: the shadow colour at the mask's alpha.
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.drawImage(0, 0, mask);
        // With the mask drawn first, SourceIn keeps the colour only where the mask has alpha,
        // scaled by that alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), color);
    }
    return shadow;
}

QImage kit::boxShadowImage(qreal width, qreal height, qreal e, qreal corner, qreal blur,
                           const QColor& color) {
    // Past the corners and the blur's reach (three passes of its radius) each column of the
    // straight middle is like the next; a shadow of 2 * reach + 1 keeps exactly one of them.
    const int reach = int(std::ceil(e + corner + 3 * (blur > 0 ? boxBlurRadius(blur) : 0))) + 2;
    // With e 10, corner 8 and blur 10 (box radius 6), reach is 38 and keep is 77, so a 300-wide
    // shadow is rendered 77 wide and 223 columns are cut.
    const int keep = 2 * reach + 1;
    const int w = int(std::ceil(width)), h = int(std::ceil(height));
    // Whole columns and rows come out, so a fractional edge stays where it was.
    const int cutX = std::max(0, w - keep), cutY = std::max(0, h - keep);
    // A shadow no larger than keep in either direction is rendered whole.
    if (cutX == 0 && cutY == 0) return blurredShadow(width, height, e, corner, blur, color);
    const QImage small = blurredShadow(width - cutX, height - cutY, e, corner, blur, color);
    const int sw = small.width(), sh = small.height();
    // midX is the one kept middle column; with no cut in a direction it is set to the full size,
    // so nothing is repeated in that direction.
    const int midX = cutX > 0 ? reach : sw, midY = cutY > 0 ? reach : sh;
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        // Rows above midY are copied directly, rows midY to midY + cutY repeat row midY, and the
        // rest shift up by cutY; for a height of 300, the last row, 299, reads row 76, the small
        // image's last.
        const int from = y < midY ? y : (y <= midY + cutY ? midY : y - cutY);
        const QRgb* in = reinterpret_cast<const QRgb*>(small.constScanLine(from));
        QRgb* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        if (cutX == 0) {
            std::copy(in, in + sw, out);
            continue;
        }
        out = std::copy(in, in + midX, out);
        // The middle column is written cutX + 1 times, once for itself and once for each cut
        // column, so 38 + 224 + 38 columns make 300.
        out = std::fill_n(out, cutX + 1, in[midX]);
        std::copy(in + midX + 1, in + sw, out);
    }
    return shadow;
}

namespace {
// The shadows drawn last, by everything that shapes them: a page's cards of one size share one,
// and a card laid out again at a size it had is not blurred again. Painted items paint on the
// render threads, hence the lock.
class ShadowCache {
public:
    // The key holds the exact sizes and the colour, so a shadow differing in a fractional width
    // makes a new entry.
    QImage get(qreal width, qreal height, qreal e, qreal corner, qreal blur, const QColor& color) {
        const Key key{width, height, e, corner, blur, color.rgba()};
        {
            const std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (!(it->first == key)) continue;
                // A hit moves to the front, which keeps the least recently used entries at the
                // back.
                entries_.splice(entries_.begin(), entries_, it);
                return entries_.front().second;
            }
        }
        // Built with the lock released, so other render threads can still look up while this one
        // blurs.
        QImage made = kit::boxShadowImage(width, height, e, corner, blur, color);
        const std::lock_guard lock(mutex_);
        entries_.emplace_front(key, made);
        bytes_ += made.sizeInBytes();
        // Evicts from the back until the total is under 2 MiB, but never the entry just added,
        // even when it alone is larger.
        while (entries_.size() > 1 && bytes_ > kMaxBytes) {
            bytes_ -= entries_.back().second.sizeInBytes();
            entries_.pop_back();
        }
        return made;
    }

private:
    struct Key {
        qreal width, height, e, corner, blur;
        QRgb color;
        // Equality is exact on each qreal and on the packed colour.
        bool operator==(const Key&) const = default;
    };
    static constexpr qsizetype kMaxBytes = 2 * 1024 * 1024;
    std::mutex mutex_;
    std::list<std::pair<Key, QImage>> entries_; // the last used first
    qsizetype bytes_ = 0;
};

// One cache for the whole process, created on first use.
ShadowCache& shadowCache() {
    static ShadowCache cache;
    return cache;
}
} // namespace

QImage BoxShadow::image() const {
    const int w = int(std::ceil(width())), h = int(std::ceil(height()));
    // No image for an empty size, a fully transparent colour or a hidden item; paint and
    // CornerMask then draw nothing from it.
    if (w <= 0 || h <= 0 || color_.alpha() == 0 || !isVisible()) return {};
    // The unrounded width and height go into both the key and the image.
    return shadowCache().get(width(), height(), extent(), corner_, blur_, color_);
}

void BoxShadow::paint(QPainter* painter) {
    const QImage img = image();
    if (!img.isNull()) painter->drawImage(0, 0, img);
}

CornerMask::CornerMask(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void CornerMask::paint(QPainter* painter) {
    const qreal w = width(), h = height();
    if (w <= 0 || h <= 0 || color_.alpha() == 0) return;
    // Each radius clamps to half the shorter side so that corners never overlap: 40 on a mask 60
    // high becomes 30.
    const qreal most = std::min(w, h) / 2;
    // r_ indices 0 to 3 are the top left, top right, bottom right and bottom left corners, as the
    // path below uses them.
    const auto r = [&](int i) { return std::clamp(r_[i], qreal(0), most); };
    // The rounded shape, clockwise from the top left corner's end; each arc is a quarter circle.
    QPainterPath shape;
    shape.moveTo(r(0), 0);
    shape.lineTo(w - r(1), 0);
    // Angles are in degrees, counterclockwise from the positive x axis; a sweep of -90 turns
    // clockwise.
    shape.arcTo(w - 2 * r(1), 0, 2 * r(1), 2 * r(1), 90, -90);
    shape.lineTo(w, h - r(2));
    shape.arcTo(w - 2 * r(2), h - 2 * r(2), 2 * r(2), 2 * r(2), 0, -90);
    shape.lineTo(r(3), h);
    shape.arcTo(0, h - 2 * r(3), 2 * r(3), 2 * r(3), 270, -90);
    shape.lineTo(0, r(0));
    shape.arcTo(0, 0, 2 * r(0), 2 * r(0), 180, -90);
    shape.closeSubpath();
    // The area and the shape, filled odd-even: what lies between them.
    shape.addRect(QRectF(0, 0, w, h));
    shape.setFillRule(Qt::OddEvenFill);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    painter->drawPath(shape);
    // The shadow reaches under the corners: without it there, each corner would cut a notch in it.
    if (shadow_) {
        const QImage img = shadow_->image();
        if (img.isNull()) return;
        // The clip confines the shadow to the corner areas, so it shows there and nowhere else in
        // this item.
        painter->setClipPath(shape);
        // The shadow's own top left corner, mapped into this item, keeps its image aligned with
        // where BoxShadow draws it.
        painter->drawImage(mapFromItem(shadow_, QPointF(0, 0)), img);
    }
}

void CornerMask::setShadow(BoxShadow* s) {
    if (shadow_ == s) return;
    // The old connection is dropped before the switch, so only the current shadow's changes
    // trigger repaints; null leaves no shadow.
    disconnect(shadowChanged_);
    shadow_ = s;
    if (s) shadowChanged_ = connect(s, &BoxShadow::changed, this, [this] { update(); });
    emit changed();
    update();
}

} // namespace kivo
