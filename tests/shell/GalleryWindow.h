#pragma once

#include "support/TestEnv.h"
#include "support/TestServices.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <memory>

namespace kivo::test {

// A gallery file of the source tree (its base name is its type) on a window of its own, showing
// one of its pages; the pixel tests grab it under a real display.
struct GalleryWindow {
    std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;

    GalleryWindow(const QString& sourceFile, const QString& page, bool chinese) {
        prepareTestEngine(*engine);
        const QString file = sourceDir() + sourceFile;
        QQmlComponent component(engine.get());
        component.setData(
            QStringLiteral(
                "import QtQuick\nimport \".\" as G\nWindow { width: 400; height: 800; visible: true; "
                "color: \"black\"; G.%3 { objectName: \"gallery\"; page: \"%1\"; chinese: %2 } }")
                .arg(page, chinese ? QStringLiteral("true") : QStringLiteral("false"),
                     QFileInfo(file).completeBaseName())
                .toUtf8(),
            QUrl::fromLocalFile(file));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window)
            qWarning().noquote() << component.errorString();
        else
            root = window->findChild<QQuickItem*>(QStringLiteral("gallery"));
    }
    ~GalleryWindow() {
        window.reset();
        engine.reset();
    }
    QQuickItem* item(const char* name) const {
        return window->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // A point of an item in window pixels.
    QPoint at(QQuickItem* item, qreal fx, qreal fy) const {
        return item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
    }
    QImage grab() {
        // Let animations and the first frames settle.
        QTest::qWait(400);
        return window->grabWindow();
    }
};

inline int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}
inline QColor pixel(const QImage& img, QPoint p) {
    return QColor(img.pixel(p));
}

// Where the pixel tests leave their screenshots.
inline QString shotsDir() { return buildDir() + QStringLiteral("/screenshots"); }
inline QString shot(const QString& page, bool dark, bool chinese) {
    return shotsDir() + QStringLiteral("/%1-%2-%3.png")
                            .arg(page, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                 chinese ? QStringLiteral("zh") : QStringLiteral("en"));
}

} // namespace kivo::test
