#pragma once

#include "data/AppController.h"
#include "data/Controller.h"
#include "data/RecordControllers.h"
#include "store/PlanTables.h"
#include "store/StoreParts.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class AppServices;
class HomeFlags;
class OpenUrl;
class PlansPageController;
class Translations;

// The plans tab's list: the custom-plan card first when the app configuration asks for it (and
// there is a plan), then one row per plan. Texts are ready to show; they follow the language.
//
// The rows hold the values last announced. sync() brings them to the controller's state without
// rebuilding the cards: a row that stays keeps its delegate and hears only of the roles whose
// values changed, and rows come and go at the end. A refresh of an unchanged plan list so costs
// the page no new card (each one's shadow is painted in software) and keeps the list's position.
class PlanListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "custom" or "plan"
        PlanIdRole,
        PlanIndexRole, // the plan's index in the plan list
        NameRole,
        TrafficTextRole,
        ResetPriceTextRole,
        ResetCycleTextRole,
        IsCurrentPlanRole,
        HasDetailsRole,
        PeriodsRole, // [{label, price, index, key}] in the period table's order
        CouponTextRole,
        CouponErrorRole,
        BusyRole,
        BuyLabelRole,
    };
    Q_ENUM(Role)

    explicit PlanListModel(PlansPageController* controller);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Whether the controller's state asks for the custom-plan row.
    bool hasCustomRow() const;

    void sync();

private:
    using Row = QHash<int, QVariant>; // role to value
    // A row's values as the controller's state gives them now.
    Row rowNow(int row) const;

    PlansPageController* controller_;
    std::vector<Row> rows_;
};

// The plans tab's controller: the plan list as of the last refresh, the chosen period (one radio
// over all cards), each card's coupon field and busy flag, the refreshes, and the buy checks with
// the plan order.
//
// The busy flags and coupon fields are kept by plan id, not by position: a refresh replaces the
// list while an order started from a card may still run, and that order must reach its own card.
// A refresh keeps the busy flag of a plan whose order still runs. The order's period is the one of
// the card's chosen radio (through the period index table) at the press, not the app-wide
// selectedPeriodKey, which a traffic-reset order of the home tab leaves at "reset_price".
class PlansPageController : public kivo::Controller {
    Q_OBJECT
    Q_PROPERTY(bool isFirstLoad READ isFirstLoad NOTIFY isFirstLoadChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int selectedPeriodIndex READ selectedPeriodIndex NOTIFY selectedPeriodIndexChanged)
    Q_PROPERTY(bool anyBusy READ anyBusy NOTIFY busyChanged)
    Q_PROPERTY(bool currentPlanActive READ currentPlanActive NOTIFY currentPlanActiveChanged)
    Q_PROPERTY(QAbstractListModel* planModel READ planModel CONSTANT)
public:
    struct Targets {
        QPointer<AppController> app;
        QPointer<PlanController> plans;
        QPointer<OrderController> orders;
        QPointer<UserController> user;
        QPointer<SubscribeController> subscribe;
        // The app-wide flags (plan active, traffic left); none in a test without them.
        std::function<HomeFlags*()> homeFlags;
        // Opens the purchase page.
        std::function<void()> openPurchasePage;
        // The guest support chat of the custom-plan card (started, not awaited).
        QPointer<OpenUrl> openUrl;
        QString guestSupportChatUrl;
        // The language of the texts: server texts follow the reader's first language, and every
        // text a card shows follows a language change. None in tests that do not need it.
        QPointer<Translations> translations;
        // From the store's parts.
        static Targets from(const StoreParts& parts);
    };

    static constexpr qint64 kRefreshWindowSecs = 43200;
    static constexpr qint64 kManualRefreshGapSecs = 60;
    static constexpr std::chrono::milliseconds kFirstLoadPause{1000};

    explicit PlansPageController(Targets targets, QObject* parent = nullptr);
    ~PlansPageController() override;

    // Registered: the plans load (not awaited); while it is registered the scheduler's plans-page
    // refresh (StorePages::refreshPlansPage) reaches this one.
    void onStart() override;

    bool isFirstLoad() const { return isFirstLoad_; }
    bool isLoading() const { return isLoading_; }
    int selectedPeriodIndex() const { return selectedPeriodIndex_; }
    bool anyBusy() const { return !busyPlans_.isEmpty(); }
    bool currentPlanActive() const;
    QAbstractListModel* planModel() { return &model_; }
    PlanListModel& model() { return model_; }

    const std::vector<PlanInfo>& plans() const { return plans_; }
    const PeriodIndexTable& periodIndexTable() const { return periodIndexTable_; }
    qint64 lastManualRefreshMs() const { return lastManualRefreshMs_; }
    bool isBusy(qint64 planId) const { return busyPlans_.contains(planId); }
    QString couponText(qint64 planId) const { return couponTexts_.value(planId); }
    QString couponError(qint64 planId) const { return couponErrors_.value(planId); }
    Targets& targets() { return targets_; }

    QCoro::Task<> loadPlansOnOpen();
    // forceFetch is loadPlans' force; without bypassGate the plans load only when
    // PLANS_REFRESH_TIME is 12 hours old. Never throws.
    QCoro::Task<> refreshPlansPage(bool forceFetch, bool bypassGate = false);
    PeriodIndexTable buildPeriodIndexTable() const;
    // The header's button (nothing while loading) and the pull gesture; both at most once a minute.
    Q_INVOKABLE void onPlansRefreshTapped();
    Q_INVOKABLE void onPlansPulledToRefresh();
    QCoro::Task<> manualRefresh(bool fromButton);

    // A card's radio: the page-wide choice and AppController.selectedPeriodKey.
    Q_INVOKABLE void choosePeriod(int index, const QString& periodKey);
    Q_INVOKABLE void setCouponText(qint64 planId, const QString& text);

    // The buy button of the card at `index` of the plan list: refusals, a warning dialog
    // (warningRequested) or the order at once.
    Q_INVOKABLE void onBuyPressed(int index);
    // The order of the card at `index`; a confirmed warning names its card by plan id.
    QCoro::Task<> createPlanOrder(int index);
    Q_INVOKABLE void confirmPlanOrder(qint64 planId);

    // For the detail sheet: [{text, support}] with the texts translated for this reader.
    Q_INVOKABLE QVariantList featuresOf(qint64 planId) const;
    Q_INVOKABLE QString planNameOf(qint64 planId) const;
    // The custom-plan card's chat button.
    Q_INVOKABLE void openGuestSupportChat() const;

    // The texts a card shows.
    QString planDisplayName(const PlanInfo& plan) const;
    bool isCurrentPlan(const PlanInfo& plan) const;
    QString buyLabelKey(const PlanInfo& plan) const;
    // The reader's first preferred language, which server texts follow ("und" when unknown).
    QString readerLanguage() const;

signals:
    void isFirstLoadChanged();
    void isLoadingChanged();
    void selectedPeriodIndexChanged();
    void busyChanged();
    void currentPlanActiveChanged();
    // A warning dialog for the card of that plan: its text, already translated.
    void warningRequested(qint64 planId, const QString& text);

private:
    void setIsLoading(bool v);
    void setSelectedPeriodIndex(int v);
    void setBusy(qint64 planId, bool busy);
    // The plan on the card at `index`; none outside the list.
    std::optional<PlanInfo> planAt(int index) const;
    std::optional<PlanInfo> planById(qint64 planId) const;
    // The period key of the card's chosen radio; none when the choice is not on this card.
    std::optional<QString> chosenPeriodKey(qint64 planId) const;
    bool validateCoupons();
    void watchHomeFlags();
    QCoro::Task<> runPlanOrder(qint64 planId);

    Targets targets_;
    PlanListModel model_;
    bool isFirstLoad_ = true;
    bool isLoading_ = true;
    std::vector<PlanInfo> plans_;
    QHash<qint64, QString> couponTexts_;
    QHash<qint64, QString> couponErrors_; // translation keys
    QSet<qint64> busyPlans_;
    int selectedPeriodIndex_ = -1;
    PeriodIndexTable periodIndexTable_;
    qint64 lastManualRefreshMs_ = 0;
    QPointer<HomeFlags> watchedFlags_;
};

} // namespace kivo
