#pragma once

// The plans' tables: the periods (price field, radio label, period name), the reset methods, the
// money texts, the features of a plan and the period index table that gives every radio of the
// plans page a value of its own.

#include "data/Records.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

namespace kivo {

struct PeriodRow {
    const char* key;   // the price field and the `period` of a new order ("month_price")
    const char* label; // the radio row's translation key ("monthly_payment")
    const char* name;  // keys the period index table ("month")
};

inline constexpr const char* kResetPeriodKey = "reset_price";

// The eight periods in the order a card shows them.
const QList<PeriodRow>& periodTable();
// The row of a period key or name; none for one outside the table.
std::optional<PeriodRow> periodByKey(const QString& key);
std::optional<PeriodRow> periodByName(const QString& name);
// The plan's price of a period key in cents; none when the plan does not offer it.
std::optional<qint64> priceOf(const PlanInfo& plan, const QString& periodKey);

// Plan prices, the reset price and balances: "money_unit" and the cents divided by 100 as a real
// number in its shortest form, a whole number keeping ".0" (1990 -> "19.9", 2000 -> "20.0").
QString shortMoneyText(qint64 cents);
// The order details: "money_unit" and two decimals (1990 -> "19.90"); absent counts as 0.
QString orderMoneyText(std::optional<qint64> cents);

// The reset-cycle label of a `reset_traffic_method`: "1st_monthly", "monthly_reset", "no_reset",
// "1st_yearly", "annual_reset", "null_method" when absent; none for any other value.
std::optional<QString> resetCycleLabelKey(std::optional<qint64> method);
// The reset-cycle text shown: the label's translation, "--" for a method outside the table.
QString resetCycleText(std::optional<qint64> method);
// N + "GB/" + the period word of the method ("month", "no_expire", "year"); "--" when absent or
// outside the table.
QString trafficText(const PlanInfo& plan);

// One line of a plan's feature list.
struct PlanFeature {
    QString feature; // a server text, in Chinese
    bool support = false;
};
// The features in the plan's `content` (a JSON array of objects). A content that is not such an
// array gives none; an element without a text `feature` is left out.
std::vector<PlanFeature> planFeatures(const std::optional<QString>& content);
// Whether the card offers the details sheet: a content that is present and not empty.
bool hasPlanDetails(const PlanInfo& plan);

// Plan id to (period name to the running index of that radio). Indexes count from 0 over the plans
// in list order and, within a plan, over the period table, skipping absent prices; every plan with
// a reset price gets its index, shown or not. A plan id listed twice shares one map, the later
// indexes replacing the earlier ones.
using PeriodIndexTable = QMap<qint64, QMap<QString, int>>;
PeriodIndexTable buildPeriodIndexTable(const std::vector<PlanInfo>& plans);
// The period key of the radio with that index on the plan's card; none when the index is not one
// of that card's.
std::optional<QString> periodKeyAt(const PeriodIndexTable& table, qint64 planId, int index);

} // namespace kivo
