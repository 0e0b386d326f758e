#pragma once

#include "support/TestServices.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace kivo::test {

// A window of its own holding `body`, over the QML modules `imports` names: a shell test names the
// shell's, so a view that reaches a higher layer does not load there.
struct ViewKitPage {
    std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QQuickWindow> window;
    ViewKitPage(const QByteArray& imports, const QByteArray& body) {
        prepareTestEngine(*engine);
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\n" + imports + "\nWindow { width: 400; height: 800; visible: true\n" +
                              body + "\n}",
                          QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) qWarning().noquote() << component.errorString();
    }
    ~ViewKitPage() {
        window.reset();
        engine.reset();
    }
    QQuickItem* item(const char* name) const {
        return window->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // The active window, as the user's is, so that keys reach it.
    bool activate() const {
        if (!window) return false;
        window->requestActivate();
        return QTest::qWaitForWindowActive(window.get());
    }
};

} // namespace kivo::test
