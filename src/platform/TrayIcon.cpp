#include "platform/TrayIcon.h"

#include "base/Logging.h"
#include "platform/TrayIconFile.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace kivo {
namespace {

void appendText(const TrayMenuItems& items, int depth, QString& out) {
    const QString indent(depth * 2, QLatin1Char(' '));
    for (const TrayItem& item : items) {
        out += indent;
        switch (item.kind) {
        case TrayItem::Kind::separator:
            out += QStringLiteral("---");
            break;
        case TrayItem::Kind::checkbox:
            out += (item.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + item.label;
            break;
        case TrayItem::Kind::submenu:
            out += QStringLiteral("> ") + item.label;
            break;
        case TrayItem::Kind::normal:
            out += item.label;
            break;
        }
        if (item.disabled) out += QStringLiteral(" (disabled)");
        if (item.key) out += QStringLiteral(" {") + *item.key + QLatin1Char('}');
        out += QLatin1Char('\n');
        if (item.kind == TrayItem::Kind::submenu) appendText(item.submenu, depth + 1, out);
    }
}

TrayItem* findIn(TrayMenuItems& items, const QString& key) {
    for (TrayItem& item : items) {
        if (item.key == key) return &item;
        if (TrayItem* inner = findIn(item.submenu, key)) return inner;
    }
    return nullptr;
}

// The check marks of a whole menu, in order, to tell whether a click changed one.
void collectChecks(const TrayMenuItems& items, QList<bool>& out) {
    for (const TrayItem& item : items) {
        out << item.checked;
        collectChecks(item.submenu, out);
    }
}

// A menu label shows "&" only when doubled; a single one would mark a shortcut letter.
QString menuLabel(QString label) {
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QString trayMenuText(const TrayMenuItems& items) {
    QString out;
    appendText(items, 0, out);
    return out;
}

TrayIcon::TrayIcon(Host host, QObject* parent)
    : QObject(parent)
    , items_(std::make_shared<TrayMenuItems>()) {
    // The widgets need a QApplication; a process without one (a QML test) keeps the model only.
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (host == Host::detect && widgets && QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_ = new QSystemTrayIcon(this);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) emit activated(false);
            if (reason == QSystemTrayIcon::Context) emit activated(true);
        });
    } else {
        logInfo(lcApp()) << "no system tray here: the tray menu is kept as a model only";
    }
}

TrayIcon::~TrayIcon() {
    for (const Entry& e : listeners_)
        disconnect(e.destroyed);
    // Widgets cannot end once the application has gone: left to the process's end instead.
    if (!QCoreApplication::instance()) {
        (void)qmenu_.release();
        if (icon_) icon_->setParent(nullptr);
    }
}

std::unique_ptr<TrayIcon> TrayIcon::createDefault() {
    return std::make_unique<TrayIcon>();
}

void TrayIcon::setIcon(const QString& path) {
    iconPath_ = path;
    if (!icon_) return;
    icon_->setIcon(trayIconFromFile(path));
    // Shown with its first icon: a tray entry without one is an empty slot.
    if (!icon_->isVisible()) icon_->show();
}

void TrayIcon::setContextMenu(TrayMenuItems items) {
    items_ = std::make_shared<TrayMenuItems>(std::move(items));
    // Without a tray the menu shows nowhere: development builds print it.
    if (!icon_) logDebug(lcApp()) << "托盘菜单:\n" << qUtf8Printable(trayMenuText(*items_));
    rebuildQMenu();
    emit menuChanged();
}

void TrayIcon::popUpContextMenu() {
    if (!icon_ || !qmenu_) return;
    const QRect area = icon_->geometry();
    qmenu_->popup(area.isValid() ? area.center() : QCursor::pos());
}

void TrayIcon::addListener(QObject* listener, Listener onClick) {
    if (!listener) return;
    removeListener(listener);
    Entry entry{listener, std::move(onClick), {}};
    entry.destroyed =
        connect(listener, &QObject::destroyed, this, [this, listener] { removeListener(listener); });
    listeners_.push_back(std::move(entry));
}

void TrayIcon::removeListener(QObject* listener) {
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        if (it->who == listener || it->who.isNull()) {
            disconnect(it->destroyed);
            it = listeners_.erase(it);
        } else {
            ++it;
        }
    }
}

TrayItem* TrayIcon::find(const QString& key) {
    return findIn(*items_, key);
}

TrayItem* TrayIcon::findByLabels(const QStringList& labels) {
    TrayMenuItems* level = items_.get();
    TrayItem* found = nullptr;
    for (const QString& label : labels) {
        if (!level) return nullptr;
        found = nullptr;
        for (TrayItem& item : *level) {
            if (item.kind != TrayItem::Kind::separator && item.label == label) {
                found = &item;
                break;
            }
        }
        if (!found) return nullptr;
        level = &found->submenu;
    }
    return found;
}

bool TrayIcon::click(const QString& key) {
    return clickItem(items_, find(key));
}

bool TrayIcon::clickByLabels(const QStringList& labels) {
    return clickItem(items_, findByLabels(labels));
}

bool TrayIcon::clickItem(std::shared_ptr<TrayMenuItems> menu, TrayItem* item) {
    if (!item || item->disabled || item->kind == TrayItem::Kind::separator ||
        item->kind == TrayItem::Kind::submenu)
        return false;
    QList<bool> before;
    collectChecks(*menu, before);

    if (item->onClick) item->onClick(*item);
    // A listener added or removed by another one's handling takes effect from the next click.
    const std::vector<Entry> listeners = listeners_;
    const quint64 outer = currentClick_;
    currentClick_ = ++clicks_;
    for (const Entry& e : listeners) {
        if (e.who && e.onClick) e.onClick(*item);
    }
    currentClick_ = outer;

    // The menu may have been replaced meanwhile; then the new one is already what shows.
    if (menu != items_) return true;
    QList<bool> after;
    collectChecks(*menu, after);
    rebuildQMenu();
    if (after != before) {
        ++reshows_;
        popUpContextMenu();
    }
    return true;
}

void TrayIcon::rebuildQMenu() {
    if (!icon_) return;
    // A click arrives from inside the old menu's signal: it goes later, not now.
    if (qmenu_) qmenu_.release()->deleteLater();
    qmenu_ = std::make_unique<QMenu>();
    qmenu_->setToolTipsVisible(true);
    // The model's separators stand as they are, two in a row included.
    qmenu_->setSeparatorsCollapsible(false);

    const std::shared_ptr<TrayMenuItems> menu = items_;
    const std::function<void(QMenu*, TrayMenuItems&)> fill = [&](QMenu* target, TrayMenuItems& items) {
        target->setToolTipsVisible(true);
        target->setSeparatorsCollapsible(false);
        for (TrayItem& item : items) {
            if (item.kind == TrayItem::Kind::separator) {
                target->addSeparator();
                continue;
            }
            if (item.kind == TrayItem::Kind::submenu) {
                QMenu* sub = target->addMenu(menuLabel(item.label));
                sub->menuAction()->setToolTip(item.tooltip);
                sub->setEnabled(!item.disabled);
                fill(sub, item.submenu);
                continue;
            }
            QAction* action = target->addAction(menuLabel(item.label));
            action->setToolTip(item.tooltip);
            action->setEnabled(!item.disabled);
            action->setCheckable(item.kind == TrayItem::Kind::checkbox);
            action->setChecked(item.checked);
            TrayItem* target = &item;
            // Handled on the next turn: the handlers may replace the menu this signal comes from.
            connect(action, &QAction::triggered, this, [this, menu, target] {
                QTimer::singleShot(0, this, [this, menu, target] { clickItem(menu, target); });
            });
        }
    };
    fill(qmenu_.get(), *menu);
}

} // namespace kivo
