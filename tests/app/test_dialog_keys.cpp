// The dialogs and sheets of every layer beside the kit's own alerts, as the pages hold them under
// the window's key guard: who has the keyboard, Tab, Escape and Return.
#include "ViewKitPage.h"
#include "shell/AppTheme.h"
#include "shell/ShellSeams.h"
#include "support/TestServices.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace kivo;

namespace {
// The whole client's module: the dialogs are every layer's.
struct Page : test::ViewKitPage {
    // The body is loaded under "import KivoVPN", so a row can name any type of the client's
    // module.
    explicit Page(const QByteArray& body)
        : ViewKitPage("import KivoVPN", body) {}
};
} // namespace

class TestDialogKeys : public QObject {
    Q_OBJECT
private slots:
    // Runs once after all rows; initTestCase starts the services before any page is built.
    void cleanupTestCase() { test::stopServices(); }
    void initTestCase() {
        test::startServices();
        setupTypography(test::services().typography);
    }
    // Each row ends back on the light theme, so no row's theme reaches the next.
    void cleanup() { test::services().theme.applyThemeType(ThemeType::Light); }

    // An open dialog or sheet has the keyboard: a key meant for the page behind goes nowhere, Tab
    // and Backtab stay inside, and Escape is its cancel where it has one (or where it may be
    // dismissed), never where it has none.
    void dialogsHoldTheKeyboard_data() {
        QTest::addColumn<QByteArray>("dialog");
        QTest::addColumn<bool>("escapeCloses");
        // Two actions and no cancelAction: Escape must leave this alert open.
        QTest::newRow("alert without a cancel")
            << QByteArray("AppAlert { objectName: \"dialog\"; title: \"t\"; "
                          "actions: [{ text: \"a\", objectName: \"a\", action: () => {} }, "
                          "{ text: \"b\", objectName: \"b\", action: () => {} }]; "
                          "body: Component { AppText { text: \"body\" } } }")
            << false;
        QTest::newRow("alert with a cancel")
            << QByteArray(
                   "AppAlert { id: alert; objectName: \"dialog\"; title: \"t\"; text: \"m\"; "
                   "cancelAction: () => alert.close(); "
                   "actions: [{ text: \"cancel\", objectName: \"cancel\", action: () => alert.close() }, "
                   "{ text: \"ok\", objectName: \"ok\", action: () => {} }] }")
            << true;
        // No cancelAction is given, yet this alert is expected to close on Escape.
        QTest::newRow("home alert")
            << QByteArray(
                   "AppAlert { kind: AppAlert.Plain; objectName: \"dialog\"; title: \"t\"; text: \"x\"; "
                   "actions: [{ text: \"ok\", objectName: \"ok\", action: () => {} }] }")
            << true;
        // The button inside gives Tab something to hold within the sheet.
        QTest::newRow("sheet")
            << QByteArray("StoreSheet { objectName: \"dialog\"; AppButton { kind: MyButtonType.Text; "
                          "pressAction: () => {}; AppText { text: \"in the sheet\" } } }")
            << true;
        QTest::newRow("help sheet") << QByteArray("NodesHelpSheet { objectName: \"dialog\" }") << true;
        // The client's own dialogs as the pages hold them.
        QTest::newRow("terms dialog") << QByteArray("TermsDialog { objectName: \"dialog\" }") << false;
        // These rows, with the terms dialog and the forced upgrade, must not close on Escape.
        QTest::newRow("clock alert") << QByteArray("TimeSyncAlert { objectName: \"dialog\" }") << false;
        QTest::newRow("emergency notice")
            << QByteArray("EmergencyNoticeDialog { objectName: \"dialog\" }") << true;
        QTest::newRow("notice popup") << QByteArray("NoticePopupDialog { objectName: \"dialog\" }") << true;
        QTest::newRow("invite dialog") << QByteArray("InviteAlertDialog { objectName: \"dialog\" }") << true;
        QTest::newRow("cancel-order dialog")
            << QByteArray("CancelOrderDialog { objectName: \"dialog\" }") << true;
        QTest::newRow("forced upgrade") << QByteArray("UpgradeDialog { objectName: \"dialog\" }") << false;
    }
    void dialogsHoldTheKeyboard() {
        QFETCH(QByteArray, dialog);
        QFETCH(bool, escapeCloses);
        // The host counts presses of its button in `behind`; each child sits on its own line, and
        // every row's dialog is named "dialog" so one lookup finds it.
        Page page("Item { id: host; objectName: \"host\"; anchors.fill: parent; property int behind: 0\n"
                  " AppButton { objectName: \"behind\"; kind: MyButtonType.Elevated; "
                  "pressAction: () => host.behind++; AppText { text: \"Sign in\" } }\n"
                  " DialogKeyGuard {}\n" +
                  dialog + "\n}");
        QVERIFY(page.activate());
        QQuickWindow* window = page.window.get();
        QQuickItem* behind = page.item("behind");
        QObject* popup = window->findChild<QObject*>(QStringLiteral("dialog"));
        QVERIFY(behind && popup);
        // The page's button has the keyboard, as after a Tab on the page.
        behind->forceActiveFocus(Qt::TabFocusReason);
        // The button is first shown to work: Return takes `behind` from 0 to 1, so an unchanged 1
        // later means the dialog stopped the key.
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(page.item("host")->property("behind").toInt(), 1);

        QMetaObject::invokeMethod(popup, "open");
        // The check retries until "opened" turns true.
        QTRY_VERIFY(popup->property("opened").toBool());
        // The focus scope is the parent of the dialog's content item.
        QQuickItem* holder = popup->property("contentItem").value<QQuickItem*>()->parentItem();
        // True when the item with active focus is the holder or below it; false when no item has
        // focus.
        const auto inside = [&] {
            for (QQuickItem* i = window->activeFocusItem(); i; i = i->parentItem())
                if (i == holder) return true;
            return false;
        };
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(page.item("host")->property("behind").toInt(), 1);
        // Five Tabs, so a dialog with fewer focus stops must wrap Tab around inside it rather than
        // hand it to the page.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QVERIFY2(inside(), qPrintable(QStringLiteral("Tab %1 left the dialog").arg(i + 1)));
        }
        QTest::keyClick(window, Qt::Key_Backtab);
        QVERIFY(inside());
        QCOMPARE(page.item("host")->property("behind").toInt(), 1);

        QTest::keyClick(window, Qt::Key_Escape);
        if (escapeCloses) {
            // Closing is awaited for up to a second, since `visible` may stay true while it
            // closes.
            QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 1000);
        } else {
            // With no close expected, a short wait gives a late close the chance to show before
            // the check.
            QTest::qWait(50);
            QVERIFY(popup->property("opened").toBool());
        }
        // Escape must not reach the page's button either.
        QCOMPARE(page.item("host")->property("behind").toInt(), 1);
    }

    // Return presses the dialog's action that Tab reached, in every style of alert.
    void returnPressesTheFocusedAction_data() {
        QTest::addColumn<QByteArray>("dialog");
        // How many Tabs after opening reach the action, and what host.pressed must then read.
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("pressed");
        // Each action writes its own letter into host.pressed, so the result names the button that
        // Return pressed.
        const QByteArray actions =
            "actions: [{ text: \"a\", objectName: \"a\", action: () => host.pressed = \"a\" }, "
            "{ text: \"b\", objectName: \"b\", action: () => host.pressed = \"b\" }]";
        QTest::newRow("styled alert")
            << QByteArray("AppAlert { objectName: \"dialog\"; title: \"t\"; " + actions +
                          "; body: Component { AppText { text: \"body\" } } }")
            << 2 << "b";
        QTest::newRow("home alert")
            << QByteArray(
                   "AppAlert { kind: AppAlert.Plain; objectName: \"dialog\"; title: \"t\"; text: \"x\"; " +
                   actions + " }")
            << 1 << "a";
        QTest::newRow("store alert") << QByteArray(
                                            "SubscribeWarningDialog { objectName: \"dialog\"; text: \"m\"; "
                                            "onConfirmed: host.pressed = \"ok\" }")
                                     << 2 << "ok";
    }
    void returnPressesTheFocusedAction() {
        QFETCH(QByteArray, dialog);
        QFETCH(int, tabs);
        QFETCH(QString, pressed);
        // `pressed` starts empty, so any action run by Return changes it.
        Page page(
            "Item { id: host; objectName: \"host\"; anchors.fill: parent; property string pressed: \"\"\n"
            " DialogKeyGuard {}\n" +
            dialog + "\n}");
        QVERIFY(page.activate());
        QQuickWindow* window = page.window.get();
        QObject* popup = window->findChild<QObject*>(QStringLiteral("dialog"));
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Return);
        // Retried, as the action may run after the key has been handled.
        QTRY_COMPARE(page.item("host")->property("pressed").toString(), pressed);
    }
};

QTEST_MAIN(TestDialogKeys)
#include "test_dialog_keys.moc"
