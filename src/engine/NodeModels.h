#pragma once

#include "data/AppController.h"
#include "data/RecordControllers.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>

namespace kivo {

// The node groups as a list: one row per group in map order. A regrouping that changes the keys
// resets the model; a reorder or a sort inside groups updates the rows it touched; latencies,
// the tested group and the selection update their roles only.
class NodeGroupModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(kivo::ServerController* servers READ servers WRITE setServers NOTIFY serversChanged)
    Q_PROPERTY(kivo::AppController* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NodeCountRole,
        NodesRole,
        AveragePingRole,
        TestingRole,
        SelectedRole
    };

    explicit NodeGroupModel(QObject* parent = nullptr);

    ServerController* servers() const { return servers_; }
    void setServers(ServerController* servers);
    AppController* app() const { return app_; }
    void setApp(AppController* app);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return rowCount(); }

signals:
    void serversChanged();
    void appChanged();
    void countChanged();

private:
    void republish();
    void updateRole(int role);

    QPointer<ServerController> servers_;
    QPointer<AppController> app_;
    NodeGroupMap shown_;
    QList<QMetaObject::Connection> connections_;
    QList<QMetaObject::Connection> appConnections_;
};

// The nodes of one group (`group`, a region code) in their current order. A regrouping, sort or
// reorder that changes the group's list resets the model; one node's new latency updates its row.
class GroupNodeModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(kivo::ServerController* servers READ servers WRITE setServers NOTIFY serversChanged)
    Q_PROPERTY(kivo::AppController* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, PingRole, HostRole, PortRole, SelectedRole };

    explicit GroupNodeModel(QObject* parent = nullptr);

    ServerController* servers() const { return servers_; }
    void setServers(ServerController* servers);
    AppController* app() const { return app_; }
    void setApp(AppController* app);
    QString group() const { return group_; }
    void setGroup(const QString& group);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return rowCount(); }

signals:
    void serversChanged();
    void appChanged();
    void groupChanged();
    void countChanged();

private:
    QStringList currentList() const;
    int groupIndex() const;
    void republish();
    void updateRole(int role);

    QPointer<ServerController> servers_;
    QPointer<AppController> app_;
    QString group_;
    QStringList shown_;
    QList<QMetaObject::Connection> connections_;
    QList<QMetaObject::Connection> appConnections_;
};

} // namespace kivo
