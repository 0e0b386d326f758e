#include "screens/home/HomeCardViews.h"

#include "base/SetIfChanged.h"
#include "base/ShellServices.h"
#include "shell/QmlEngine.h"

#include <QLocale>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QTimer>

namespace kivo {

QString platformLanguage(const Translations* translations) {
    if (translations) return translations->firstPreferredLanguageCode();
    return normalizedLanguageCode(QLocale::system().uiLanguages().value(0));
}

// ---- HomeCardView

HomeCardView::HomeCardView(QObject* parent)
    : QObject(parent) {}

void HomeCardView::rewire() {
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    connectInputs();
    update();
}

void HomeCardView::update() {
    if (recompute()) emit changed();
}

void HomeCardView::watchByName(QObject* source, const char* signature) {
    if (!source) return;
    const int signal = source->metaObject()->indexOfSignal(signature);
    const int slot = metaObject()->indexOfSlot("update()");
    if (signal < 0 || slot < 0) return;
    connections_.append(
        connect(source, source->metaObject()->method(signal), this, metaObject()->method(slot)));
}

void HomeCardView::watchTranslations(Translations* translations) {
    if (translations) watch(translations, &Translations::revisionChanged);
}

// ---- ConnectCardView

void ConnectCardView::setHome(HomeController* home) {
    if (!setIfChanged(home_, home)) return;
    rewire();
    emit inputsChanged();
}

void ConnectCardView::setApp(AppController* app) {
    if (!setIfChanged(app_, app)) return;
    rewire();
    emit inputsChanged();
}

void ConnectCardView::connectInputs() {
    watch(home_ ? &home_->flags() : nullptr, &HomeFlags::isStartingChanged, &HomeFlags::isCheckingServersChanged,
          &HomeFlags::isSwitchingChanged, &HomeFlags::switchingOnChanged);
    watch(app_.data(), &AppController::connectedChanged, &AppController::connectedSecondsChanged);
    watchTranslations(nullptr);
}

bool ConnectCardView::recompute() {
    ConnectCardInputs in;
    if (home_) {
        in.starting = home_->flags().isStarting();
        in.checking = home_->flags().isCheckingServers();
        in.switching = home_->flags().isSwitching();
        in.switchingOn = home_->flags().switchingOn();
    }
    if (app_) {
        in.connected = app_->connected();
        in.connectedSeconds = app_->connectedSeconds();
    }
    const ConnectCardState next = connectCardState(in);
    const QString title = translate(next.titleKey);
    const bool a = setIfChanged(state_, next);
    const bool b = setIfChanged(title_, title);
    return a || b;
}

// ---- SubscriptionCardView

void SubscriptionCardView::setHome(HomeController* home) {
    if (!setIfChanged(home_, home)) return;
    rewire();
    emit inputsChanged();
}

void SubscriptionCardView::setUser(UserController* user) {
    if (!setIfChanged(user_, user)) return;
    rewire();
    emit inputsChanged();
}

void SubscriptionCardView::setSubscribe(SubscribeController* subscribe) {
    if (!setIfChanged(subscribe_, subscribe)) return;
    rewire();
    emit inputsChanged();
}

void SubscriptionCardView::setTranslations(Translations* translations) {
    if (!setIfChanged(translations_, translations)) return;
    rewire();
    emit inputsChanged();
}

void SubscriptionCardView::setWindowHeight(qreal height) {
    if (qFuzzyCompare(windowHeight_, height)) return;
    windowHeight_ = height;
    update();
    emit inputsChanged();
}

void SubscriptionCardView::connectInputs() {
    watch(home_ ? &home_->flags() : nullptr, &HomeFlags::isPlanActiveChanged, &HomeFlags::hasTrafficLeftChanged,
          &HomeFlags::lastRefreshMsChanged);
    watch(user_.data(), &UserController::userInfoChanged);
    watch(subscribe_.data(), &SubscribeController::subscriptionChanged);
    watchTranslations(translations_);
    if (translations_) watchTranslations(nullptr);
}

bool SubscriptionCardView::recompute() {
    SubscriptionInputs in;
    if (user_) in.user = user_->userInfo();
    if (subscribe_) in.subscription = subscribe_->subscription();
    if (home_) {
        in.planActive = home_->flags().isPlanActive();
        in.trafficLeft = home_->flags().hasTrafficLeft();
        in.lastRefreshMs = home_->flags().lastRefreshMs();
    }
    in.tall = isTallLayout(windowHeight_);
    QPointer<Translations> translations = translations_;
    in.serverText = [translations](const std::optional<QString>& text) {
        if (translations) return translations->serverText(text);
        return text.value_or(QStringLiteral("--"));
    };
    return setIfChanged(s_, subscriptionCardState(in));
}

// ---- SelectedNodeView

void SelectedNodeView::setApp(AppController* app) {
    if (!setIfChanged(app_, app)) return;
    rewire();
    emit inputsChanged();
}

void SelectedNodeView::setServers(ServerController* servers) {
    if (!setIfChanged(servers_, servers)) return;
    rewire();
    emit inputsChanged();
}

void SelectedNodeView::setTranslations(Translations* translations) {
    if (!setIfChanged(translations_, translations)) return;
    rewire();
    emit inputsChanged();
}

void SelectedNodeView::connectInputs() {
    watch(app_.data(), &AppController::selectedGroupIndexChanged, &AppController::selectedNodeIndexChanged);
    watch(servers_.data(), &ServerController::groupsChanged, &ServerController::nodePingsChanged);
    // One node's new latency, where the server controller tells them one by one.
    watchByName(servers_.data(), "nodePingChanged(QString)");
    watchTranslations(translations_);
    if (translations_) watchTranslations(nullptr);
    // The correction follows the groups and the selection.
    for (auto signal : {&AppController::selectedGroupIndexChanged, &AppController::selectedNodeIndexChanged})
        if (app_) connections_.append(connect(app_, signal, this, &SelectedNodeView::scheduleCorrection));
    if (servers_)
        connections_.append(
            connect(servers_, &ServerController::groupsChanged, this, &SelectedNodeView::scheduleCorrection));
    scheduleCorrection();
}

bool SelectedNodeView::recompute() {
    const NodeGroupMap groups = servers_ ? servers_->groups() : NodeGroupMap{};
    const NodeSelection selection{app_ ? app_->selectedGroupIndex() : 0,
                                  app_ ? app_->selectedNodeIndex() : 0};
    const std::optional<QString> raw = selectedNodeName(groups, selection);
    QString shown;
    if (!raw)
        shown = QStringLiteral("--");
    else
        shown = translations_ ? translations_->serverText(raw) : *raw;
    const NodeKindBadge badge =
        nodeKindBadge(raw.value_or(QString()), translate(QStringLiteral("optimized_node")));
    std::optional<int> latency;
    if (raw && servers_) {
        const auto& pings = servers_->nodePings();
        if (const auto it = pings.constFind(*raw); it != pings.cend()) latency = it.value();
    }
    bool changed = false;
    changed |= setIfChanged(rawName_, raw);
    changed |= setIfChanged(nodeName_, shown);
    changed |= setIfChanged(badge_, badge);
    changed |= setIfChanged(badgeText_, translate(badge.key));
    changed |= setIfChanged(chip_, latencyChip(latency));
    return changed;
}

void SelectedNodeView::scheduleCorrection() {
    if (correctionQueued_) return;
    correctionQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        correctionQueued_ = false;
        correctSelection();
    });
}

void SelectedNodeView::correctSelection() {
    if (!app_ || !servers_) return;
    const NodeSelection now{app_->selectedGroupIndex(), app_->selectedNodeIndex()};
    const std::optional<NodeSelection> corrected = correctedSelection(servers_->groups(), now);
    if (!corrected || *corrected == now) return;
    if (corrected->group != now.group) app_->setSelectedGroupIndex(corrected->group);
    if (corrected->node != now.node) app_->setSelectedNodeIndex(corrected->node);
}

// ---- NoticeView

void NoticeView::setHome(HomeController* home) {
    if (!setIfChanged(home_, home)) return;
    rewire();
    emit inputsChanged();
}

void NoticeView::setApp(AppController* app) {
    if (!setIfChanged(app_, app)) return;
    rewire();
    emit inputsChanged();
}

void NoticeView::setNotices(NoticeController* notices) {
    if (!setIfChanged(notices_, notices)) return;
    rewire();
    emit inputsChanged();
}

void NoticeView::setTranslations(Translations* translations) {
    if (!setIfChanged(translations_, translations)) return;
    rewire();
    emit inputsChanged();
}

void NoticeView::setWindowHeight(qreal height) {
    if (qFuzzyCompare(windowHeight_, height)) return;
    windowHeight_ = height;
    update();
    emit inputsChanged();
}

void NoticeView::connectInputs() {
    watch(home_ ? &home_->flags() : nullptr, &HomeFlags::noticeIndexChanged);
    watch(app_.data(), &AppController::unreadNoticeCountChanged, &AppController::customTranslationsChanged);
    watch(notices_.data(), &NoticeController::unreadNoticesChanged);
    watchTranslations(translations_);
}

bool NoticeView::recompute() {
    const int unread = app_ ? app_->unreadNoticeCount() : 0;
    const int index = home_ ? home_->flags().noticeIndex() : 0;
    const std::vector<NoticeInfo> empty;
    const std::vector<NoticeInfo>& list = notices_ ? notices_->unreadNotices() : empty;
    QString title;
    if (index >= 0 && index < int(list.size()))
        title = noticeTickerTitle(list[size_t(index)], app_ ? app_->customTranslations() : Json::object(),
                                  platformLanguage(translations_));
    bool changed = false;
    changed |= setIfChanged(badgeShown_, unread >= 1);
    changed |= setIfChanged(badgeText_, QString::number(unread));
    changed |= setIfChanged(tickerShown_, isTallLayout(windowHeight_) && !list.empty());
    changed |= setIfChanged(tickerTitle_, title);
    changed |= setIfChanged(tickerIndex_, index);
    return changed;
}

// ---- PromotionView

void PromotionView::setHome(HomeController* home) {
    if (!setIfChanged(home_, home)) return;
    rewire();
    emit inputsChanged();
}

void PromotionView::setTranslations(Translations* translations) {
    if (!setIfChanged(translations_, translations)) return;
    rewire();
    emit inputsChanged();
}

void PromotionView::connectInputs() {
    watch(home_ ? &home_->flags() : nullptr, &HomeFlags::promotionConfigChanged);
    watchTranslations(translations_);
}

bool PromotionView::recompute() {
    const QString language = promotionWebLanguage(platformLanguage(translations_));
    const QUrl icon = home_ ? promotionIconUrl(promotionEntry(home_->flags().promotionConfig(), language)) : QUrl();
    const bool a = setIfChanged(webLanguage_, language);
    const bool b = setIfChanged(iconUrl_, icon);
    return a || b;
}

// ---- ModePickerModel

ModePickerModel::ModePickerModel(QObject* parent)
    : QAbstractListModel(parent) {}

void ModePickerModel::classBegin() {
    // The texts follow the engine's translations.
    if (auto* translations = exposedToQml<Translations>(qmlEngine(this)))
        connect(translations, &Translations::revisionChanged, this, &ModePickerModel::refresh);
}

void ModePickerModel::setKind(Kind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    rewire();
    emit inputsChanged();
}

void ModePickerModel::setApp(AppController* app) {
    if (app_ == app) return;
    app_ = app;
    rewire();
    emit inputsChanged();
}

void ModePickerModel::setHome(HomeController* home) {
    if (home_ == home) return;
    home_ = home;
    emit inputsChanged();
}

void ModePickerModel::rewire() {
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    if (app_) {
        connections_ << connect(
            app_, kind_ == Routing ? &AppController::ruleModeChanged : &AppController::tunModeChanged, this,
            &ModePickerModel::refresh);
    }
    refresh();
}

void ModePickerModel::refresh() {
    emit dataChanged(index(0), index(rowCount() - 1));
    emit labelChanged();
}

bool ModePickerModel::modeValue() const {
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

void ModePickerModel::choose(int row) {
    if (!home_ || row < 0 || row > 1) return;
    if (kind_ == Routing)
        row == 0 ? home_->onRuleModeChosen() : home_->onGlobalModeChosen();
    else
        row == 0 ? home_->onSystemProxyModeChosen() : home_->onTunModeChosen();
}

} // namespace kivo
