#pragma once

// The home tab's cards as QML binds them: each view takes the controllers it reads as properties,
// recomputes its state (HomeCardStates.h) when one of the values it reads changes, and tells QML
// once per change. Texts come translated; colours that depend on the theme are left to QML as flags.

#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "screens/home/HomeCardStates.h"
#include "screens/home/HomeController.h"
#include "shell/Translations.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>

namespace kivo {

// The platform's first preferred language (normalised code), as the translations see it.
QString platformLanguage(const Translations* translations);

// What every card view shares: its inputs' signals lead to one recompute, and `changed` follows a
// recompute that changed anything.
class HomeCardView : public QObject {
    Q_OBJECT
public:
    explicit HomeCardView(QObject* parent = nullptr);

signals:
    void changed();

protected:
    // Drops the input connections, asks connectInputs() for new ones and recomputes.
    void rewire();
    virtual void connectInputs() = 0;
    // Returns whether the state changed.
    virtual bool recompute() = 0;
    template <class Source, class... Signals> void watch(Source* source, Signals... signalList) {
        if (!source) return;
        (connections_.append(connect(source, signalList, this, &HomeCardView::update)), ...);
    }
    // A signal that a newer controller may have, connected when it exists.
    void watchByName(QObject* source, const char* signature);
    // The translations' changes (a language load, a new server map), or the app notifier's without them.
    void watchTranslations(Translations* translations);

    QList<QMetaObject::Connection> connections_;

protected slots:
    void update();
};

// The connect card: phase, title, subtitle, fill and icon.
class ConnectCardView : public kivo::HomeCardView {
    Q_OBJECT
    Q_PROPERTY(kivo::HomeController* home READ home WRITE setHome NOTIFY inputsChanged)
    Q_PROPERTY(kivo::AppController* app READ app WRITE setApp NOTIFY inputsChanged)
    Q_PROPERTY(int phase READ phase NOTIFY changed)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool green READ green NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool connectedIcon READ connectedIcon NOTIFY changed)
public:
    using HomeCardView::HomeCardView;

    HomeController* home() const { return home_; }
    void setHome(HomeController* home);
    AppController* app() const { return app_; }
    void setApp(AppController* app);

    const ConnectCardState& state() const { return state_; }
    int phase() const { return int(state_.phase); }
    QString titleKey() const { return state_.titleKey; }
    QString title() const { return title_; }
    QString subtitle() const { return state_.subtitle; }
    bool green() const { return state_.green; }
    bool busy() const { return state_.busy; }
    bool connectedIcon() const { return state_.connectedIcon; }

signals:
    void inputsChanged();

protected:
    void connectInputs() override;
    bool recompute() override;

private:
    QPointer<HomeController> home_;
    QPointer<AppController> app_;
    ConnectCardState state_;
    QString title_;
};

// The subscription card: plan, status, expiry, the two bars with their texts, the buttons and the
// last update.
class SubscriptionCardView : public kivo::HomeCardView {
    Q_OBJECT
    Q_PROPERTY(kivo::HomeController* home READ home WRITE setHome NOTIFY inputsChanged)
    Q_PROPERTY(kivo::UserController* user READ user WRITE setUser NOTIFY inputsChanged)
    Q_PROPERTY(kivo::SubscribeController* subscribe READ subscribe WRITE setSubscribe NOTIFY inputsChanged)
    Q_PROPERTY(kivo::Translations* translations READ translations WRITE setTranslations NOTIFY inputsChanged)
    Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY inputsChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusGreen READ statusGreen NOTIFY changed)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
    Q_PROPERTY(bool runOutShown READ runOutShown NOTIFY changed)
    Q_PROPERTY(qreal remainingFraction READ remainingFraction NOTIFY changed)
    Q_PROPERTY(bool remainingTextShown READ remainingTextShown NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(qreal resetFraction READ resetFraction NOTIFY changed)
    Q_PROPERTY(QString resetText READ resetText NOTIFY changed)
    Q_PROPERTY(bool barsShown READ barsShown NOTIFY changed)
    Q_PROPERTY(bool buttonsShown READ buttonsShown NOTIFY changed)
    Q_PROPERTY(bool resetButtonShown READ resetButtonShown NOTIFY changed)
    Q_PROPERTY(bool resetGapShown READ resetGapShown NOTIFY changed)
    Q_PROPERTY(QString plansButtonText READ plansButtonText NOTIFY changed)
    Q_PROPERTY(QString lastUpdateText READ lastUpdateText NOTIFY changed)
public:
    using HomeCardView::HomeCardView;

    HomeController* home() const { return home_; }
    void setHome(HomeController* home);
    UserController* user() const { return user_; }
    void setUser(UserController* user);
    SubscribeController* subscribe() const { return subscribe_; }
    void setSubscribe(SubscribeController* subscribe);
    Translations* translations() const { return translations_; }
    void setTranslations(Translations* translations);
    qreal windowHeight() const { return windowHeight_; }
    void setWindowHeight(qreal height);

    const SubscriptionCardState& state() const { return s_; }
    QString planName() const { return s_.planName; }
    bool active() const { return s_.active; }
    QString statusText() const { return s_.statusText; }
    bool statusGreen() const { return s_.statusGreen; }
    QString expiryText() const { return s_.expiryText; }
    bool runOutShown() const { return s_.runOutShown; }
    qreal remainingFraction() const { return s_.remainingFraction; }
    bool remainingTextShown() const { return s_.remainingTextShown; }
    QString remainingText() const { return s_.remainingText; }
    qreal resetFraction() const { return s_.resetFraction; }
    QString resetText() const { return s_.resetText; }
    bool barsShown() const { return s_.barsShown; }
    bool buttonsShown() const { return s_.buttonsShown; }
    bool resetButtonShown() const { return s_.resetButtonShown; }
    bool resetGapShown() const { return s_.resetGapShown; }
    QString plansButtonText() const { return s_.plansButtonText; }
    QString lastUpdateText() const { return s_.lastUpdateText; }

signals:
    void inputsChanged();

protected:
    void connectInputs() override;
    bool recompute() override;

private:
    QPointer<HomeController> home_;
    QPointer<UserController> user_;
    QPointer<SubscribeController> subscribe_;
    QPointer<Translations> translations_;
    qreal windowHeight_ = kTallLayoutMinHeight;
    SubscriptionCardState s_;
};

// The selected-node card: the node's name, its kind badge and latency chip. It also puts a
// selection that lies outside the groups back inside them, on the next turn of the event loop after
// the groups or the selection changed (a caller that sets the group and then the node is never
// corrected half-way).
class SelectedNodeView : public kivo::HomeCardView {
    Q_OBJECT
    Q_PROPERTY(kivo::AppController* app READ app WRITE setApp NOTIFY inputsChanged)
    Q_PROPERTY(kivo::ServerController* servers READ servers WRITE setServers NOTIFY inputsChanged)
    Q_PROPERTY(kivo::Translations* translations READ translations WRITE setTranslations NOTIFY inputsChanged)
    Q_PROPERTY(QString nodeName READ nodeName NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(bool badgeGreen READ badgeGreen NOTIFY changed)
    Q_PROPERTY(bool chipShown READ chipShown NOTIFY changed)
    Q_PROPERTY(QColor chipColor READ chipColor NOTIFY changed)
    Q_PROPERTY(QString chipText READ chipText NOTIFY changed)
    Q_PROPERTY(bool chipIcon READ chipIcon NOTIFY changed)
public:
    using HomeCardView::HomeCardView;

    AppController* app() const { return app_; }
    void setApp(AppController* app);
    ServerController* servers() const { return servers_; }
    void setServers(ServerController* servers);
    Translations* translations() const { return translations_; }
    void setTranslations(Translations* translations);

    QString nodeName() const { return nodeName_; }
    QString rawNodeName() const { return rawName_.value_or(QString()); }
    QString badgeKey() const { return badge_.key; }
    QString badgeText() const { return badgeText_; }
    bool badgeGreen() const { return badge_.green; }
    const LatencyChip& chip() const { return chip_; }
    bool chipShown() const { return chip_.shown; }
    QColor chipColor() const { return chip_.color; }
    QString chipText() const { return chip_.text; }
    bool chipIcon() const { return chip_.signalIcon; }

    // Puts the selection inside the groups now (the queued correction runs this).
    void correctSelection();

signals:
    void inputsChanged();

protected:
    void connectInputs() override;
    bool recompute() override;

private:
    Q_SLOT void scheduleCorrection();

    QPointer<AppController> app_;
    QPointer<ServerController> servers_;
    QPointer<Translations> translations_;
    std::optional<QString> rawName_;
    QString nodeName_;
    NodeKindBadge badge_;
    QString badgeText_;
    LatencyChip chip_;
    bool correctionQueued_ = false;
};

// The header's unread badge and the notice ticker's line.
class NoticeView : public kivo::HomeCardView {
    Q_OBJECT
    Q_PROPERTY(kivo::HomeController* home READ home WRITE setHome NOTIFY inputsChanged)
    Q_PROPERTY(kivo::AppController* app READ app WRITE setApp NOTIFY inputsChanged)
    Q_PROPERTY(kivo::NoticeController* notices READ notices WRITE setNotices NOTIFY inputsChanged)
    Q_PROPERTY(kivo::Translations* translations READ translations WRITE setTranslations NOTIFY inputsChanged)
    Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY inputsChanged)
    Q_PROPERTY(bool badgeShown READ badgeShown NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(bool tickerShown READ tickerShown NOTIFY changed)
    Q_PROPERTY(QString tickerTitle READ tickerTitle NOTIFY changed)
    Q_PROPERTY(int tickerIndex READ tickerIndex NOTIFY changed)
public:
    using HomeCardView::HomeCardView;

    HomeController* home() const { return home_; }
    void setHome(HomeController* home);
    AppController* app() const { return app_; }
    void setApp(AppController* app);
    NoticeController* notices() const { return notices_; }
    void setNotices(NoticeController* notices);
    Translations* translations() const { return translations_; }
    void setTranslations(Translations* translations);
    qreal windowHeight() const { return windowHeight_; }
    void setWindowHeight(qreal height);

    bool badgeShown() const { return badgeShown_; }
    QString badgeText() const { return badgeText_; }
    bool tickerShown() const { return tickerShown_; }
    QString tickerTitle() const { return tickerTitle_; }
    int tickerIndex() const { return tickerIndex_; }

signals:
    void inputsChanged();

protected:
    void connectInputs() override;
    bool recompute() override;

private:
    QPointer<HomeController> home_;
    QPointer<AppController> app_;
    QPointer<NoticeController> notices_;
    QPointer<Translations> translations_;
    qreal windowHeight_ = kTallLayoutMinHeight;
    bool badgeShown_ = false;
    QString badgeText_;
    bool tickerShown_ = false;
    QString tickerTitle_;
    int tickerIndex_ = 0;
};

// The floating promotion button's image.
class PromotionView : public kivo::HomeCardView {
    Q_OBJECT
    Q_PROPERTY(kivo::HomeController* home READ home WRITE setHome NOTIFY inputsChanged)
    Q_PROPERTY(kivo::Translations* translations READ translations WRITE setTranslations NOTIFY inputsChanged)
    Q_PROPERTY(QUrl iconUrl READ iconUrl NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString webLanguage READ webLanguage NOTIFY changed)
public:
    using HomeCardView::HomeCardView;

    HomeController* home() const { return home_; }
    void setHome(HomeController* home);
    Translations* translations() const { return translations_; }
    void setTranslations(Translations* translations);

    QUrl iconUrl() const { return iconUrl_; }
    bool shown() const { return !iconUrl_.isEmpty(); }
    QString webLanguage() const { return webLanguage_; }

signals:
    void inputsChanged();

protected:
    void connectInputs() override;
    bool recompute() override;

private:
    QPointer<HomeController> home_;
    QPointer<Translations> translations_;
    QUrl iconUrl_;
    QString webLanguage_ = QStringLiteral("en");
};

// One mode picker's menu (routing: rule, global; capture: system proxy, TUN) with its label. A
// chosen row runs the home controller's handler of that mode.
class ModePickerModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(kivo::AppController* app READ app WRITE setApp NOTIFY inputsChanged)
    Q_PROPERTY(kivo::HomeController* home READ home WRITE setHome NOTIFY inputsChanged)
    Q_PROPERTY(QString labelText READ labelText NOTIFY labelChanged)
    // The label's two icons ({set, code}: the first for rule or TUN) and the one shown: an icon
    // that changes its set and code at once would be looked up half-changed.
    Q_PROPERTY(QVariantList labelIcons READ labelIcons NOTIFY inputsChanged)
    Q_PROPERTY(int labelIconIndex READ labelIconIndex NOTIFY labelChanged)
    Q_PROPERTY(int count READ count CONSTANT)
public:
    enum Kind { Routing, Capture };
    Q_ENUM(Kind)
    enum Role {
        TitleRole = Qt::UserRole + 1,
        ExplanationRole,
        IconSetRole,
        IconCodeRole,
        CurrentRole,
        GapAfterRole,
        TitleKeyRole
    };

    explicit ModePickerModel(QObject* parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    AppController* app() const { return app_; }
    void setApp(AppController* app);
    HomeController* home() const { return home_; }
    void setHome(HomeController* home);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return 2; }

    QString labelText() const;
    QVariantList labelIcons() const;
    int labelIconIndex() const { return modeValue() ? 0 : 1; }

    // The row's mode handler (the menu closes first, in QML).
    Q_INVOKABLE void choose(int row);

signals:
    void inputsChanged();
    void labelChanged();

private:
    QList<ModeItem> items() const;
    ModeLabel label() const;
    bool modeValue() const;
    void rewire();
    void refresh();

    Kind kind_ = Routing;
    QPointer<AppController> app_;
    QPointer<HomeController> home_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace kivo
