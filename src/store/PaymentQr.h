#pragma once

// The payment QR code: the checkout's text as one byte-mode segment in a code of version 8
// (49 x 49 modules) with error correction level H, drawn in black with rounded modules.

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

namespace kivo {

struct QrMatrix {
    int size = 0;       // modules per side; 0 when nothing could be encoded
    QVector<bool> dark; // row by row
    int version = 0;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < size && y < size && dark[y * size + x]; }
};

// Version 8 holds 84 bytes at level H; a longer text gets the smallest larger version that holds it
// (the code grows instead of failing). An empty text, or one too long for any version, gives an
// empty matrix.
QrMatrix encodePaymentQr(const QString& text);

// Draws the modules into `target` (a square; the quiet zone is the caller's margin): each dark
// module a rounded square, joined flat to its dark neighbours so runs read as smooth shapes.
void paintQrMatrix(QPainter& painter, const QrMatrix& matrix, const QRectF& target, const QColor& color);

// The QML item of the QR sheet.
class PaymentQrCode : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit PaymentQrCode(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int moduleCount() const { return matrix_.size; }
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    const QrMatrix& matrix() const { return matrix_; }

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void colorChanged();

private:
    QString text_;
    QrMatrix matrix_;
    QColor color_ = Qt::black;
};

} // namespace kivo
