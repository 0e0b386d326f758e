/*
 * Two list models present a ServerController's node groups, and the nodes of one group, to a view,
 * with AppController supplying the selection. Each setter swaps its connection list, connects to
 * the new controller's change signals and republishes. republish compares fresh data with the
 * cached shown_ copy and either resets the model or emits dataChanged for only the rows that
 * differ. Latency, testing and selection changes just refresh one role across all rows. data reads
 * pings, hosts, ports and the selection live from the controllers, so only names and group
 * contents are cached.
 */
#include "engine/NodeModels.h"

namespace kivo {
namespace {

// A name with no latency yet gives a null QVariant rather than 0, so a view can tell an untested
// node from a measured one.
QVariant pingValue(const QHash<QString, int>& pings, const QString& name) {
    const auto it = pings.constFind(name);
    return it == pings.constEnd() ? QVariant::fromValue(nullptr) : QVariant(*it);
}

// The list is emptied after disconnecting, so it only ever holds the connections to the current
// controller.
void disconnectAll(QList<QMetaObject::Connection>& connections) {
    for (const auto& c : connections)
        QObject::disconnect(c);
    connections.clear();
}

} // namespace

// ---- NodeGroupModel ----

NodeGroupModel::NodeGroupModel(QObject* parent)
    : QAbstractListModel(parent) {}

void NodeGroupModel::setServers(ServerController* servers) {
    if (servers_ == servers) return;
    disconnectAll(connections_);
    servers_ = servers;
    if (servers) {
        // Republishing on destroyed lets the rows follow the controller when it goes away, because
        // servers_ is a QPointer.
        connections_ << connect(servers, &ServerController::groupsChanged, this, &NodeGroupModel::republish)
                     << connect(servers, &ServerController::groupPingsChanged, this,
                                [this] { updateRole(AveragePingRole); })
                     << connect(servers, &ServerController::testingGroupChanged, this,
                                [this] { updateRole(TestingRole); })
                     << connect(servers, &QObject::destroyed, this, &NodeGroupModel::republish);
    }
    // This also runs when servers is null, so clearing the controller empties the model.
    republish();
    emit serversChanged();
}

void NodeGroupModel::setApp(AppController* app) {
    if (app_ == app) return;
    disconnectAll(appConnections_);
    app_ = app;
    if (app)
        appConnections_ << connect(app, &AppController::selectedGroupIndexChanged, this,
                                   [this] { updateRole(SelectedRole); });
    // Every row's selected flag depends on the app, so a new or null app (all false) refreshes
    // that role on all rows.
    updateRole(SelectedRole);
    emit appChanged();
}

void NodeGroupModel::republish() {
    const NodeGroupMap next = servers_ ? servers_->groups() : NodeGroupMap{};
    // Keys are compared in order, so the same keys in a new order count as a change. For example,
    // shown [JP, US] and next [US, JP] reset the model. Next [JP, US] with only JP's list
    // reordered emits a single dataChanged for row 0.
    bool sameKeys = next.size() == shown_.size();
    for (std::size_t i = 0; sameKeys && i < next.size(); ++i)
        sameKeys = next[i].first == shown_[i].first;
    if (!sameKeys) {
        beginResetModel();
        shown_ = next;
        endResetModel();
        emit countChanged();
        return;
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (next[i].second == shown_[i].second) continue;
        shown_[i].second = next[i].second;
        const QModelIndex row = index(int(i));
        emit dataChanged(row, row, {NodeCountRole, NodesRole});
    }
}

void NodeGroupModel::updateRole(int role) {
    // With no rows, index(-1) would be invalid, so nothing is emitted.
    if (shown_.empty()) return;
    emit dataChanged(index(0), index(int(shown_.size()) - 1), {role});
}

int NodeGroupModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant NodeGroupModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(shown_.size())) return {};
    const auto& [key, nodes] = shown_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case KeyRole:
        return key;
    case NodeCountRole:
        return int(nodes.size());
    case NodesRole:
        return nodes;
    case AveragePingRole:
        return servers_ ? pingValue(servers_->groupPings(), key) : QVariant::fromValue(nullptr);
    case TestingRole:
        return servers_ && servers_->testingGroup() == key;
    case SelectedRole:
        // The selection is compared by row position, not by key, so it follows whichever group
        // sits at that index.
        return app_ && app_->selectedGroupIndex() == index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeGroupModel::roleNames() const {
    return {{KeyRole, "key"},         {NodeCountRole, "nodeCount"},
            {NodesRole, "nodes"},     {AveragePingRole, "averagePing"},
            {TestingRole, "testing"}, {SelectedRole, "selected"}};
}

// ---- GroupNodeModel ----

GroupNodeModel::GroupNodeModel(QObject* parent)
    : QAbstractListModel(parent) {}

void GroupNodeModel::setServers(ServerController* servers) {
    if (servers_ == servers) return;
    disconnectAll(connections_);
    servers_ = servers;
    if (servers) {
        connections_ << connect(servers, &ServerController::groupsChanged, this, &GroupNodeModel::republish)
                     << connect(servers, &ServerController::nodesChanged, this,
                                [this] {
                                    // Only the host and port roles depend on node details; the
                                    // names and the order are unchanged.
                                    updateRole(HostRole);
                                    updateRole(PortRole);
                                })
                     << connect(servers, &ServerController::nodePingsChanged, this,
                                [this] { updateRole(PingRole); })
                     << connect(servers, &ServerController::nodePingChanged, this,
                                [this](const QString& name) {
                                    // A node outside this group gives -1 and is ignored, so
                                    // another group's ping never touches these rows.
                                    const int row = int(shown_.indexOf(name));
                                    if (row >= 0) emit dataChanged(index(row), index(row), {PingRole});
                                })
                     << connect(servers, &QObject::destroyed, this, &GroupNodeModel::republish);
    }
    republish();
    emit serversChanged();
}

void GroupNodeModel::setApp(AppController* app) {
    if (app_ == app) return;
    disconnectAll(appConnections_);
    app_ = app;
    if (app) {
        appConnections_ << connect(app, &AppController::selectedGroupIndexChanged, this,
                                   [this] { updateRole(SelectedRole); })
                        << connect(app, &AppController::selectedNodeIndexChanged, this,
                                   [this] { updateRole(SelectedRole); });
    }
    updateRole(SelectedRole);
    emit appChanged();
}

void GroupNodeModel::setGroup(const QString& group) {
    if (group_ == group) return;
    group_ = group;
    republish();
    // A new group changes both the rows and which row can match the app's selected node.
    updateRole(SelectedRole);
    emit groupChanged();
}

QStringList GroupNodeModel::currentList() const {
    return servers_ ? servers_->nodesOf(group_) : QStringList();
}

int GroupNodeModel::groupIndex() const {
    // This gives -1 when there is no controller or group_ is not among its keys. data compares the
    // result with the app's selected group index.
    return servers_ ? int(servers_->groupKeys().indexOf(group_)) : -1;
}

void GroupNodeModel::republish() {
    const QStringList next = currentList();
    // Any difference resets the model, even a plain reorder, unlike NodeGroupModel's per-row
    // updates.
    if (next != shown_) {
        beginResetModel();
        shown_ = next;
        endResetModel();
        emit countChanged();
    }
    // A regrouping can move the group to another index.
    updateRole(SelectedRole);
}

void GroupNodeModel::updateRole(int role) {
    if (shown_.isEmpty()) return;
    emit dataChanged(index(0), index(int(shown_.size()) - 1), {role});
}

int GroupNodeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant GroupNodeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_.size()) return {};
    const QString& name = shown_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return name;
    case PingRole:
        return servers_ ? pingValue(servers_->nodePings(), name) : QVariant::fromValue(nullptr);
    case HostRole:
        return servers_ ? servers_->nodes().value(name).host : QString();
    case PortRole:
        return servers_ ? int(servers_->nodes().value(name).port) : 0;
    case SelectedRole:
        // A row is selected only when the app's selected group is this group's current position
        // and the app's selected node is this row.
        return app_ && app_->selectedGroupIndex() == groupIndex() && app_->selectedNodeIndex() == index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupNodeModel::roleNames() const {
    return {{NameRole, "name"},
            {PingRole, "ping"},
            {HostRole, "host"},
            {PortRole, "port"},
            {SelectedRole, "selected"}};
}

} // namespace kivo
