// The tab frame and the tray joined to a real home controller as the home page builds it: the
// window's focus runs its refreshes, the tray's connect item reaches its connection once with the
// frame listening too (also after a sign-out and a sign-in), and a node picked on the nodes tab
// shows in the tray at once.
#include "HomeServicesKit.h"
#include "HomeTestKit.h"
#include "data/ControllerRegistry.h"
#include "engine/ProxyModes.h"
#include "platform/TrayIcon.h"
#include "screens/ShellJoin.h"
#include "screens/home/HomeController.h"
#include "shell/MainFrameController.h"
#include "shell/ShellSeams.h"
#include "shell/TrayMenu.h"
#include "shell/WindowTrayListener.h"

#include <QTest>

using namespace kivo;
using namespace kivo::test;

class FrameAndTrayHomeTest : public QObject {
    Q_OBJECT

    HomeWorld w_;
    QStringList refreshes_;
    TrayIcon* icon_ = nullptr;
    // The frame's focus and the tray's items reach the home controller that is registered, as the
    // composition root's reach the running one.
    static HomeController* registeredHome() { return registry().find<HomeController>(); }
    FrameHooksToHome frameToHome_{registeredHome};
    // The app-wide flags and connection every home controller here is built over.
    std::unique_ptr<HomeFlags> flags_;
    std::unique_ptr<Connection> connection_;

    // The tray, the tab switch and the window are the shell's, joined as the composition root
    // joins them; the refreshes recorded.
    class TrayHomeWork final : public IdleHomeWork {
    public:
        explicit TrayHomeWork(QStringList& refreshes)
            : refreshes_(refreshes) {}
        QCoro::Task<> refreshHome(bool force) override {
            refreshes_ << QStringLiteral("refreshHome %1").arg(force);
            co_return;
        }
        QCoro::Task<> refreshPromotion() override {
            refreshes_ << QStringLiteral("refreshPromotion");
            co_return;
        }
        QCoro::Task<> switchTab(int tab) override {
            return switchTabOfTheFrame(registry().find<MainFrameController>(), tab);
        }
        void listenToTray(HomeController& home) override { kivo::listenToTray(home); }
        void stopListeningToTray(HomeController& home) override { kivo::stopListeningToTray(home); }

    private:
        QStringList& refreshes_;
    };
    TrayHomeWork work_{refreshes_};
    std::unique_ptr<HomeServicesKit> services_;

    HomeController::Services hooks() { return services_->over(work_); }
    // The connection's asks: the tab switch, the window and the quick refresh as the home's, as the
    // composition root's are one; the nodes page's recorded.
    class TrayConnectionPages final : public ConnectionPages {
    public:
        TrayConnectionPages(HomeWork& work, RecordingNeighbours& recorded)
            : work_(work)
            , recorded_(recorded) {}
        QCoro::Task<> switchTab(int tab) override { return work_.switchTab(tab); }
        QCoro::Task<> refreshHome(bool force) override { return work_.refreshHome(force); }
        void notifyNodesPage() override { recorded_.notifyNodesPage(); }
        void openNodesPanel(int panel) override { recorded_.openNodesPanel(panel); }
        void showAndFocusWindow() override { kivo::showAndFocusWindow(); }

    private:
        HomeWork& work_;
        RecordingNeighbours& recorded_;
    };
    TrayConnectionPages connectionPages_{work_, w_.neighbours};

    HomeController* startHome() {
        auto* home = registry().put<HomeController>(
            new HomeController(nullptr,
                               {w_.app.get(), w_.core.get(), w_.servers.get(), w_.user.get(), w_.subscribe.get(),
                                w_.notices.get()},
                               *flags_, *connection_, hooks()));
        [&] { QTRY_VERIFY(home->started()); }();
        home->endStartupPhase();
        return home;
    }

private slots:
    void initTestCase() { w_.initTestCase(); }

    void init() {
        w_.init();
        flags_ = std::make_unique<HomeFlags>();
        services_ = std::make_unique<HomeServicesKit>(w_.user.get());
        connection_ = std::make_unique<Connection>(w_.targets(flags_.get()), w_.neighbours, connectionPages_);
        auto& r = registry();
        r.putShared<AppController>(w_.app.get());
        r.putShared<CoreService>(w_.core.get());
        r.putShared<ServerController>(w_.servers.get());
        r.putShared<UserController>(w_.user.get());
        r.putShared<SubscribeController>(w_.subscribe.get());
        r.putShared<NoticeController>(w_.notices.get());
        TrayIcon::install(std::make_unique<TrayIcon>(TrayIcon::Host::none));
        icon_ = &TrayIcon::get();
        startTrayMenu(nullptr, nullptr, {}, w_.app.get(), w_.servers.get(), w_.core.get());
        trayMenu()->setLanguageSource([] { return QStringLiteral("en"); });
        trayMenu()->setProxyActions(trayActionsToHome(registeredHome));
        registry().put(new MainFrameController(&frameToHome_, w_.app.get(), w_.servers.get()));
        refreshes_.clear();
    }

    void cleanup() {
        registry().clear();
        connection_.reset();
        services_.reset();
        flags_.reset();
        w_.cleanup();
    }

    // The window's focus: one unforced quick home refresh, then the promotion refresh.
    void focusRunsTheHomeRefreshes() {
        startHome();
        refreshes_.clear();
        registry().find<MainFrameController>()->onWindowFocus();
        QTRY_COMPARE(refreshes_,
                     (QStringList{QStringLiteral("refreshHome 0"), QStringLiteral("refreshPromotion")}));
    }

    // The frame and the home controller both listen; one click of the connect item switches once,
    // and the disconnect item of the rebuilt menu switches back, also with the next home controller.
    void oneTrayClickOneSwitch() {
        WindowTrayListener frame;
        frame.start();
        w_.app->setTunMode(false);
        HomeController* home = startHome();
        QTRY_VERIFY(icon_->find(QStringLiteral("assr")));
        QCOMPARE(icon_->listenerCount(), 2);
        int flips = 0;
        connect(w_.app.get(), &AppController::connectedChanged, this, [&] { ++flips; });
        QVERIFY(icon_->click(QStringLiteral("assr")));
        QTRY_VERIFY(w_.app->connected());
        QTRY_VERIFY(!home->flags().isSwitching());
        QTRY_VERIFY(icon_->find(QStringLiteral("ausr")));
        QCOMPARE(flips, 1);

        // Sign-out and sign-in: the home controller goes, a new one starts.
        QVERIFY(registry().remove<HomeController>());
        QCOMPARE(icon_->listenerCount(), 1);
        home = startHome();
        QCOMPARE(icon_->listenerCount(), 2);
        QTRY_VERIFY(icon_->find(QStringLiteral("ausr")));
        QVERIFY(icon_->click(QStringLiteral("ausr")));
        QTRY_VERIFY(!w_.app->connected());
        QTRY_VERIFY(!home->flags().isSwitching());
        QCOMPARE(flips, 2);
    }

    // A node picked on the nodes tab while disconnected shows in the tray at once; a node item of
    // the tray selects through the home controller.
    void nodeSelectionShowsInTheTray() {
        HomeController* home = startHome();
        QTRY_VERIFY(icon_->menuText().contains(QStringLiteral("> select_server: a\n")));
        home->selectNode(0, 1);
        QTRY_VERIFY(icon_->menuText().contains(QStringLiteral("> select_server: b\n")));
        QVERIFY(icon_->menuText().contains(QStringLiteral("    [x] b\n")));
        QVERIFY(icon_->clickByLabels(
            {QStringLiteral("select_server: b"), QStringLiteral("HK-current_select"), QStringLiteral("a")}));
        QTRY_COMPARE(w_.app->selectedNodeIndex(), 0);
        QTRY_VERIFY(icon_->menuText().contains(QStringLiteral("> select_server: a\n")));
    }
};

QTEST_MAIN(FrameAndTrayHomeTest)
#include "test_frame_and_tray_home.moc"
