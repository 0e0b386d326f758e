/*
 * Two identity proxy models feed the nodes tab's QML lists: GroupPanelModel (one row per group)
 * and NodeRowModel (one row per node of a chosen group). Each owns its source model as a member
 * and passes every role below its own TitleRole straight through to it. The derived roles are
 * computed on every data() call from the source row plus the injected controllers, using the rules
 * of NodesViewRules. Each setter stores a QPointer, rewires that input's signals, forwards the
 * input to the source where needed, and announces the affected roles through dataChanged before
 * emitting inputsChanged. onSourceChanged turns source role changes into the derived roles that
 * read them.
 */
#include "screens/nodes/NodesViewModels.h"

#include "base/AppPaths.h"
#include "base/ShellServices.h"
#include "screens/LatencyChip.h"
#include "screens/nodes/NodesViewRules.h"

#include <QDir>
#include <QFileInfo>

namespace kivo {
namespace {

// An invalid or null variant becomes nullopt, so a missing ping or average reads as "no value"
// rather than 0.
std::optional<int> intValue(const QVariant& v) {
    return v.isValid() && !v.isNull() ? std::optional<int>(v.toInt()) : std::nullopt;
}

QString word(const char* key) {
    return translate(QString::fromLatin1(key));
}

// The list is cleared after disconnecting, so a later call never disconnects the same stale
// handles again.
void disconnectAll(QList<QMetaObject::Connection>& connections) {
    for (const auto& c : connections)
        QObject::disconnect(c);
    connections.clear();
}

// An empty roles list in dataChanged means "all roles changed" in Qt, so it matches every query.
bool touches(const QList<int>& roles, std::initializer_list<int> any) {
    if (roles.isEmpty()) return true;
    for (int r : any)
        if (roles.contains(r)) return true;
    return false;
}

} // namespace

// ---- GroupPanelModel ----

GroupPanelModel::GroupPanelModel(QObject* parent)
    : QIdentityProxyModel(parent) {
    // The source is a member and never replaced; the setters only change its inputs.
    setSourceModel(&source_);
    // Forwarded so the count property, read through rowCount(), notifies QML.
    connect(&source_, &NodeGroupModel::countChanged, this, &GroupPanelModel::countChanged);
    // Source edits arrive here and are translated to derived roles in onSourceChanged.
    connect(&source_, &QAbstractItemModel::dataChanged, this, &GroupPanelModel::onSourceChanged);
}

void GroupPanelModel::setServers(ServerController* servers) {
    if (servers_ == servers) return;
    // The server and app signals share connections_, so both are dropped here and both are rebuilt
    // below.
    disconnectAll(connections_);
    servers_ = servers;
    source_.setServers(servers);
    if (servers) {
        connections_ << connect(servers, &ServerController::testProgressChanged, this,
                                [this] { updateRoles({ProgressTextRole}); })
                     << connect(servers, &ServerController::latencyTestRunningChanged, this,
                                [this] { updateRoles({ProgressTextRole}); });
    }
    // The app connections are remade on every server change because the disconnect above removed
    // them too.
    if (app_) {
        connections_ << connect(app_, &AppController::selectedNodeIndexChanged, this,
                                [this] { updateRoles({SelectedNameRole}); })
                     << connect(app_, &AppController::customTranslationsChanged, this,
                                [this] { updateRoles({SelectedNameRole}); });
    }
    // An empty role list refreshes every role, because all derived roles may read servers_.
    updateRoles({});
    emit inputsChanged();
}

void GroupPanelModel::setApp(AppController* app) {
    if (app_ == app) return;
    app_ = app;
    source_.setApp(app);
    // The app's signals are joined with the servers' (setServers joins both).
    QPointer<ServerController> servers = servers_;
    // Without this reset, setServers would return at its equality check and keep the old app's
    // connections; as a side effect, it also re-sets the source's servers and emits inputsChanged
    // once for both changes.
    servers_ = nullptr;
    setServers(servers);
}

void GroupPanelModel::setPage(NodesPageController* page) {
    if (page_ == page) return;
    // Disconnecting a handle that was never connected only returns false, so the first call is
    // harmless.
    disconnect(pageConnection_);
    page_ = page;
    if (page)
        pageConnection_ = connect(page, &NodesPageController::rebuilt, this, [this] { updateRoles({}); });
    updateRoles({});
    emit inputsChanged();
}

void GroupPanelModel::setProgress(OptimizationProgress* progress) {
    if (progress_ == progress) return;
    disconnectAll(progressConnections_);
    progress_ = progress;
    if (progress) {
        // These are the roles that read the progress state through OptimizationView in data().
        const QList<int> optimization{GroupOptimizingRole, OptimizationStatusRole, OptimizationCountdownRole,
                                      CancelHintRole};
        const auto update = [this, optimization] { updateRoles(optimization); };
        progressConnections_ << connect(
            progress, &OptimizationProgress::optimizingGroupsChanged, this,
            [this, optimization] { updateRoles(optimization + QList<int>{BadgeRole}); });
        // Every other progress signal triggers the same refresh of the four optimization roles.
        for (auto signal :
             {&OptimizationProgress::optimizingChanged, &OptimizationProgress::cancelRequestedChanged,
              &OptimizationProgress::speedTestRunningChanged, &OptimizationProgress::statusTextChanged,
              &OptimizationProgress::candidateDoneChanged, &OptimizationProgress::candidateTotalChanged,
              &OptimizationProgress::baselineMBpsChanged, &OptimizationProgress::countdownChanged})
            progressConnections_ << connect(progress, signal, this, update);
    }
    updateRoles({});
    emit inputsChanged();
}

void GroupPanelModel::setTranslations(Translations* translations) {
    if (translations_ == translations) return;
    disconnect(translationsConnection_);
    translations_ = translations;
    if (translations)
        translationsConnection_ = connect(translations, &Translations::revisionChanged, this, [this] {
            updateRoles({TitleRole, BadgeRole, SelectedNameRole, OptimizationStatusRole});
        });
    updateRoles({});
    emit inputsChanged();
}

void GroupPanelModel::updateRoles(const QList<int>& roles) {
    const int rows = rowCount();
    // With no rows, index(rows - 1, 0) would be invalid, so nothing is emitted.
    if (rows == 0) return;
    emit dataChanged(index(0, 0), index(rows - 1, 0), roles);
}

void GroupPanelModel::onSourceChanged(const QModelIndex& from, const QModelIndex& to,
                                      const QList<int>& roles) {
    QList<int> mine;
    // An empty source role list matches every branch, so ProgressTextRole and SelectedNameRole can
    // appear twice in mine. For example, a change to AveragePingRole alone yields GroupColorRole
    // and AverageTextRole only.
    if (touches(roles, {NodeGroupModel::KeyRole, NodeGroupModel::NodeCountRole, NodeGroupModel::NodesRole}))
        mine << TitleRole << FlagSourceRole << BadgeRole << SelectedNameRole << ProgressTextRole;
    if (touches(roles, {NodeGroupModel::AveragePingRole})) mine << GroupColorRole << AverageTextRole;
    if (touches(roles, {NodeGroupModel::TestingRole})) mine << ProgressTextRole;
    if (touches(roles, {NodeGroupModel::SelectedRole})) mine << SelectedNameRole;
    if (!mine.isEmpty()) emit dataChanged(mapFromSource(from), mapFromSource(to), mine);
}

QString GroupPanelModel::serverText(const std::optional<QString>& text) const {
    // Without translations, a missing name shows as "--" and a present one shows unchanged.
    if (translations_) return translations_->serverText(text);
    return text.value_or(QStringLiteral("--"));
}

QUrl GroupPanelModel::flagUrl(const QString& groupKey) {
    // Only two-character keys can have a flag; an empty or longer key gives an empty URL, and the
    // file's existence is checked on every call.
    if (groupKey.size() != 2) return {};
    const QString file = QDir(assetsDir()).filePath(groupFlagPath(groupKey));
    return QFileInfo::exists(file) ? QUrl::fromLocalFile(file) : QUrl();
}

QVariant GroupPanelModel::data(const QModelIndex& index, int role) const {
    // TitleRole is set 100 above the source's SelectedRole, so any lower role belongs to the
    // source and is passed through unchanged.
    if (role < TitleRole) return QIdentityProxyModel::data(index, role);
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    const QModelIndex at = mapToSource(index);
    const QString key = source_.data(at, NodeGroupModel::KeyRole).toString();
    const QStringList nodes = source_.data(at, NodeGroupModel::NodesRole).toStringList();
    const auto average = intValue(source_.data(at, NodeGroupModel::AveragePingRole));
    // The optimizer's state is copied into view once per call, including this row's entry of
    // optimizingGroups; without progress, view stays default-constructed.
    const OptimizationProgress* p = progress_;
    const GroupFlags flags = p ? p->optimizingGroups() : GroupFlags();
    OptimizationView view;
    if (p) {
        view = {flags.at(row),         p->optimizing(),   p->cancelRequested(),
                p->speedTestRunning(), p->statusText(),   p->candidateDone(),
                p->candidateTotal(),   p->baselineMBps(), p->countdown()};
    }
    switch (role) {
    case TitleRole:
        // For example, a group with three nodes gives the translated key followed by "(3)".
        return groupTitle(translate(key), int(nodes.size()));
    case FlagSourceRole:
        return flagUrl(key).toString();
    case GroupColorRole:
        return groupAverageColor(average);
    case AverageTextRole:
        return averageText(average);
    case ProgressTextRole:
        // Progress shows only on the group whose key the running latency test is for; for example,
        // 4 tested of 10 nodes gives "4/10".
        if (!servers_ || !servers_->latencyTestRunning() || servers_->testingGroup() != key) return QString();
        return progressText(servers_->testProgress(), int(nodes.size()));
    case BadgeRole:
        // The enum is returned as an int so QML can compare it.
        return int(groupBadge(flags, row, hasOptimizedNode(nodes, word("optimized_node"))));
    case SelectedNameRole: {
        // Only the row of the selected group shows a node name; every other row gets an empty
        // string.
        if (!app_ || !servers_ || app_->selectedGroupIndex() != row) return QString();
        return serverText(
            selectedNodeName(servers_->groups(), app_->selectedGroupIndex(), app_->selectedNodeIndex(), row));
    }
    case GroupOptimizingRole:
        return view.groupOptimizing;
    case OptimizationStatusRole:
        return optimizationStatus(view,
                                  {word("node_optimization"), word("canceling"), word("node_selecting")});
    case OptimizationCountdownRole:
        return optimizationCountdown(view);
    case CancelHintRole:
        return optimizationCancelHint(view);
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupPanelModel::roleNames() const {
    // The source's role names are kept and the derived names are added, so delegates can read
    // both.
    QHash<int, QByteArray> names = source_.roleNames();
    names.insert({{TitleRole, "title"},
                  {FlagSourceRole, "flagSource"},
                  {GroupColorRole, "groupColor"},
                  {AverageTextRole, "averageText"},
                  {ProgressTextRole, "progressText"},
                  {BadgeRole, "badge"},
                  {SelectedNameRole, "selectedName"},
                  {GroupOptimizingRole, "groupOptimizing"},
                  {OptimizationStatusRole, "optimizationStatus"},
                  {OptimizationCountdownRole, "optimizationCountdown"},
                  {CancelHintRole, "cancelHint"}});
    return names;
}

// ---- NodeRowModel ----

NodeRowModel::NodeRowModel(QObject* parent)
    : QIdentityProxyModel(parent) {
    setSourceModel(&source_);
    // Same wiring as the group model: the count is forwarded and source edits are mapped in
    // onSourceChanged.
    connect(&source_, &GroupNodeModel::countChanged, this, &NodeRowModel::countChanged);
    connect(&source_, &QAbstractItemModel::dataChanged, this, &NodeRowModel::onSourceChanged);
}

void NodeRowModel::setServers(ServerController* servers) {
    if (servers_ == servers) return;
    disconnectAll(connections_);
    servers_ = servers;
    source_.setServers(servers);
    // The speed line looks up the node in servers_->nodes(), so a change there refreshes only that
    // role.
    if (servers)
        connections_ << connect(servers, &ServerController::nodesChanged, this,
                                [this] { updateRoles({SpeedLineRole}); });
    updateRoles({});
    emit inputsChanged();
}

void NodeRowModel::setApp(AppController* app) {
    // The app is held only by source_, so its getter is the comparison and no field is kept here.
    if (source_.app() == app) return;
    disconnect(appConnection_);
    source_.setApp(app);
    if (app)
        appConnection_ = connect(app, &AppController::customTranslationsChanged, this,
                                 [this] { updateRoles({TitleRole}); });
    emit inputsChanged();
}

void NodeRowModel::setProgress(OptimizationProgress* progress) {
    if (progress_ == progress) return;
    disconnect(progressConnection_);
    progress_ = progress;
    if (progress)
        progressConnection_ = connect(progress, &OptimizationProgress::optimizeRecordsChanged, this,
                                      [this] { updateRoles({SpeedLineRole}); });
    // Only the speed line reads optimizer records, so only that role is refreshed.
    updateRoles({SpeedLineRole});
    emit inputsChanged();
}

void NodeRowModel::setTranslations(Translations* translations) {
    if (translations_ == translations) return;
    disconnect(translationsConnection_);
    translations_ = translations;
    if (translations)
        translationsConnection_ = connect(translations, &Translations::revisionChanged, this, [this] {
            updateRoles({TitleRole, ChipTextRole, SpeedLineRole});
        });
    updateRoles({});
    emit inputsChanged();
}

void NodeRowModel::setGroup(const QString& group) {
    // The group is stored only in source_; this proxy keeps no copy.
    if (source_.group() == group) return;
    source_.setGroup(group);
    emit inputsChanged();
}

void NodeRowModel::updateRoles(const QList<int>& roles) {
    const int rows = rowCount();
    if (rows == 0) return;
    emit dataChanged(index(0, 0), index(rows - 1, 0), roles);
}

void NodeRowModel::onSourceChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
    QList<int> mine;
    // The branches run from widest to narrowest: a name change touches every derived role, a ping
    // change touches all but the title, and a host or port change touches only the speed line. An
    // empty source role list takes the first branch.
    if (touches(roles, {GroupNodeModel::NameRole}))
        mine << TitleRole << ChipShownRole << ChipColorRole << ChipTextRole << ChipIconRole << SpeedLineRole;
    else if (touches(roles, {GroupNodeModel::PingRole}))
        mine << ChipShownRole << ChipColorRole << ChipTextRole << ChipIconRole << SpeedLineRole;
    else if (touches(roles, {GroupNodeModel::HostRole, GroupNodeModel::PortRole}))
        mine << SpeedLineRole;
    if (!mine.isEmpty()) emit dataChanged(mapFromSource(from), mapFromSource(to), mine);
}

QVariant NodeRowModel::data(const QModelIndex& index, int role) const {
    if (role < TitleRole) return QIdentityProxyModel::data(index, role);
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const QModelIndex at = mapToSource(index);
    const QString name = source_.data(at, GroupNodeModel::NameRole).toString();
    const auto ping = intValue(source_.data(at, GroupNodeModel::PingRole));
    switch (role) {
    case TitleRole:
        return translations_ ? translations_->serverText(std::optional<QString>(name)) : name;
    case ChipShownRole:
        // The chip is rebuilt from ping for each of its four roles; a missing ping is passed on as
        // nullopt.
        return latencyChip(ping).shown;
    case ChipColorRole:
        return latencyChip(ping).color;
    case ChipTextRole:
        return latencyChip(ping).text;
    case ChipIconRole:
        return latencyChip(ping).signalIcon;
    case SpeedLineRole: {
        // The node is looked up by its name; a name that is missing from nodes() leaves server
        // empty.
        std::optional<ServerInfo> server;
        if (servers_) {
            const auto it = servers_->nodes().constFind(name);
            if (it != servers_->nodes().constEnd()) server = *it;
        }
        // Records are keyed by the group code as a std::string; without a record for it, the rules
        // get an empty object and show no speed line.
        Json record = Json::object();
        if (progress_) {
            const std::string k = source_.group().toStdString();
            if (progress_->optimizeRecords().contains(k)) record = progress_->optimizeRecords()[k];
        }
        return nodeSpeedLine(
            name, server, ping.has_value(), record,
            {word("optimized_node"), word("node_speed"), word("basic_speed"), word("last_update")});
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeRowModel::roleNames() const {
    QHash<int, QByteArray> names = source_.roleNames();
    names.insert({{TitleRole, "title"},
                  {ChipShownRole, "chipShown"},
                  {ChipColorRole, "chipColor"},
                  {ChipTextRole, "chipText"},
                  {ChipIconRole, "chipIcon"},
                  {SpeedLineRole, "speedLine"}});
    return names;
}

} // namespace kivo
