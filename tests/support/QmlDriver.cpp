/*
 * Finds items by objectName with depth-first walks over the visual child tree, starting from the
 * window's content item. It drives them with QTest mouse and key events sent to the window. Every
 * instance method depends on a window being set; find() returns null without one.
 */
#include "support/QmlDriver.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace kivo::test {

QQuickItem* QmlDriver::find(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find(child, name)) return found;
    return nullptr;
}

// A hidden item is skipped, but its children are still searched.
QQuickItem* QmlDriver::findVisible(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findVisible(child, name)) return found;
    return nullptr;
}

bool QmlDriver::shown(const QQuickItem* item) {
    return item && item->isVisible() && item->opacity() > 0;
}

QQuickItem* QmlDriver::find(const QString& name) const {
    return window_ ? find(window_->contentItem(), name) : nullptr;
}

QString QmlDriver::text(const QString& name) const {
    const QQuickItem* item = find(name);
    return item ? item->property("text").toString() : QString();
}

void QmlDriver::click(const QString& name) const {
    QQuickItem* target = find(name);
    // On failure QVERIFY2 returns from this method, so no click is sent to a missing or hidden
    // item. The item's name becomes the failure message.
    QVERIFY2(shown(target), qPrintable(name));
    click(target);
}

void QmlDriver::click(QQuickItem* item) const {
    // The item's centre is mapped into scene coordinates, which are the coordinates the window's
    // mouse events use.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_, Qt::LeftButton, {}, centre.toPoint());
}

void QmlDriver::type(const QString& name, const QString& text) const {
    QQuickItem* input = find(name);
    QVERIFY2(input, qPrintable(name));
    // Keys go to the window and reach the input only through focus, so focus is taken first.
    input->forceActiveFocus();
    for (const QChar c : text)
        QTest::keyClick(window_, c.toLatin1());
}

} // namespace kivo::test
