/*
 * Provides the lookups behind the plan cards. A fixed table of eight periods can be searched by
 * price-field key or by period name, and a plan's price for a period is read through a
 * member-pointer array in the same order. It also builds the money, reset-cycle and traffic texts
 * and parses the feature list from the plan's JSON content. buildPeriodIndexTable gives each
 * offered period of each plan one running integer, and periodKeyAt maps that integer back to its
 * key, so a single page-wide index names both a card and a period.
 */
#include "store/PlanTables.h"

#include "base/Logging.h"
#include "base/Money.h"
#include "base/ShellServices.h"

namespace kivo {

const QList<PeriodRow>& periodTable() {
    // Built once, on the first call. The row order is load-bearing: priceOf's member-pointer array
    // is indexed by the same position, so a row added or moved here must be matched there.
    static const QList<PeriodRow> table = {
        {"month_price", "monthly_payment", "month"},
        {"quarter_price", "quarterly_payment", "quarter"},
        {"half_year_price", "semiannual_payment", "halfYear"},
        {"year_price", "annual_payment", "year"},
        {"two_year_price", "two_year_payment", "twoYear"},
        {"three_year_price", "three_year_payment", "threeYear"},
        {"onetime_price", "one_time_payment", "onetime"},
        {"reset_price", "data_reset_pkg", "resetPrice"},
    };
    return table;
}

std::optional<PeriodRow> periodByKey(const QString& key) {
    for (const PeriodRow& row : periodTable())
        if (key == QLatin1String(row.key)) return row;
    return std::nullopt;
}

std::optional<PeriodRow> periodByName(const QString& name) {
    for (const PeriodRow& row : periodTable())
        if (name == QLatin1String(row.name)) return row;
    return std::nullopt;
}

std::optional<qint64> priceOf(const PlanInfo& plan, const QString& periodKey) {
    // fields[i] must match periodTable()[i] in order and count. For example, "year_price" is row
    // 3, so fields[3] is &PlanInfo::year_price.
    const std::optional<qint64> PlanInfo::*fields[] = {
        &PlanInfo::month_price,   &PlanInfo::quarter_price,  &PlanInfo::half_year_price,
        &PlanInfo::year_price,    &PlanInfo::two_year_price, &PlanInfo::three_year_price,
        &PlanInfo::onetime_price, &PlanInfo::reset_price};
    const auto& table = periodTable();
    for (qsizetype i = 0; i < table.size(); ++i)
        if (periodKey == QLatin1String(table[i].key)) return plan.*fields[i];
    return std::nullopt;
}

QString shortMoneyText(qint64 cents) {
    return translate("money_unit") + shortMoneyAmount(cents);
}

QString orderMoneyText(std::optional<qint64> cents) {
    // An absent amount shows as the unit plus "0.00", not as a placeholder.
    return translate("money_unit") + twoDecimalMoneyAmount(cents.value_or(0));
}

std::optional<QString> resetCycleLabelKey(std::optional<qint64> method) {
    // An absent method still gets a label ("null_method"), so resetCycleText translates it instead
    // of showing "--".
    if (!method) return QStringLiteral("null_method");
    switch (*method) {
    case 0:
        return QStringLiteral("1st_monthly");
    case 1:
        return QStringLiteral("monthly_reset");
    case 2:
        return QStringLiteral("no_reset");
    case 3:
        return QStringLiteral("1st_yearly");
    case 4:
        return QStringLiteral("annual_reset");
    default:
        return std::nullopt;
    }
}

QString resetCycleText(std::optional<qint64> method) {
    const auto key = resetCycleLabelKey(method);
    return key ? translate(*key) : QStringLiteral("--");
}

QString trafficText(const PlanInfo& plan) {
    if (!plan.reset_traffic_method) return QStringLiteral("--");
    const char* word = nullptr;
    switch (*plan.reset_traffic_method) {
    // Methods 0 and 1 both read per month, and 3 and 4 per year. For example, transfer_enable 100
    // with method 1 gives "100GB/" plus the translation of "month".
    case 0:
    case 1:
        word = "month";
        break;
    case 2:
        word = "no_expire";
        break;
    case 3:
    case 4:
        word = "year";
        break;
    default:
        return QStringLiteral("--");
    }
    return QString::number(plan.transfer_enable) + QStringLiteral("GB/") + translate(word);
}

std::vector<PlanFeature> planFeatures(const std::optional<QString>& content) {
    std::vector<PlanFeature> out;
    if (!content || content->isEmpty()) return out;
    // The third argument turns exceptions off, so malformed text reaches the is_array check below
    // instead of throwing.
    const Json list = Json::parse(content->toStdString(), nullptr, false);
    if (!list.is_array()) {
        logInfo(lcStore()) << "套餐特性无法读取";
        return out;
    }
    for (const Json& item : list) {
        if (!item.is_object()) continue;
        auto feature = item.find("feature");
        if (feature == item.end() || !feature->is_string()) continue;
        auto support = item.find("support");
        // A missing or non-boolean "support" counts as not supported.
        out.push_back({QString::fromStdString(feature->get<std::string>()),
                       support != item.end() && support->is_boolean() && support->get<bool>()});
    }
    return out;
}

bool hasPlanDetails(const PlanInfo& plan) {
    return plan.content && !plan.content->isEmpty();
}

PeriodIndexTable buildPeriodIndexTable(const std::vector<PlanInfo>& plans) {
    PeriodIndexTable table;
    // The counter runs across all plans, not per plan. Plan A offering month and year gets 0 and
    // 1; a following plan B offering month gets 2.
    int counter = 0;
    for (const PlanInfo& plan : plans) {
        // operator[] creates the plan's map even when it offers no period, and a repeated id
        // reuses that map.
        QMap<QString, int>& periods = table[plan.id];
        for (const PeriodRow& row : periodTable()) {
            // The reset price is counted whether or not the card shows it, so the indexes do not
            // depend on which plan is current.
            if (!priceOf(plan, QString::fromLatin1(row.key))) continue;
            periods.insert(QString::fromLatin1(row.name), counter++);
        }
    }
    return table;
}

std::optional<QString> periodKeyAt(const PeriodIndexTable& table, qint64 planId, int index) {
    // The page's "no choice" value, -1, never matches.
    if (index < 0) return std::nullopt;
    const auto plan = table.constFind(planId);
    if (plan == table.constEnd()) return std::nullopt;
    // The map is keyed by name, so the search runs over values; each index is given out once, so
    // at most one entry matches.
    for (auto it = plan->constBegin(); it != plan->constEnd(); ++it) {
        if (it.value() != index) continue;
        if (const auto row = periodByName(it.key())) return QString::fromLatin1(row->key);
    }
    return std::nullopt;
}

} // namespace kivo
