/*
 * Keeps the plans tab's state and turns it into list rows. The controller holds the plan list
 * copied at each refresh, one page-wide selected period index, and coupon texts, coupon errors and
 * busy flags keyed by plan id. Each change calls model_.sync(), which recomputes every row through
 * rowNow and announces only the roles that differ. A refresh reloads the plans, clears the choice
 * and coupons, and rebuilds the period index table before syncing. A buy press either emits
 * warningRequested, whose confirmation returns through confirmPlanOrder, or starts
 * createPlanOrder; both end in runPlanOrder, which checks the coupon, places the order and opens
 * the purchase page when a trade number appears.
 */
#include "store/PlansPageController.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/Orders.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RefreshScheduler.h"
#include "shell/AppServices.h"
#include "shell/Translations.h"
#include "shell/kit/OpenUrl.h"
#include "shell/kit/SupportChat.h"
#include "store/StoreLinks.h"

#include <QDateTime>
#include <algorithm>

namespace kivo {
// ---- the list model

PlanListModel::PlanListModel(PlansPageController* controller)
    : QAbstractListModel(controller)
    , controller_(controller) {}

bool PlanListModel::hasCustomRow() const {
    const AppController* app = controller_->targets().app;
    // The custom card needs the config flag and at least one plan. It shifts every plan row by
    // one, so rowNow and sync must compute the same offset from this.
    return app && app->appConfig() && app->appConfig()->custom_plan.value_or(false) &&
           !controller_->plans().empty();
}

int PlanListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PlanListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The view reads the cached row, not the controller: between syncs it sees the values last
    // announced.
    return rows_[std::size_t(index.row())].value(role);
}

PlanListModel::Row PlanListModel::rowNow(int row) const {
    const int offset = hasCustomRow() ? 1 : 0;
    // The custom card carries only its kind. Its other roles read as invalid QVariants, which sync
    // compares like any other value.
    if (row < offset) return {{KindRole, QStringLiteral("custom")}};
    const PlanInfo& plan = controller_->plans()[std::size_t(row - offset)];
    const bool current = controller_->isCurrentPlan(plan);
    QVariantList periods;
    const auto indexes = controller_->periodIndexTable().value(plan.id);
    for (const PeriodRow& period : periodTable()) {
        const QString key = QString::fromLatin1(period.key);
        const std::optional<qint64> price = priceOf(plan, key);
        if (!price) continue;
        // The reset-price radio shows only on the current plan's card, though its index still
        // exists in the table.
        if (key == QLatin1String(kResetPeriodKey) && !current) continue;
        periods.append(QVariantMap{{QStringLiteral("label"), translate(period.label)},
                                   {QStringLiteral("price"), shortMoneyText(*price)},
                                   {QStringLiteral("index"), indexes.value(QString::fromLatin1(period.name), -1)},
                                   {QStringLiteral("key"), key}});
    }
    // Errors are stored as translation keys and translated here, so a language change followed by
    // a sync shows the new text.
    const QString couponError = controller_->couponError(plan.id);
    return {
        {KindRole, QStringLiteral("plan")},
        {PlanIdRole, plan.id},
        {PlanIndexRole, row - offset},
        {NameRole, controller_->planDisplayName(plan)},
        {TrafficTextRole, trafficText(plan)},
        {ResetPriceTextRole, plan.reset_price ? shortMoneyText(*plan.reset_price) : QStringLiteral("--")},
        {ResetCycleTextRole, resetCycleText(plan.reset_traffic_method)},
        {IsCurrentPlanRole, current},
        {HasDetailsRole, hasPlanDetails(plan)},
        {PeriodsRole, periods},
        {CouponTextRole, controller_->couponText(plan.id)},
        {CouponErrorRole, couponError.isEmpty() ? QString() : translate(couponError)},
        {BusyRole, controller_->isBusy(plan.id)},
        {BuyLabelRole, translate(controller_->buyLabelKey(plan))},
    };
}

QHash<int, QByteArray> PlanListModel::roleNames() const {
    return {{KindRole, "kind"},
            {PlanIdRole, "planId"},
            {PlanIndexRole, "planIndex"},
            {NameRole, "name"},
            {TrafficTextRole, "trafficText"},
            {ResetPriceTextRole, "resetPriceText"},
            {ResetCycleTextRole, "resetCycleText"},
            {IsCurrentPlanRole, "isCurrentPlan"},
            {HasDetailsRole, "hasDetails"},
            {PeriodsRole, "periods"},
            {CouponTextRole, "couponText"},
            {CouponErrorRole, "couponError"},
            {BusyRole, "busy"},
            {BuyLabelRole, "buyLabel"}};
}

void PlanListModel::sync() {
    const int before = rowCount();
    const int after = int(controller_->plans().size()) + (hasCustomRow() ? 1 : 0);
    // Rows are matched by position, not by plan. With 5 rows before and 3 after, rows 3–4 are
    // removed, then rows 0–2 are compared; going from 3 to 5, rows 0–2 are compared, then 3–4 are
    // inserted.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        rows_.resize(std::size_t(after));
        endRemoveRows();
    }
    for (int row = 0; row < std::min(before, after); ++row) {
        Row now = rowNow(row);
        Row& shown = rows_[std::size_t(row)];
        QList<int> changed;
        // This loop assumes the roles from KindRole to BuyLabelRole are contiguous. A new role
        // outside that range would never be compared.
        for (int role = KindRole; role <= BuyLabelRole; ++role)
            if (now.value(role) != shown.value(role)) changed.append(role);
        if (changed.isEmpty()) continue;
        shown = std::move(now);
        // Only the roles that differ are listed, so the delegate stays and updates just those
        // bindings.
        emit dataChanged(index(row), index(row), changed);
    }
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        for (int row = before; row < after; ++row)
            rows_.push_back(rowNow(row));
        endInsertRows();
    }
}

// ---- the controller

PlansPageController::Targets PlansPageController::Targets::from(const StoreParts& parts) {
    Targets t;
    t.translations = &parts.services.translations;
    // The QPointer makes the lambda do nothing once the router is gone.
    QPointer<Router> router = &parts.services.router;
    t.openPurchasePage = [router] {
        if (router) kivo::openPurchasePage(*router);
    };
    // The guest form through the link opener; the installation's settings come with the API client.
    t.openUrl = &parts.services.openUrl;
    // Computed once, when the targets are built; later changes to the settings do not reach it.
    t.guestSupportChatUrl = supportChatUrl(parts.api.settings(), std::nullopt);
    t.app = parts.controllers.app;
    t.plans = parts.controllers.plan;
    t.orders = parts.controllers.order;
    t.user = parts.controllers.user;
    t.subscribe = parts.controllers.subscribe;
    QPointer<HomeFlags> home = &parts.home;
    // The lambda returns null once the HomeFlags object is destroyed.
    t.homeFlags = [home] { return home.data(); };
    return t;
}

PlansPageController::PlansPageController(Targets targets, QObject* parent)
    : Controller(parent)
    , targets_(std::move(targets))
    , model_(this) {
    if (targets_.subscribe) {
        // The subscription decides the current plan, which drives IsCurrentPlanRole, the reset
        // radio and the buy label, so every row is re-synced.
        connect(targets_.subscribe, &SubscribeController::subscriptionChanged, this, [this] {
            model_.sync();
        });
    }
    if (targets_.app) {
        connect(targets_.app, &AppController::customTranslationsChanged, this,
                [this] { model_.sync(); });
    }
    // Every text of a card follows the language.
    if (targets_.translations)
        connect(targets_.translations, &Translations::revisionChanged, this,
                [this] { model_.sync(); });
}

PlansPageController::~PlansPageController() = default;

void PlansPageController::onStart() {
    // Flags are connected before the load starts, so currentPlanActive is right from the first
    // frame.
    watchHomeFlags();
    spawn(loadPlansOnOpen(), QStringLiteral("loadPlansOnOpen"));
}

void PlansPageController::watchHomeFlags() {
    HomeFlags* flags = targets_.homeFlags ? targets_.homeFlags() : nullptr;
    // This also runs on each buy press. It reconnects and notifies only when the provider returns
    // a different object than the one being watched.
    if (flags == watchedFlags_) return;
    if (watchedFlags_) disconnect(watchedFlags_, nullptr, this, nullptr);
    watchedFlags_ = flags;
    if (flags)
        connect(flags, &HomeFlags::isPlanActiveChanged, this, &PlansPageController::currentPlanActiveChanged);
    emit currentPlanActiveChanged();
}

bool PlansPageController::currentPlanActive() const {
    // With no flags, the plan counts as active.
    return watchedFlags_ ? watchedFlags_->isPlanActive() : true;
}

void PlansPageController::setIsLoading(bool v) {
    if (isLoading_ == v) return;
    isLoading_ = v;
    emit isLoadingChanged();
}

void PlansPageController::setSelectedPeriodIndex(int v) {
    if (selectedPeriodIndex_ == v) return;
    selectedPeriodIndex_ = v;
    emit selectedPeriodIndexChanged();
    // buyLabelKey depends on the chosen period, so every card's label is recomputed.
    model_.sync();
}

void PlansPageController::setBusy(qint64 planId, bool busy) {
    const bool was = busyPlans_.contains(planId);
    if (was == busy) return;
    if (busy)
        busyPlans_.insert(planId);
    else
        busyPlans_.remove(planId);
    model_.sync();
    emit busyChanged();
}

std::optional<PlanInfo> PlansPageController::planAt(int index) const {
    if (index < 0 || std::size_t(index) >= plans_.size()) return std::nullopt;
    return plans_[std::size_t(index)];
}

std::optional<PlanInfo> PlansPageController::planById(qint64 planId) const {
    for (const PlanInfo& plan : plans_)
        if (plan.id == planId) return plan;
    return std::nullopt;
}

std::optional<QString> PlansPageController::chosenPeriodKey(qint64 planId) const {
    // An index of -1, or one belonging to another card, gives none.
    return periodKeyAt(periodIndexTable_, planId, selectedPeriodIndex_);
}

bool PlansPageController::isCurrentPlan(const PlanInfo& plan) const {
    const auto& sub = targets_.subscribe ? targets_.subscribe->subscription() : std::nullopt;
    return sub && sub->plan && sub->plan->id == plan.id;
}

QString PlansPageController::planDisplayName(const PlanInfo& plan) const {
    static const Json none = Json::object();
    // Without an app controller, an empty JSON object stands in for the custom translations.
    return translateServerText(targets_.app ? targets_.app->customTranslations() : none, plan.name,
                               readerLanguage());
}

QString PlansPageController::readerLanguage() const {
    return targets_.translations ? targets_.translations->firstPreferredLanguageCode()
                                 : QStringLiteral("und");
}

QString PlansPageController::buyLabelKey(const PlanInfo& plan) const {
    // The card's own choice decides, not the app-wide key another flow may have left behind.
    const bool reset = chosenPeriodKey(plan.id) == QLatin1String(kResetPeriodKey);
    // A current plan with its reset radio chosen gets "buy_now"; with no radio chosen on it,
    // "renew_now".
    return isCurrentPlan(plan) && !reset ? QStringLiteral("renew_now") : QStringLiteral("buy_now");
}

PeriodIndexTable PlansPageController::buildPeriodIndexTable() const {
    return kivo::buildPeriodIndexTable(plans_);
}

QVariantList PlansPageController::featuresOf(qint64 planId) const {
    QVariantList out;
    const auto plan = planById(planId);
    if (!plan) return out;
    static const Json none = Json::object();
    const Json& map = targets_.app ? targets_.app->customTranslations() : none;
    const QString language = readerLanguage();
    for (const PlanFeature& f : planFeatures(plan->content))
        out.append(QVariantMap{{QStringLiteral("text"), translateServerText(map, f.feature, language)},
                               {QStringLiteral("support"), f.support}});
    return out;
}

QString PlansPageController::planNameOf(qint64 planId) const {
    const auto plan = planById(planId);
    return plan ? planDisplayName(*plan) : QString();
}

void PlansPageController::openGuestSupportChat() const {
    if (targets_.openUrl)
        spawn(targets_.openUrl->openExternalUrl(targets_.guestSupportChatUrl), QStringLiteral("openSupportChat"));
}

// ---- refreshes

QCoro::Task<> PlansPageController::loadPlansOnOpen() {
    // The controller may be destroyed during any co_await, so members are touched only after self
    // is checked.
    QPointer<PlansPageController> self(this);
    co_await refreshPlansPage(false, true);
    if (!self) co_return;
    // setIsLoading(false) and the first-load flip wait for this fixed pause after the refresh.
    co_await Clock::sleepFor(kFirstLoadPause);
    if (!self) co_return;
    setIsLoading(false);
    if (isFirstLoad_) {
        isFirstLoad_ = false;
        emit isFirstLoadChanged();
    }
}

QCoro::Task<> PlansPageController::refreshPlansPage(bool forceFetch, bool bypassGate) {
    QPointer<PlansPageController> self(this);
    setIsLoading(true);
    try {
        if (targets_.app)
            spawn(targets_.app->loadCustomTranslations(), QStringLiteral("loadCustomTranslations"));
        // Without the bypass, plans load only when the stored refresh time is older than
        // kRefreshWindowSecs (43200 s, 12 hours).
        const bool load = bypassGate || RefreshScheduler::isDue(pref::PLANS_REFRESH_TIME, kRefreshWindowSecs);
        if (load && targets_.plans) co_await targets_.plans->loadPlans(forceFetch);
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("套餐列表刷新失败: %1").arg(QString::fromUtf8(e.what())), lcStore());
    }
    if (!self) co_return;
    // Whatever the load did: a fresh choice, empty coupon fields and a new index table. Busy flags
    // stay with the orders that set them.
    selectedPeriodIndex_ = -1;
    emit selectedPeriodIndexChanged();
    plans_ = targets_.plans ? targets_.plans->plans() : std::vector<PlanInfo>{};
    couponTexts_.clear();
    couponErrors_.clear();
    // The table is rebuilt only after plans_ is replaced, because buildPeriodIndexTable reads
    // plans_.
    periodIndexTable_ = buildPeriodIndexTable();
    model_.sync();
    // The refresh time is saved even when the load was skipped or failed.
    co_await setPreference(pref::PLANS_REFRESH_TIME, Clock::nowMs());
    if (!self) co_return;
    setIsLoading(false);
}

void PlansPageController::onPlansRefreshTapped() {
    // The button is ignored while loading; the pull gesture is not.
    if (isLoading_) return;
    spawn(manualRefresh(true), QStringLiteral("plansRefreshTapped"));
}

void PlansPageController::onPlansPulledToRefresh() {
    spawn(manualRefresh(false), QStringLiteral("plansPulledToRefresh"));
}

QCoro::Task<> PlansPageController::manualRefresh(bool) {
    QPointer<PlansPageController> self(this);
    // lastManualRefreshMs_ starts at 0, so the first request passes. Otherwise, a refresh 30 s
    // after the last success is refused, since 30 < 60.
    if ((Clock::nowMs() - lastManualRefreshMs_) / 1000.0 < double(kManualRefreshGapSecs)) {
        showError(translate("refresh_too_frequently"));
        co_return;
    }
    co_await refreshPlansPage(true, true);
    if (!self) co_return;
    showSuccess(translate("refresh_success"));
    // The gap is measured from the end of the last completed refresh.
    lastManualRefreshMs_ = Clock::nowMs();
}

// ---- the card's inputs

void PlansPageController::choosePeriod(int index, const QString& periodKey) {
    setSelectedPeriodIndex(index);
    // The app-wide key is set too, but orders here take their period from chosenPeriodKey.
    if (targets_.app) targets_.app->setSelectedPeriodKey(periodKey);
}

void PlansPageController::setCouponText(qint64 planId, const QString& text) {
    // The row follows the typed text too, so that emptying the field later is a change the card hears.
    couponTexts_[planId] = text;
    couponErrors_.remove(planId);
    model_.sync();
}

bool PlansPageController::validateCoupons() {
    bool valid = true;
    // Errors are rebuilt from every stored coupon text, not only the ordering card's.
    couponErrors_.clear();
    for (auto it = couponTexts_.cbegin(); it != couponTexts_.cend(); ++it) {
        if (const auto error = validateCouponCode(it.value())) {
            couponErrors_.insert(it.key(), *error);
            valid = false;
        }
    }
    model_.sync();
    return valid;
}

// ---- the buy checks and the plan order

void PlansPageController::onBuyPressed(int index) {
    // Only one order runs at a time, across all cards.
    if (anyBusy()) return;
    if (targets_.app && targets_.app->connected()) {
        showError(translate("buy_refuse_must_disconnect"));
        return;
    }
    const std::optional<PlanInfo> plan = planAt(index);
    const std::optional<QString> periodKey = plan ? chosenPeriodKey(plan->id) : std::nullopt;
    if (!plan || !periodKey) {
        showError(translate("please_choose_a_plan"));
        return;
    }
    // The trimmed text is written back, so the card shows what will be sent.
    couponTexts_[plan->id] = couponTexts_.value(plan->id).trimmed();
    model_.sync();

    watchHomeFlags();
    const HomeFlags* flags = watchedFlags_;
    const bool planActive = flags ? flags->isPlanActive() : true;
    const bool trafficLeft = flags ? flags->hasTrafficLeft() : true;
    const auto& sub = targets_.subscribe ? targets_.subscribe->subscription() : std::nullopt;
    const std::optional<PlanInfo> current = sub ? sub->plan : std::nullopt;
    const bool samePlan = current && current->id == plan->id;

    QString warning;
    // The first matching case wins. Buying a different plan while the current one is active with
    // traffic left warns. The same plan, active with no traffic, warns. The same never-expiring
    // plan (method 2) with traffic left warns. Any other non-reset period orders at once, and a
    // reset period falls to the last branch.
    if (planActive && trafficLeft && current && !samePlan) {
        warning = translate("subscribe_current_plan_valid_warn");
    } else if (planActive && !trafficLeft && samePlan) {
        warning = translate("subscribe_plan_valid_no_data");
    } else if (current && current->reset_traffic_method == 2 && trafficLeft && samePlan) {
        warning = translate("no_expire_plan_warning");
    } else if (*periodKey != QLatin1String(kResetPeriodKey)) {
        spawn(createPlanOrder(index), QStringLiteral("createPlanOrder"));
        return;
    } else {
        // The expiry is formatted from epoch seconds in local time; without one, the translated
        // "no_expire" fills the placeholder.
        const QString expiry = sub && sub->expired_at ? QDateTime::fromSecsSinceEpoch(*sub->expired_at)
                                                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                      : translate("no_expire");
        warning = translate("reset_pck_warning").replace(QLatin1String("{planExpireTime}"), expiry);
    }
    // The dialog names its card by plan id, because a refresh may reorder the list before the
    // confirmation arrives.
    emit warningRequested(plan->id, warning);
}

QCoro::Task<> PlansPageController::createPlanOrder(int index) {
    // The plan is looked up again when the task runs, not when it was spawned.
    const std::optional<PlanInfo> plan = planAt(index);
    if (!plan) {
        showError(translate("please_choose_a_plan"));
        co_return;
    }
    co_await runPlanOrder(plan->id);
}

void PlansPageController::confirmPlanOrder(qint64 planId) {
    spawn(runPlanOrder(planId), QStringLiteral("createPlanOrder"));
}

QCoro::Task<> PlansPageController::runPlanOrder(qint64 planId) {
    QPointer<PlansPageController> self(this);
    // A local copy of the pointers, so the failure path below can still reach the order API after
    // the controller is gone.
    const OrderTargets orderTargets{targets_.app, targets_.orders};
    // Checked again, because a confirmation arrives after the dialog and the connection may have
    // changed meanwhile.
    if (targets_.app && targets_.app->connected()) {
        showError(translate("buy_refuse_must_disconnect"));
        co_return;
    }
    const std::optional<PlanInfo> plan = planById(planId);
    // The choice is read again here. If a refresh has since reset the selection to -1, the order
    // stops with "please_choose_a_plan".
    const std::optional<QString> periodKey = plan ? chosenPeriodKey(planId) : std::nullopt;
    if (!plan || !periodKey) {
        showError(translate("please_choose_a_plan"));
        co_return;
    }
    const QString coupon = couponTexts_.value(planId).trimmed();
    couponTexts_.clear();
    // Other cards' coupon fields are dropped, so validateCoupons judges only this card's code.
    couponTexts_.insert(planId, coupon);
    model_.sync();
    if (targets_.app) {
        targets_.app->setSelectedPlan(plan);
        targets_.app->setSelectedPeriodKey(*periodKey);
    }
    setBusy(planId, true);
    // A rejected code leaves its error on the card's row and clears the busy flag.
    if (!validateCoupons()) {
        setBusy(planId, false);
        co_return;
    }

    // The error is captured into a pointer rather than handled in the catch, because co_await is
    // not allowed inside a handler and the failure path below awaits.
    std::exception_ptr error;
    try {
        co_await placeOrder(orderTargets, *periodKey, planId, coupon);
    } catch (...) {
        error = std::current_exception();
    }
    const std::optional<QString> tradeNo =
        orderTargets.app ? orderTargets.app->currentTradeNo() : std::optional<QString>();
    // Success needs both no exception and a trade number. Returning without a trade number counts
    // as a failure with a null error, so failureText falls back to the default key.
    if (!error && tradeNo) {
        if (self && targets_.openPurchasePage) targets_.openPurchasePage();
        if (self) setBusy(planId, false);
        co_return;
    }
    if (error) logError(QStringLiteral("套餐订单失败: %1").arg(describeError(error)), lcStore());
    if (self) setBusy(planId, false);
    showError(failureText(error, QStringLiteral("order_create_failed_unknown_error")));
    // The user controller is read only while the page controller is alive.
    const QPointer<UserController> user = self ? targets_.user : nullptr;
    const std::optional<QString> email =
        user && user->userInfo() ? std::optional<QString>(user->userInfo()->email) : std::nullopt;
    // This is awaited even if the controller has been destroyed, using the locally copied targets.
    if (orderTargets.orders) co_await sendPaymentFailedEmail(orderTargets.orders->orderApi, email);
}

} // namespace kivo
