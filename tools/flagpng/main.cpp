// Renders the country-flag set's SVG images into the PNG images the client shows:
//   kivo_flagpng <svg folder> <png folder> <width> <height>
// Each <code>.svg becomes <code>.png of that size; the output folder is created.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 5) {
        err << "usage: kivo_flagpng <svg folder> <png folder> <width> <height>\n";
        return 2;
    }
    const QDir in(args[1]);
    const QDir out(args[2]);
    const QSize size(args[3].toInt(), args[4].toInt());
    if (!in.exists() || size.isEmpty() || !QDir().mkpath(out.path())) {
        err << "kivo_flagpng: bad folders or size\n";
        return 2;
    }
    int written = 0;
    for (const QFileInfo& file : in.entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        QSvgRenderer svg(file.filePath());
        if (!svg.isValid()) {
            err << "kivo_flagpng: cannot read " << file.fileName() << "\n";
            return 1;
        }
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        if (!image.save(out.filePath(file.completeBaseName() + QStringLiteral(".png")))) {
            err << "kivo_flagpng: cannot write " << file.completeBaseName() << ".png\n";
            return 1;
        }
        ++written;
    }
    QTextStream(stdout) << written << " flags\n";
    return written > 0 ? 0 : 1;
}
