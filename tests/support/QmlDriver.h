#pragma once

#include <QString>

class QQuickItem;
class QQuickWindow;

namespace kivo::test {

// A loaded QML scene driven as a user drives it: items found by objectName, clicked at their
// centre, typed into, read and seen. Items are looked up along the visual tree: what a Loader or a
// list creates is not always the QObject child of what shows it.
class QmlDriver {
public:
    // Looks under the window's content item.
    explicit QmlDriver(QQuickWindow* window = nullptr)
        : window_(window) {}
    void setWindow(QQuickWindow* window) { window_ = window; }
    QQuickWindow* window() const { return window_; }

    QQuickItem* find(const QString& name) const;
    bool shown(const QString& name) const { return shown(find(name)); }
    // The item's `text`; empty when there is no such item.
    QString text(const QString& name) const;
    // A left click at the item's centre; the test fails when the item is not shown.
    void click(const QString& name) const;
    void click(QQuickItem* item) const;
    // Focuses the item and types `text` key by key (Latin-1 keys).
    void type(const QString& name, const QString& text) const;

    // The first item named `name` at or under `root`, depth first.
    static QQuickItem* find(QQuickItem* root, const QString& name);
    // The same, skipping items that are not visible (a page may keep hidden items of that name).
    static QQuickItem* findVisible(QQuickItem* root, const QString& name);
    // Shown and on screen: visible with every item up the chain, and not transparent.
    static bool shown(const QQuickItem* item);

private:
    QQuickWindow* window_;
};

} // namespace kivo::test
