/*
 * Serves a line-based JSON protocol on a local socket, so an outside test can inspect and drive
 * the client's window. installTestDriver does nothing unless KIVO_TEST_DRIVER names a path. When
 * it does, it may install a fake appearance and creates one Driver that listens there for the rest
 * of the process. Each received line is parsed as a JSON object, dispatched by its "cmd" field in
 * run, and answered by one compact JSON line carrying "ok"; an exception becomes ok false with its
 * message. Items are located by objectName through findItem, which prefers a shown match, and are
 * driven by synthetic mouse and key events sent straight to the window.
 */
#include "app/TestDriver.h"

#include "base/Logging.h"
#include "data/ControllerRegistry.h"
#include "platform/Appearance.h"
#include "shell/Router.h"
#include "shell/Startup.h"
#include "shell/TrayMenu.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>

namespace kivo {
namespace {

// Requires visibility with positive opacity up the whole ancestor chain and a nonzero size. It
// does not test position, so an item laid out outside the window still counts as shown; click
// checks that separately.
bool shownOnScreen(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0.0) return false;
    return item->width() > 0 && item->height() > 0;
}

// Items by objectName in the window's visual tree (popups included: they live in its overlay);
// a shown one wins over a hidden one of the same name.
QQuickItem* findItem(QQuickItem* root, const QString& name, bool shownOnly) {
    if (!root) return nullptr;
    QQuickItem* hidden = nullptr;
    // Depth-first walk that returns the first shown match at once and remembers only the first
    // hidden match in pre-order. It is a std::function because the lambda calls itself.
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == name) {
            if (shownOnScreen(item)) return item;
            if (!hidden) hidden = item;
        }
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = walk(child)) return found;
        return nullptr;
    };
    if (QQuickItem* found = walk(root)) return found;
    // With shownOnly, a name carried only by hidden items reads as absent.
    return shownOnly ? nullptr : hidden;
}

// Pre-order collection of the shown items whose name starts with prefix. Each name is added once,
// checked by a linear search of out.
void collectNames(QQuickItem* item, const QString& prefix, QJsonArray& out) {
    if (!item->objectName().isEmpty() && item->objectName().startsWith(prefix) && shownOnScreen(item) &&
        !out.contains(item->objectName()))
        out.append(item->objectName());
    for (QQuickItem* child : item->childItems())
        collectNames(child, prefix, out);
}

// QJsonValue::fromVariant gives null for a type it cannot map. Such a value that is valid and
// non-null falls back to its string form instead of reading as null.
QJsonValue toJson(const QVariant& value) {
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isNull() && value.isValid() && !value.isNull()) return value.toString();
    return json;
}

class Driver : public QObject {
public:
    // Starts the event clock first. It then removes any leftover server at the path, because
    // listen fails while one of that name remains. UserAccessOption limits connections to the same
    // user. If listen fails, the driver only logs the error and stays idle.
    Driver(AppStartup& startup, ControllerRegistry& names, const QString& path)
        : startup_(startup)
        , names_(names) {
        clock_.start();
        QLocalServer::removeServer(path);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(path)) {
            logError(QStringLiteral("test driver: cannot listen on %1").arg(path), lcShell());
            return;
        }
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            // Drains every pending connection per signal. Each socket is served on readyRead and
            // deletes itself later on disconnect.
            while (QLocalSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QQuickWindow* window() const { return startup_.window(); }

    void serve(QLocalSocket* socket) {
        // Handles only whole lines; a partial command stays buffered until its newline arrives. A
        // line that is not a JSON object parses to an empty object, which has no cmd and gets a
        // failing answer.
        while (socket->canReadLine()) {
            const QJsonObject command = QJsonDocument::fromJson(socket->readLine()).object();
            QJsonObject answer;
            try {
                answer = run(command);
            } catch (const std::exception& e) {
                answer = {{"ok", false}, {"error", QString::fromUtf8(e.what())}};
            }
            // Handlers return an empty object for plain success. ok is added only when a handler
            // did not set it, so failed answers keep false.
            if (!answer.contains("ok")) answer["ok"] = true;
            socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
            socket->flush();
        }
    }

    static QJsonObject failed(const QString& why) { return {{"ok", false}, {"error", why}}; }

    // Bounds are in scene coordinates. Only the listed properties that the item actually has are
    // copied; for example, a plain rectangle has none of them.
    QJsonObject describe(QQuickItem* item) const {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QJsonObject out{{"found", true}, {"shown", shownOnScreen(item)}, {"enabled", item->isEnabled()},
                        {"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}};
        for (const char* name : {"text", "checked", "currentIndex", "opened"}) {
            const QVariant v = item->property(name);
            if (v.isValid()) out[QLatin1String(name)] = toJson(v);
        }
        return out;
    }

    // The button argument is always LeftButton, while buttons carries the held state, which is
    // NoButton on move and release. The timestamp is elapsed ms plus one, so it is never zero.
    void sendMouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, window()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier,
                          QPointingDevice::primaryPointingDevice());
        event.setTimestamp(quint64(clock_.elapsed()) + 1);
        QGuiApplication::sendEvent(window(), &event);
    }

    // Sends a press and then a release of the same key and text, with no modifiers.
    void sendKey(int key, const QString& text) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QGuiApplication::sendEvent(window(), &event);
        }
    }

    // state, controller and tray work without a window. Every other command needs one and then
    // targets items under its content item.
    QJsonObject run(const QJsonObject& c) {
        const QString cmd = c["cmd"].toString();
        if (cmd == "state") {
            QJsonObject out{{"window", window() != nullptr}};
            if (window()) {
                out["visible"] = window()->isVisible();
                out["width"] = window()->width();
                out["height"] = window()->height();
                out["focus"] = window()->activeFocusItem() ? window()->activeFocusItem()->objectName() : QString();
            }
            out["routes"] = QJsonArray::fromStringList(startup_.services().router.stack());
            return out;
        }
        if (cmd == "controller") {
            // A registered controller's property, found as QML finds it; "flags.isStarting" reads
            // a property of the object a property holds. A name that is no property fails, so a
            // renamed one cannot read as null.
            QObject* object = names_.findByName(c["name"].toString());
            if (!object) return failed(QStringLiteral("no controller %1").arg(c["name"].toString()));
            // Each step's value becomes the object for the next step. When a value holds no
            // QObject, any further step fails on the null check.
            const QStringList path = c["prop"].toString().split(u'.');
            QVariant value;
            for (const QString& step : path) {
                const QByteArray name = step.toUtf8();
                if (!object || (object->metaObject()->indexOfProperty(name) < 0 &&
                                !object->dynamicPropertyNames().contains(name)))
                    return failed(QStringLiteral("no property %1 in %2").arg(step, c["prop"].toString()));
                value = object->property(name);
                object = value.value<QObject*>();
            }
            return {{"value", toJson(value)}};
        }
        if (cmd == "tray") {
            TrayMenu* tray = trayMenu();
            if (!tray) return failed("no tray");
            // With key, it clicks that menu entry and returns the result of click. Without key, it
            // returns the menu text and whether a tray host is present.
            if (c.contains("key")) return {{"clicked", tray->icon().click(c["key"].toString())}};
            return {{"menu", tray->icon().menuText()}, {"host", tray->icon().hasHost()}};
        }
        if (!window()) return failed("no window yet");
        QQuickItem* root = window()->contentItem();
        if (cmd == "names") {
            // within must name a shown item. A hidden or absent one gives an empty name list, not
            // a failure.
            QQuickItem* within = c.contains("within") ? findItem(root, c["within"].toString(), true) : root;
            QJsonArray names;
            if (within) collectNames(within, c["prefix"].toString(), names);
            return {{"names", names}};
        }
        if (cmd == "shot") {
            const bool saved = window()->grabWindow().save(c["path"].toString());
            return saved ? QJsonObject{} : failed("could not save the picture");
        }
        if (cmd == "key") {
            const QKeySequence sequence = QKeySequence::fromString(c["key"].toString());
            if (sequence.isEmpty()) return failed("unknown key");
            // Only the first key of the sequence is sent, without its modifiers or text, so
            // "Ctrl+S" arrives as a bare S.
            sendKey(sequence[0].key(), {});
            return {};
        }
        // "card/buyButton": the item named buyButton inside the item named card.
        const QString name = c["name"].toString();
        QQuickItem* item = root;
        const QStringList path = name.split(QLatin1Char('/'));
        // Each path segment is searched under the previous match. Segments before the last must be
        // shown; the last must be shown only for click and type, so find and prop can reach a
        // hidden item. For "a/b", a must be shown, while b may be hidden unless the command clicks
        // or types.
        for (qsizetype i = 0; item && i < path.size(); ++i)
            item = findItem(item, path[i], cmd == "click" || cmd == "type" || i + 1 < path.size());
        if (cmd == "find" && !item) {
            // A popup or dialog is no item itself: it is shown while it is open.
            for (QObject* object : root->findChildren<QObject*>(name)) {
                const QVariant opened = object->property("opened");
                if (opened.isValid()) return {{"found", true}, {"shown", opened.toBool()}, {"opened", opened.toBool()}};
            }
            return {{"found", false}};
        }
        // find never fails on a found item: a hidden one is described with shown false.
        if (cmd == "find") return describe(item);
        if (!item) return failed(QStringLiteral("no shown item named %1").arg(name));
        // Reads any property by name. An unknown name gives an invalid variant, which answers as
        // JSON null.
        if (cmd == "prop") return {{"value", toJson(item->property(c["prop"].toString().toUtf8()))}};
        if (cmd == "reveal") {
            // Scrolls the nearest list the item lies in until the item is in view, as a wheel would.
            for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
                if (!p->property("contentY").isValid() || !p->property("contentHeight").isValid()) continue;
                // `below`: what covers the list's bottom (the floating tab bar) counts as out of view.
                const qreal below = c["below"].toDouble();
                // An item above the view scrolls up so 8 px show above it. An item whose bottom
                // passes the height less below scrolls down so 8 px show under it. For example,
                // with a list 500 high, below 60 and an item at top 470 that is 50 high, the
                // bottom at 520 passes 440, so contentY grows by 520 - 500 + 60 + 8 = 88.
                const qreal top = item->mapToItem(p, QPointF(0, 0)).y();
                const qreal bottom = top + item->height();
                qreal y = p->property("contentY").toReal();
                if (top < 0) y += top - 8;
                else if (bottom > p->height() - below) y += bottom - p->height() + below + 8;
                // A list of delegates of unlike heights moves its origin as it makes them, so its
                // bounds start at the origin, not at 0.
                const qreal least = p->property("originY").toReal() - p->property("topMargin").toReal();
                // The highest position is the content plus both margins, measured from the lowest
                // position, less the view height, and never below the lowest. For example, originY
                // 0, no margins and contentHeight 300 in a 500-high view gives the range 0..0, so
                // a short list stays put.
                const qreal most = qMax(least, least + p->property("topMargin").toReal() +
                                                   p->property("contentHeight").toReal() +
                                                   p->property("bottomMargin").toReal() - p->height());
                // contentY is set directly, so the new position already holds when the answer is
                // written.
                p->setProperty("contentY", qBound(least, y, most));
                return {};
            }
            return failed(QStringLiteral("%1 lies in no list").arg(name));
        }
        if (cmd == "click") {
            // Clicks at the item's centre. A centre outside the window, as for a tab laid out
            // beside the current one, is refused rather than sent.
            const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            if (!QRectF(0, 0, window()->width(), window()->height()).contains(at))
                return failed(QStringLiteral("%1 lies outside the window").arg(name));
            // Move, press and release at one point, in the order a real pointer produces them.
            sendMouse(QEvent::MouseMove, at, Qt::NoButton);
            sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
            sendMouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
            return {};
        }
        if (cmd == "type") {
            // Activates the window and gives the item focus. If the item does not take active
            // focus, no text is sent.
            window()->requestActivate();
            item->forceActiveFocus(Qt::MouseFocusReason);
            if (!item->hasActiveFocus()) return failed(QStringLiteral("%1 took no focus").arg(name));
            // Each character is a separate press and release with key 0 and the character as text.
            // A newline becomes Return with carriage-return text.
            for (const QChar ch : c["text"].toString()) {
                if (ch == QLatin1Char('\n'))
                    sendKey(Qt::Key_Return, QStringLiteral("\r"));
                else
                    sendKey(0, QString(ch));
            }
            return {};
        }
        return failed(QStringLiteral("unknown command %1").arg(cmd));
    }

    AppStartup& startup_;
    ControllerRegistry& names_;
    QLocalServer server_;
    QElapsedTimer clock_; // event times: a press and its release must not share one
};

} // namespace

// The appearance override is installed only together with the driver; any value other than "dark"
// means a light fake appearance.
void installTestDriver(AppStartup& startup, ControllerRegistry& names) {
    const QString appearance = qEnvironmentVariable("KIVO_TEST_APPEARANCE");
    const QString path = qEnvironmentVariable("KIVO_TEST_DRIVER");
    if (path.isEmpty()) return;
    if (!appearance.isEmpty())
        Appearance::install(std::make_unique<FakeAppearance>(appearance == QLatin1String("dark")));
    new Driver(startup, names, path); // lives as long as the process
}

} // namespace kivo
