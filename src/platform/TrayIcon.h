#pragma once

#include "platform/Facility.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace kivo {

// One item of the tray's context menu. A click runs the item's own action, if it has one, and then
// reaches every listener; the listeners tell items apart by key.
struct TrayItem {
    enum class Kind { normal, checkbox, submenu, separator };

    std::optional<QString> key;
    Kind kind = Kind::normal;
    QString label;
    QString tooltip;
    bool checked = false;
    bool disabled = false;
    std::vector<TrayItem> submenu;
    std::function<void(TrayItem& item)> onClick;

    static TrayItem separator() {
        TrayItem item;
        item.kind = Kind::separator;
        return item;
    }
};

using TrayMenuItems = std::vector<TrayItem>;

// The menu as indented text, one item a line, for tests and for a desktop without a tray:
//   "---" a separator; "[x] " / "[ ] " a check box; "> " a submenu, its items two blanks deeper;
//   " (disabled)" and " {key}" after the label.
QString trayMenuText(const TrayMenuItems& items);

// The tray icon with its context menu. The menu model lives here in every case, so tests read and
// click it by key; where the desktop has a tray, a QSystemTrayIcon with a QMenu built from the model
// shows it, and its clicks take the same path. Left click and right click on the icon are reported
// (activated); the owner decides what they do.
//
// An icon with a tray holds widgets, which must end before the QApplication does: the start-up
// owns the process's icon and ends it first (a static holder would end it after the application,
// and the quit would crash).
class TrayIcon : public QObject, public Facility<TrayIcon> {
    Q_OBJECT
public:
    enum class Host { detect, none };
    explicit TrayIcon(Host host = Host::detect, QObject* parent = nullptr);
    ~TrayIcon() override;
    static std::unique_ptr<TrayIcon> createDefault();

    // Whether a tray shows the icon (QSystemTrayIcon on a desktop that has a tray).
    bool hasHost() const { return icon_ != nullptr; }

    void setIcon(const QString& path);
    QString iconPath() const { return iconPath_; }
    void setContextMenu(TrayMenuItems items);
    const TrayMenuItems& menu() const { return *items_; }
    QString menuText() const { return trayMenuText(*items_); }
    // Shows the context menu at the icon (where there is a tray).
    void popUpContextMenu();
    // How often the menu was shown again after a click changed a check mark.
    int reshowCount() const { return reshows_; }

    // Every registered listener hears of every click, after the item's own action. One entry per
    // listener: registering again replaces it; a destroyed listener is dropped.
    using Listener = std::function<void(TrayItem& item)>;
    void addListener(QObject* listener, Listener onClick);
    void removeListener(QObject* listener);
    int listenerCount() const { return int(listeners_.size()); }
    // The click whose listeners run now (each click has its own number); 0 outside a click.
    quint64 currentClick() const { return currentClick_; }

    // The item with that key, searched through the submenus; null when none has it.
    TrayItem* find(const QString& key);
    // The item reached by labels, one per menu level ({"select_server: a", "HK", "b"}).
    TrayItem* findByLabels(const QStringList& labels);
    // Clicks an item as the menu would; false when there is none, or it is a separator, a submenu
    // or disabled.
    bool click(const QString& key);
    bool clickByLabels(const QStringList& labels);

    // Tests: left click (Trigger) and right click (Context) on the icon.
    void activateForTests(bool rightClick) { emit activated(rightClick); }

signals:
    // A click on the icon itself: left (false) or right (true).
    void activated(bool rightClick);
    void menuChanged();

private:
    bool clickItem(std::shared_ptr<TrayMenuItems> menu, TrayItem* item);
    void rebuildQMenu();

    struct Entry {
        QPointer<QObject> who;
        Listener onClick;
        QMetaObject::Connection destroyed;
    };
    QString iconPath_;
    // Shared, so a click keeps its menu alive while an action replaces the menu.
    std::shared_ptr<TrayMenuItems> items_;
    std::vector<Entry> listeners_;
    int reshows_ = 0;
    quint64 clicks_ = 0;
    quint64 currentClick_ = 0;
    QSystemTrayIcon* icon_ = nullptr;
    std::unique_ptr<QMenu> qmenu_;
};

} // namespace kivo
