/*
 * Keeps one state value per home card in step with the controllers. Each input signal is wired
 * through on() to the compute function of the card it feeds. That function gathers plain inputs,
 * calls the matching state function from HomeCardStates.h and passes the result to setIfChanged
 * with the card's signal. Selection correction runs later, on a zero-delay timer that is queued
 * only once at a time. Once any input object is destroyed, every stored connection is dropped and
 * correction stops, so the cards keep their last values. ModePickerModel is a two-row list over
 * the app's rule or TUN mode, and HomeCards::build replaces an owner's earlier views.
 */
#include "screens/home/HomeCardViews.h"

#include "base/SetIfChanged.h"
#include "base/ShellServices.h"

#include <QLocale>
#include <QQmlEngine>
#include <QTimer>

namespace kivo {

// With translations, uses their first preferred code; without them, normalises the system's first
// UI language. value(0) avoids indexing an empty list.
QString platformLanguage(const Translations* translations) {
    if (translations) return translations->firstPreferredLanguageCode();
    return normalizedLanguageCode(QLocale::system().uiLanguages().value(0));
}

// ---- HomeCardViews

HomeCardViews::HomeCardViews(const HomeFlags& flags, AppController& app, const UserController& user,
                             const SubscribeController& subscribe, const ServerController& servers,
                             const NoticeController& notices, const Translations* translations,
                             qreal windowHeight, HomeController* home, QObject* parent)
    : QObject(parent)
    , flags_(flags)
    , app_(app)
    , user_(user)
    , subscribe_(subscribe)
    , servers_(servers)
    , notices_(notices)
    , translations_(translations)
    , tall_(isTallLayout(windowHeight))
    , capturePicker_(new ModePickerModel(ModePickerModel::Capture, app, home, translations, this))
    , routingPicker_(new ModePickerModel(ModePickerModel::Routing, app, home, translations, this)) {
    using V = HomeCardViews;
    // The six inputs of connectCardState: the four busy flags from HomeFlags plus the app's
    // connected state and elapsed seconds, which change every second while connected.
    on(flags, &HomeFlags::isStartingChanged, &V::computeConnect);
    on(flags, &HomeFlags::isCheckingServersChanged, &V::computeConnect);
    on(flags, &HomeFlags::isSwitchingChanged, &V::computeConnect);
    on(flags, &HomeFlags::switchingOnChanged, &V::computeConnect);
    on(app, &AppController::connectedChanged, &V::computeConnect);
    on(app, &AppController::connectedSecondsChanged, &V::computeConnect);

    on(flags, &HomeFlags::isPlanActiveChanged, &V::computeSubscription);
    on(flags, &HomeFlags::hasTrafficLeftChanged, &V::computeSubscription);
    on(flags, &HomeFlags::lastRefreshMsChanged, &V::computeSubscription);
    on(user, &UserController::userInfoChanged, &V::computeSubscription);
    on(subscribe, &SubscribeController::subscriptionChanged, &V::computeSubscription);

    on(app, &AppController::selectedGroupIndexChanged, &V::computeNode);
    on(app, &AppController::selectedNodeIndexChanged, &V::computeNode);
    on(servers, &ServerController::groupsChanged, &V::computeNode);
    on(servers, &ServerController::nodePingsChanged, &V::computeNode);
    on(servers, &ServerController::nodePingChanged, &V::computeNode);
    // The same signals that redraw the node card also queue a correction. computeNode is connected
    // first, so the card may briefly show an out-of-range selection. It is redrawn when the
    // corrected indexes are written back and their change signals fire. Ping changes are not
    // connected here, since they do not affect which indexes are valid.
    on(app, &AppController::selectedGroupIndexChanged, &V::scheduleCorrection);
    on(app, &AppController::selectedNodeIndexChanged, &V::scheduleCorrection);
    on(servers, &ServerController::groupsChanged, &V::scheduleCorrection);

    on(flags, &HomeFlags::noticeIndexChanged, &V::computeNotice);
    on(app, &AppController::unreadNoticeCountChanged, &V::computeNotice);
    on(app, &AppController::customTranslationsChanged, &V::computeNotice);
    on(notices, &NoticeController::unreadNoticesChanged, &V::computeNotice);

    on(flags, &HomeFlags::promotionConfigChanged, &V::computePromotion);

    // A language load or a new server map changes the texts of every card.
    if (translations) on(*translations, &Translations::revisionChanged, &V::computeAll);

    // Watches each input, and the translations only when given, for destruction. A destroyed input
    // would leave the held references dangling, so inputGone is called at that point.
    for (const QObject* input : std::initializer_list<const QObject*>{&flags, &app, &user, &subscribe,
                                                                      &servers, &notices, translations})
        if (input) on(*input, &QObject::destroyed, &V::inputGone);
    // Every card gets a value before QML first reads the properties. The first correction waits
    // for the event loop, like every later one.
    computeAll();
    scheduleCorrection();
}

// Disconnects everything made through on(), including these destroyed watches. The mode pickers'
// own connections are not in connections_ and stay. gone_ also stops a correction that was already
// queued.
void HomeCardViews::inputGone() {
    gone_ = true;
    for (const auto& c : connections_)
        QObject::disconnect(c);
    connections_.clear();
}

void HomeCardViews::computeAll() {
    computeConnect();
    computeSubscription();
    computeNode();
    computeNotice();
    computePromotion();
}

void HomeCardViews::computeConnect() {
    const ConnectCardInputs in{.starting = flags_.isStarting(),
                               .checking = flags_.isCheckingServers(),
                               .switching = flags_.isSwitching(),
                               .switchingOn = flags_.switchingOn(),
                               .connected = app_.connected(),
                               .connectedSeconds = app_.connectedSeconds()};
    setIfChanged(this, connect_, connectCardState(in), &HomeCardViews::connectChanged);
}

void HomeCardViews::computeSubscription() {
    SubscriptionInputs in;
    in.user = user_.userInfo();
    in.subscription = subscribe_.subscription();
    in.planActive = flags_.isPlanActive();
    in.trafficLeft = flags_.hasTrafficLeft();
    in.lastRefreshMs = flags_.lastRefreshMs();
    in.tall = tall_;
    // Without translations, the plan name is the raw server text, or "--" when there is none.
    in.serverText = [translations = translations_](const std::optional<QString>& text) {
        if (translations) return translations->serverText(text);
        return text.value_or(QStringLiteral("--"));
    };
    setIfChanged(this, subscription_, subscriptionCardState(in), &HomeCardViews::subscriptionChanged);
}

void HomeCardViews::computeNode() {
    NodeCardInputs in;
    in.groups = servers_.groups();
    in.selection = {app_.selectedGroupIndex(), app_.selectedNodeIndex()};
    in.pings = servers_.nodePings();
    // Unlike the subscription card, the node card's serverText is left empty when there are no
    // translations.
    if (translations_)
        in.serverText = [translations = translations_](const std::optional<QString>& text) {
            return translations->serverText(text);
        };
    setIfChanged(this, node_, nodeCardState(in), &HomeCardViews::nodeChanged);
}

void HomeCardViews::computeNotice() {
    const NoticeCardInputs in{.unread = app_.unreadNoticeCount(),
                              .index = flags_.noticeIndex(),
                              .notices = notices_.unreadNotices(),
                              .customTranslations = app_.customTranslations(),
                              .platformLanguage = platformLanguage(translations_),
                              .tall = tall_};
    setIfChanged(this, notice_, noticeCardState(in), &HomeCardViews::noticeChanged);
}

void HomeCardViews::computePromotion() {
    setIfChanged(this, promotion_, promotionState(flags_.promotionConfig(), platformLanguage(translations_)),
                 &HomeCardViews::promotionChanged);
}

// Several changes in one turn of the event loop, such as setting the group and then the node,
// queue a single correction. The flag is cleared before correcting, so writes made by
// correctSelection can queue another one. Because the timer's context is this object, the lambda
// does not run after the views are deleted.
void HomeCardViews::scheduleCorrection() {
    if (correctionQueued_) return;
    correctionQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        correctionQueued_ = false;
        correctSelection();
    });
}

// Example: three groups and selection {5, 2} gives group 0. Node 2 is kept if group 0 has at least
// three nodes; otherwise it becomes 0. The group is written before the node, and each setter is
// called only for a part that actually changed.
void HomeCardViews::correctSelection() {
    if (gone_) return;
    const NodeSelection now{app_.selectedGroupIndex(), app_.selectedNodeIndex()};
    const std::optional<NodeSelection> corrected = correctedSelection(servers_.groups(), now);
    if (!corrected || *corrected == now) return;
    if (corrected->group != now.group) app_.setSelectedGroupIndex(corrected->group);
    if (corrected->node != now.node) app_.setSelectedNodeIndex(corrected->node);
}

HomeCardViews* HomeCards::build(HomeFlags* flags, AppController* app, UserController* user,
                                SubscribeController* subscribe, ServerController* servers,
                                NoticeController* notices, Translations* translations, qreal windowHeight,
                                QObject* owner, HomeController* home) const {
    // Flags and the five controllers are required. Translations and the home controller may be
    // null.
    if (!flags || !app || !user || !subscribe || !servers || !notices) return nullptr;
    // A changed input (the window height settles after start-up) builds them again; the earlier
    // ones go once QML has moved on to these.
    if (owner)
        for (auto* earlier : owner->findChildren<HomeCardViews*>(Qt::FindDirectChildrenOnly))
            earlier->deleteLater();
    auto* views = new HomeCardViews(*flags, *app, *user, *subscribe, *servers, *notices, translations,
                                    windowHeight, home, owner);
    // With C++ ownership, QML's garbage collector never deletes the views; the owner, as their Qt
    // parent, or the deleteLater above does that.
    QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
    return views;
}

// ---- ModePickerModel

ModePickerModel::ModePickerModel(Kind kind, AppController& app, HomeController* home,
                                 const Translations* translations, QObject* parent)
    : QAbstractListModel(parent)
    , kind_(kind)
    , app_(&app)
    , home_(home) {
    // This keeps QML from collecting the picker when it reaches it through the views' properties.
    // The views, as its parent, delete it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // A routing picker follows ruleModeChanged, and a capture picker follows tunModeChanged.
    connect(&app, kind == Routing ? &AppController::ruleModeChanged : &AppController::tunModeChanged, this,
            &ModePickerModel::refresh);
    if (translations) connect(translations, &Translations::revisionChanged, this, &ModePickerModel::refresh);
}

void ModePickerModel::refresh() {
    // Covers both rows, since rowCount is always 2 at the root. labelChanged updates labelText and
    // labelIconIndex together.
    emit dataChanged(index(0), index(rowCount() - 1));
    emit labelChanged();
}

bool ModePickerModel::modeValue() const {
    // Once the app object is destroyed, the QPointer is null, and the picker shows global for
    // routing and TUN for capture.
    if (!app_) return kind_ == Routing ? false : true;
    return kind_ == Routing ? app_->ruleMode() : app_->tunMode();
}

QList<ModeItem> ModePickerModel::items() const {
    return kind_ == Routing ? routingModeItems(modeValue()) : captureModeItems(modeValue());
}

ModeLabel ModePickerModel::label() const {
    return kind_ == Routing ? routingModeLabel(modeValue()) : captureModeLabel(modeValue());
}

QVariantList ModePickerModel::labelIcons() const {
    QVariantList icons;
    // Index 0 holds the icon for true (rule or TUN) and index 1 the icon for false, matching
    // labelIconIndex. The list does not depend on the current mode, which is why the property is
    // CONSTANT.
    for (bool value : {true, false}) {
        const ModeLabel l = kind_ == Routing ? routingModeLabel(value) : captureModeLabel(value);
        icons << QVariantMap{{QStringLiteral("set"), l.iconSet}, {QStringLiteral("code"), l.iconCode}};
    }
    return icons;
}

QString ModePickerModel::labelText() const {
    return translate(label().titleKey);
}

int ModePickerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant ModePickerModel::data(const QModelIndex& index, int role) const {
    // The items are rebuilt from the current mode on every call. A row outside them gives an empty
    // QVariant.
    const QList<ModeItem> all = items();
    if (!index.isValid() || index.row() < 0 || index.row() >= all.size()) return {};
    const ModeItem& item = all[index.row()];
    switch (role) {
    case TitleRole:
        return translate(item.titleKey);
    case TitleKeyRole:
        return item.titleKey;
    case ExplanationRole:
        return translate(item.explanationKey);
    case IconSetRole:
        return item.iconSet;
    case IconCodeRole:
        return item.iconCode;
    case CurrentRole:
        return item.current;
    case GapAfterRole:
        return item.gapAfter;
    default:
        return {};
    }
}

QHash<int, QByteArray> ModePickerModel::roleNames() const {
    return {{TitleRole, "title"},      {TitleKeyRole, "titleKey"}, {ExplanationRole, "explanation"},
            {IconSetRole, "iconSet"},  {IconCodeRole, "iconCode"}, {CurrentRole, "current"},
            {GapAfterRole, "gapAfter"}};
}

// Row 0 is rule or system proxy, and row 1 is global or TUN. Other rows, or a missing home
// controller, do nothing.
void ModePickerModel::choose(int row) {
    if (!home_ || row < 0 || row > 1) return;
    if (kind_ == Routing)
        row == 0 ? home_->onRuleModeChosen() : home_->onGlobalModeChosen();
    else
        row == 0 ? home_->onSystemProxyModeChosen() : home_->onTunModeChosen();
}

} // namespace kivo
