/*
 * Turns the home tab's inputs into plain state structs, one per part: the connect card, the mode
 * pickers, the subscription card, the selected-node card, notices, the promotion icon and the
 * intro tour. Apart from translate and the local time zone, each function maps only its inputs to
 * text keys, translated text, colours and visibility flags, so a card can be rebuilt whenever an
 * input changes. Node selections are corrected or checked against the node groups before any
 * indexing. Out-of-range fractions are clamped and missing values shown as "--".
 */
#include "screens/home/HomeCardStates.h"

#include "base/ShellServices.h"

#include <QDateTime>
#include <QUrlQuery>
#include <cmath>

namespace kivo {

namespace {
// Translates a Latin-1 key.
QString tr(const char* key) {
    return translate(QString::fromLatin1(key));
}

QString gb(double bytes) {
    // Formats a byte count in units of kBytesPerGB with two decimals.
    return QString::number(bytes / double(kBytesPerGB), 'f', 2);
}

qreal clamped(double fraction) {
    // NaN, as from 0/0 when the allowance and the usage are both 0, counts as full; any other
    // value is clamped to 0..1, so a negative remainder gives an empty bar.
    if (std::isnan(fraction)) return 1;
    return qBound(0.0, fraction, 1.0);
}
} // namespace

bool isTallLayout(qreal windowHeight) {
    return windowHeight >= kTallLayoutMinHeight;
}

// ---- connect card

ConnectCardState connectCardState(const ConnectCardInputs& in) {
    // The checks run in priority order: starting beats checking, which beats switching, so a start
    // during a node test shows Initialising.
    ConnectCardState s;
    if (in.starting) {
        s.phase = ConnectionPhase::Initialising;
        s.titleKey = QStringLiteral("init_ing");
    } else if (in.checking) {
        s.phase = ConnectionPhase::TestingNode;
        s.titleKey = QStringLiteral("testing_ling");
    } else if (in.switching && in.switchingOn) {
        s.phase = ConnectionPhase::Connecting;
        s.titleKey = QStringLiteral("connecting");
    } else if (in.switching) {
        s.phase = ConnectionPhase::Disconnecting;
        s.titleKey = QStringLiteral("disconnecting");
    } else if (in.connected) {
        s.phase = ConnectionPhase::Connected;
        s.titleKey = QStringLiteral("connected");
    } else {
        s.phase = ConnectionPhase::Disconnected;
        s.titleKey = QStringLiteral("disconnected");
    }
    s.title = translate(s.titleKey);
    // There is no subtitle while a change is under way; when connected it shows the elapsed time,
    // otherwise the tap hint.
    if (in.switching || in.starting)
        s.subtitle = QString();
    else if (in.connected)
        s.subtitle = formatConnectedTime(in.connectedSeconds);
    else
        s.subtitle = tr("tap_to_connect");
    // green needs connected and not switching, whereas connectedIcon follows connected alone, so
    // the icon stays during a disconnect.
    s.green = in.connected && !in.switching;
    s.busy = in.switching || in.checking || in.starting;
    s.connectedIcon = in.connected;
    return s;
}

QString formatConnectedTime(qint64 seconds) {
    // Negative durations show as 00:00:00.
    if (seconds < 0) seconds = 0;
    // Each part is padded to two digits: 3725 s gives "01:02:05". Hours have no cap, so 360000 s
    // gives "100:00:00".
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds % 3600 / 60) + QLatin1Char(':') +
           two(seconds % 60);
}

// ---- mode pickers

namespace {
// Icon font indices used by the ModeItem and ModeLabel entries below.
constexpr int kFeather = 0;
constexpr int kFontAwesome = 1;
constexpr int kMaterial = 2;
} // namespace

QList<ModeItem> routingModeItems(bool ruleMode) {
    // The boolean marks the selected item, so exactly one of the two is selected, following
    // ruleMode.
    return {
        {QStringLiteral("smart_mode"), QStringLiteral("smart_mode_explain"), kMaterial, 0xEEFB, ruleMode, 0},
        {QStringLiteral("all_proxy_mode"), QStringLiteral("all_proxy_mode_explain"), kMaterial, 0xEE6F,
         !ruleMode, 0}};
}

QList<ModeItem> captureModeItems(bool tunMode) {
    return {{QStringLiteral("proxy_mode_proxy"), QStringLiteral("proxy_mode_proxy_explain"), kFontAwesome,
             0xF013, !tunMode, 8},
            {QStringLiteral("proxy_mode_tun"), QStringLiteral("proxy_mode_tun_explain"), kFontAwesome, 0x23,
             tunMode, 0}};
}

ModeLabel routingModeLabel(bool ruleMode) {
    return ruleMode ? ModeLabel{QStringLiteral("smart_mode"), kMaterial, 0xEEFB}
                    : ModeLabel{QStringLiteral("all_proxy_mode"), kMaterial, 0xEE6F};
}

ModeLabel captureModeLabel(bool tunMode) {
    // The tun label uses a Feather glyph, while the tun picker item above uses a FontAwesome one.
    return tunMode ? ModeLabel{QStringLiteral("proxy_mode_tun"), kFeather, 0xE97B}
                   : ModeLabel{QStringLiteral("proxy_mode_proxy"), kFontAwesome, 0xF013};
}

// ---- subscription card

QString formatLocalTime(qint64 msSinceEpoch) {
    // Converted to the machine's local time zone, so the same instant reads differently on
    // different machines.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

SubscriptionCardState subscriptionCardState(const SubscriptionInputs& in) {
    SubscriptionCardState s;
    // No subscription and a subscription without a plan both leave plan empty, which makes
    // withPlan false.
    const std::optional<PlanInfo> plan = in.subscription ? in.subscription->plan : std::nullopt;
    const bool withPlan = plan.has_value();

    std::optional<QString> planName;
    if (plan) planName = plan->name;
    if (!planName)
        s.planName = QStringLiteral("--");
    else
        s.planName = in.serverText ? in.serverText(planName) : *planName;

    // active needs plan info as well as planActive, but statusGreen follows planActive alone.
    s.active = in.planActive && withPlan;
    s.statusText = tr(s.active ? "active" : "inactive");
    s.statusGreen = in.planActive;
    // expired_at is in seconds and is multiplied up to the milliseconds that formatLocalTime
    // takes.
    if (in.subscription && in.subscription->expired_at)
        s.expiryText = formatLocalTime(*in.subscription->expired_at * 1000);
    else
        s.expiryText = s.active ? tr("no_expire") : QStringLiteral("--");
    s.runOutShown = !in.trafficLeft;

    // Remaining data: (T - d - u) / D, with D = 1024 without user info so the bar is empty then.
    const double total = in.user ? double(in.user->transfer_enable) : 0;
    const double used = in.subscription ? double(in.subscription->d) + double(in.subscription->u) : 0;
    // Worked example: an allowance of 100 GB with d + u of 25 GB gives 0.75. Without user info the
    // numerator is 0 minus the usage, which clamps to 0.
    const double divisor = in.user ? double(in.user->transfer_enable) : 1024;
    s.remainingFraction = clamped((total - used) / divisor);
    s.remainingTextShown = in.user.has_value();
    // The text appears only with user info, and reads "--" when there is no plan.
    if (in.user) {
        if (!withPlan)
            s.remainingText = QStringLiteral("--");
        else
            s.remainingText = gb(total - used) + QLatin1Char('/') + gb(total) + QStringLiteral(" GB");
    }

    // Next reset: by the plan's reset method, the day count over a month or a year.
    const qint64 method = plan && plan->reset_traffic_method ? *plan->reset_traffic_method : 0;
    const std::optional<qint64> resetDay = in.subscription ? in.subscription->reset_day : std::nullopt;
    const double day = resetDay ? double(*resetDay) : 0;
    // Methods 0 and 1 count the day over 31, methods 3 and 4 over 365, and any other method shows
    // a full bar. For example, day 15 under method 0 gives 15/31, about 0.48.
    if (method == 0 || method == 1)
        s.resetFraction = clamped(day / 31);
    else if (method == 3 || method == 4)
        s.resetFraction = clamped(day / 365);
    else
        s.resetFraction = 1;
    // The singular is used only for exactly 1: "1 day", but "0 days" and "-- days".
    s.resetText = (resetDay ? QString::number(*resetDay) : QStringLiteral("--")) + QLatin1Char(' ') +
                  tr(resetDay && *resetDay == 1 ? "day" : "days");

    s.barsShown = in.tall;
    s.buttonsShown = in.tall;
    // The reset button also needs plan info, which resetGapShown does not.
    s.resetButtonShown = !in.trafficLeft && in.planActive && withPlan;
    s.resetGapShown = !in.trafficLeft && in.planActive;
    s.plansButtonText = tr("subscribe") + QLatin1Char('/') + tr("change") + tr("plans_blank_ahead");
    s.lastUpdateText = tr("last_update") + QLatin1Char(' ') +
                       (in.lastRefreshMs == 0 ? QStringLiteral("--") : formatLocalTime(in.lastRefreshMs));
    return s;
}

// ---- selected-node card

std::optional<NodeSelection> correctedSelection(const NodeGroupMap& groups, NodeSelection selection) {
    // With no groups there is nothing to select; otherwise an out-of-range group or node falls
    // back to 0. For example, {5, 2} over 2 groups becomes group 0, and node 2 is kept if that
    // group has at least 3 nodes. A group with no nodes still yields node 0, which
    // selectedNodeName then rejects.
    if (groups.empty()) return std::nullopt;
    NodeSelection s = selection;
    if (s.group < 0 || s.group > int(groups.size()) - 1) s.group = 0;
    const int nodes = int(groups[size_t(s.group)].second.size());
    if (s.node < 0 || s.node > nodes - 1) s.node = 0;
    return s;
}

std::optional<QString> selectedNodeName(const NodeGroupMap& groups, NodeSelection selection) {
    // Unlike correctedSelection, this never substitutes an index: any out-of-range group or node
    // gives none.
    if (selection.group < 0 || selection.group >= int(groups.size())) return std::nullopt;
    const QStringList& nodes = groups[size_t(selection.group)].second;
    if (selection.node < 0 || selection.node >= nodes.size()) return std::nullopt;
    return nodes[selection.node];
}

NodeKindBadge nodeKindBadge(const QString& rawName, const QString& optimizedMarker) {
    // An empty marker (a translation table without the key's text) would match every name.
    if (!optimizedMarker.isEmpty() && rawName.contains(optimizedMarker))
        return {QStringLiteral("optimized_node_home_label"), true};
    // Checked after the optimized marker, so a name containing both gets the optimized badge.
    if (rawName.contains(QStringLiteral("中转"))) return {QStringLiteral("transit_node"), true};
    return {QStringLiteral("standard_node"), false};
}

NodeCardState nodeCardState(const NodeCardInputs& in) {
    NodeCardState s;
    s.rawName = selectedNodeName(in.groups, in.selection);
    if (!s.rawName)
        s.nodeName = QStringLiteral("--");
    else
        s.nodeName = in.serverText ? in.serverText(s.rawName) : *s.rawName;
    // Without a selection the badge is worked out for an empty name, which matches neither marker
    // and gives the standard badge.
    const NodeKindBadge badge = nodeKindBadge(s.rawName.value_or(QString()), tr("optimized_node"));
    s.badgeKey = badge.key;
    s.badgeText = translate(badge.key);
    s.badgeGreen = badge.green;
    std::optional<int> latency;
    // Latency is looked up by the raw name, not by the shown text; a node without an entry gets no
    // chip.
    if (s.rawName)
        if (const auto it = in.pings.constFind(*s.rawName); it != in.pings.cend()) latency = it.value();
    const LatencyChip chip = latencyChip(latency);
    s.chipShown = chip.shown;
    s.chipColor = chip.color;
    s.chipText = chip.text;
    s.chipIcon = chip.signalIcon;
    return s;
}

// ---- notices

QString noticeTickerTitle(const NoticeInfo& notice, const Json& customTranslations,
                          const QString& platformLanguage) {
    // Platform languages containing "zh" always use the notice's own title. Other languages look
    // for a string keyed like "notification_7_title" for id 7, and fall back to the title when
    // that key is absent or not a string.
    if (platformLanguage.contains(QLatin1String("zh"))) return notice.title;
    const std::string key = "notification_" + std::to_string(notice.id) + "_title";
    if (!customTranslations.is_object() || !customTranslations.contains(key)) return notice.title;
    const Json& value = customTranslations[key];
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return notice.title;
}

NoticeCardState noticeCardState(const NoticeCardInputs& in) {
    NoticeCardState s;
    s.badgeShown = in.unread >= 1;
    // The count text is set even when the badge is hidden.
    s.badgeText = QString::number(in.unread);
    s.tickerShown = in.tall && !in.notices.empty();
    // An index outside the list leaves the title empty, but the index itself is still passed on.
    if (in.index >= 0 && in.index < int(in.notices.size()))
        s.tickerTitle =
            noticeTickerTitle(in.notices[size_t(in.index)], in.customTranslations, in.platformLanguage);
    s.tickerIndex = in.index;
    return s;
}

// ---- promotion

QString promotionWebLanguage(const QString& platformLanguage) {
    // Any language containing "zh" maps to "zh", and every other language to "en".
    return platformLanguage.contains(QLatin1String("zh")) ? QStringLiteral("zh") : QStringLiteral("en");
}

Json promotionEntry(const Json& promotionConfig, const QString& webLanguage) {
    // A config that is not an object, a missing language or an entry that is not an object all
    // give an empty object, so later member lookups find nothing.
    if (!promotionConfig.is_object()) return Json::object();
    const auto it = promotionConfig.find(webLanguage.toStdString());
    if (it == promotionConfig.end() || !it->is_object()) return Json::object();
    return *it;
}

namespace {
QString textMember(const Json& entry, const char* name) {
    const auto it = entry.find(name);
    // Absent and non-string members both read as empty text.
    if (it == entry.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}
} // namespace

QUrl promotionIconUrl(const Json& entry) {
    const QString icon = textMember(entry, "float_icon");
    if (icon.isEmpty()) return {};
    const QUrl url(icon, QUrl::StrictMode);
    return isWebUrl(url) ? url : QUrl();
}

QUrl promotionLinkUrl(const QString& text, const QString& token, const QStringList& trustedHosts) {
    QUrl url(text, QUrl::StrictMode);
    if (!isWebUrl(url)) return {};
    const QString host = url.host().toLower();
    bool trusted = false;
    for (const QString& h : trustedHosts)
        trusted = trusted || (!h.isEmpty() && h.toLower() == host);
    // A link to an untrusted host is returned unchanged, without the token.
    if (!trusted) return url;
    QUrlQuery query(url);
    // Any existing token item is removed first, so the link ends up with exactly one.
    query.removeAllQueryItems(QStringLiteral("token"));
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url.setQuery(query);
    return url;
}

PromotionState promotionState(const Json& promotionConfig, const QString& platformLanguage) {
    PromotionState s;
    s.webLanguage = promotionWebLanguage(platformLanguage);
    // Only the icon comes from the entry; links are built separately by promotionLinkUrl.
    s.iconUrl = promotionIconUrl(promotionEntry(promotionConfig, s.webLanguage));
    return s;
}

// ---- home tour

const QList<TourStep>& homeTourSteps() {
    // Built once; each step's order equals its index in the list.
    static const QList<TourStep> steps{
        {0, QStringLiteral("subscriptionCard"), QStringLiteral("home_intro_0")},
        {1, QStringLiteral("selectedNodeCard"), QStringLiteral("home_intro_1")},
        {2, QStringLiteral("connectCard"), QStringLiteral("home_intro_2")},
        {3, QStringLiteral("nodePointerBox"), QStringLiteral("home_intro_3")},
        {4, QStringLiteral("routingModePicker"), QStringLiteral("home_intro_4")},
        {5, QStringLiteral("captureModePicker"), QStringLiteral("home_intro_4_1")},
        {6, QStringLiteral("inviteButton"), QStringLiteral("home_intro_5")},
        {7, QStringLiteral("supportButton"), QStringLiteral("home_intro_6")},
        {8, QStringLiteral("noticeBell"), QStringLiteral("home_intro_7")},
    };
    return steps;
}

QString homeTourButtonKey(int order) {
    // Every step but the last shows "next": with nine steps, orders 0..7 give "next" and 8 gives
    // "finish", as does any order past the end.
    return order < int(homeTourSteps().size()) - 1 ? QStringLiteral("next") : QStringLiteral("finish");
}

} // namespace kivo
