#pragma once

#include <QPointer>
#include <QQuickItem>

namespace kivo {

// Gives the keyboard to the topmost open modal dialog or sheet of its window: while one is open,
// no key reaches the page behind it. Focus outside it is moved into it; Tab and Backtab cycle
// through its own controls; Escape runs its `cancelAction` (a function property of the popup)
// when it has one, closes it when its close policy allows Escape, and does nothing otherwise.
// One per window (Main.qml): every page and every dialog is covered without code of its own.
class DialogKeyGuard : public QQuickItem {
    Q_OBJECT
public:
    explicit DialogKeyGuard(QQuickItem* parent = nullptr);

    // The topmost open modal popup of the window, or null.
    static QObject* topModalPopup(QQuickWindow* window);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> watched_;
};

} // namespace kivo
