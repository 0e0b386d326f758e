#pragma once

// The home tab's cards as QML binds them: one state value per card (HomeCardStates.h), computed in
// C++ where its inputs change. Texts come translated; colours that depend on the theme are left to
// QML as flags.

#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/RecordControllers.h"
#include "screens/home/HomeCardStates.h"
#include "screens/home/HomeController.h"
#include "shell/Translations.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>

namespace kivo {

// The platform's first preferred language (normalised code), as the translations see it.
QString platformLanguage(const Translations* translations);

// One mode picker's menu (routing: rule, global; capture: system proxy, TUN) with its label, over
// the app's mode it shows; a language load redraws it. A chosen row runs the home controller's
// handler of that mode. Made by the card views, which own it.
class ModePickerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString labelText READ labelText NOTIFY labelChanged)
    // The label's two icons ({set, code}: the first for rule or TUN) and the one shown: an icon
    // that changes its set and code at once would be looked up half-changed.
    Q_PROPERTY(QVariantList labelIcons READ labelIcons CONSTANT)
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

    // Without a home controller a chosen row does nothing.
    ModePickerModel(Kind kind, AppController& app, HomeController* home, const Translations* translations,
                    QObject* parent = nullptr);

    Kind kind() const { return kind_; }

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
    void labelChanged();

private:
    QList<ModeItem> items() const;
    ModeLabel label() const;
    bool modeValue() const;
    void refresh();

    const Kind kind_;
    QPointer<AppController> app_;
    QPointer<HomeController> home_;
};

// The home tab's cards, one state value each, as QML binds them (cardViews.connect.title). Each
// card's value is recomputed where one of its inputs changes and told once per change. The views
// read the objects they are built over until one of them goes; from then on they keep the last
// values (the page may outlive the home controller by a moment).
class HomeCardViews : public QObject {
    Q_OBJECT
    Q_PROPERTY(kivo::ConnectCardState connect READ connectCard NOTIFY connectChanged)
    Q_PROPERTY(kivo::SubscriptionCardState subscription READ subscription NOTIFY subscriptionChanged)
    Q_PROPERTY(kivo::NodeCardState node READ node NOTIFY nodeChanged)
    Q_PROPERTY(kivo::NoticeCardState notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(kivo::PromotionState promotion READ promotion NOTIFY promotionChanged)
    // The connect card's two mode pickers.
    Q_PROPERTY(kivo::ModePickerModel* capturePicker READ capturePicker CONSTANT)
    Q_PROPERTY(kivo::ModePickerModel* routingPicker READ routingPicker CONSTANT)
public:
    // The node card puts a selection that lies outside the groups back inside them, so it writes
    // the app's selection. The window height is the one chosen at start-up; the mode pickers run
    // the home controller's handlers (none: a chosen mode does nothing).
    HomeCardViews(const HomeFlags& flags, AppController& app, const UserController& user,
                  const SubscribeController& subscribe, const ServerController& servers,
                  const NoticeController& notices, const Translations* translations, qreal windowHeight,
                  HomeController* home = nullptr, QObject* parent = nullptr);

    const ConnectCardState& connectCard() const { return connect_; }
    const SubscriptionCardState& subscription() const { return subscription_; }
    const NodeCardState& node() const { return node_; }
    const NoticeCardState& notice() const { return notice_; }
    const PromotionState& promotion() const { return promotion_; }
    ModePickerModel* capturePicker() const { return capturePicker_; }
    ModePickerModel* routingPicker() const { return routingPicker_; }

    // Puts the selection inside the groups now. The views do it on the next turn of the event loop
    // after the groups or the selection changed, so a caller that sets the group and then the node
    // is never corrected half-way.
    void correctSelection();

signals:
    void connectChanged();
    void subscriptionChanged();
    void nodeChanged();
    void noticeChanged();
    void promotionChanged();

private:
    template <class Source, class Signal>
    void on(const Source& source, Signal signal, void (HomeCardViews::*slot)()) {
        connections_.append(QObject::connect(&source, signal, this, slot));
    }
    void inputGone();
    void computeConnect();
    void computeSubscription();
    void computeNode();
    void computeNotice();
    void computePromotion();
    void computeAll();
    void scheduleCorrection();

    const HomeFlags& flags_;
    AppController& app_;
    const UserController& user_;
    const SubscribeController& subscribe_;
    const ServerController& servers_;
    const NoticeController& notices_;
    const Translations* translations_;
    const bool tall_;
    bool gone_ = false;
    bool correctionQueued_ = false;
    QList<QMetaObject::Connection> connections_;
    ConnectCardState connect_;
    SubscriptionCardState subscription_;
    NodeCardState node_;
    NoticeCardState notice_;
    PromotionState promotion_;
    ModePickerModel* capturePicker_;
    ModePickerModel* routingPicker_;
};

// For QML: builds the home page's card views over the page's inputs, owned by `owner` (views it
// built before for that owner go); none while one of the controllers is missing. The mode pickers
// run `home`'s handlers.
class HomeCards : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE kivo::HomeCardViews* build(kivo::HomeFlags* flags, kivo::AppController* app,
                                           kivo::UserController* user, kivo::SubscribeController* subscribe,
                                           kivo::ServerController* servers, kivo::NoticeController* notices,
                                           kivo::Translations* translations, qreal windowHeight,
                                           QObject* owner, kivo::HomeController* home = nullptr) const;
};

} // namespace kivo
