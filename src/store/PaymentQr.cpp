/*
 * Encodes payment text into a QR matrix with libqrencode and paints it as rounded modules joined
 * to their dark neighbours. PaymentQrCode is the QML item: it re-encodes whenever the text changes
 * and repaints after a text or color change.
 */
#include "store/PaymentQr.h"

#include "base/Logging.h"

#include <QPainter>
#include <QPainterPath>
#include <qrencode.h>

namespace kivo {
namespace {
// Version 8 is the smallest symbol requested, 49 modules a side; longer text makes libqrencode
// choose a larger version.
constexpr int kVersion = 8;
} // namespace

QrMatrix encodePaymentQr(const QString& text) {
    QrMatrix out;
    const QByteArray bytes = text.toUtf8();
    // Empty text gives a size-0 matrix, which paintQrMatrix draws as nothing.
    if (bytes.isEmpty()) return out;
    QRcode* code = QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), kVersion, QR_ECLEVEL_H);
    if (!code) {
        logError(QStringLiteral("二维码生成失败: %1 字节").arg(bytes.size()), lcStore());
        return out;
    }
    if (code->version != kVersion) logInfo(lcStore()) << "支付文本较长, 二维码版本" << code->version;
    out.size = code->width;
    out.version = code->version;
    out.dark.resize(qsizetype(code->width) * code->width);
    for (int i = 0; i < code->width * code->width; ++i)
        out.dark[i] = code->data[i] & 1;
    QRcode_free(code);
    return out;
}

void paintQrMatrix(QPainter& painter, const QrMatrix& matrix, const QRectF& target, const QColor& color) {
    if (matrix.size <= 0 || target.isEmpty()) return;
    // Cells are square and anchored at the top-left. A 200 by 300 target with 49 modules gives
    // cells of about 4.08 and corner radii of about 1.63.
    const qreal cell = std::min(target.width(), target.height()) / matrix.size;
    const qreal radius = cell * 0.4;
    QPainterPath path;
    // Winding fill makes the overlapping rounded squares and join rectangles fill as one shape.
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (!matrix.at(x, y)) continue;
            const QRectF box(target.left() + x * cell, target.top() + y * cell, cell, cell);
            path.addRoundedRect(box, radius, radius);
            // Flat joins to the dark neighbours to the right and below.
            if (matrix.at(x + 1, y)) path.addRect(box.adjusted(cell / 2, 0, cell / 2, 0));
            if (matrix.at(x, y + 1)) path.addRect(box.adjusted(0, cell / 2, 0, cell / 2));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

PaymentQrCode::PaymentQrCode(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PaymentQrCode::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    // Encoding runs once per distinct text, not on every paint.
    matrix_ = encodePaymentQr(text);
    emit textChanged();
    update();
}

void PaymentQrCode::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit colorChanged();
    update();
}

void PaymentQrCode::paint(QPainter* painter) {
    paintQrMatrix(*painter, matrix_, QRectF(0, 0, width(), height()), color_);
}

} // namespace kivo
