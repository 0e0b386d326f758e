#pragma once

#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "engine/NodeModels.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/Translations.h"

#include <QIdentityProxyModel>
#include <QPointer>
#include <QUrl>

namespace kivo {

// The node group list as the nodes tab's panels show it: the group model of the node service with
// the display roles of the panel header and of its optimization button, decided by the rules of
// NodesViewRules.h. A change of a source role, of the optimizer's progress, of the selection or of
// the language updates only the roles that follow from it; the page's rebuild updates them all.
class GroupPanelModel : public QIdentityProxyModel {
    Q_OBJECT
    Q_PROPERTY(kivo::ServerController* servers READ servers WRITE setServers NOTIFY inputsChanged)
    Q_PROPERTY(kivo::AppController* app READ app WRITE setApp NOTIFY inputsChanged)
    Q_PROPERTY(kivo::NodesPageController* page READ page WRITE setPage NOTIFY inputsChanged)
    Q_PROPERTY(kivo::OptimizationProgress* progress READ progress WRITE setProgress NOTIFY inputsChanged)
    Q_PROPERTY(kivo::Translations* translations READ translations WRITE setTranslations NOTIFY inputsChanged)
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)
public:
    enum Role {
        TitleRole = NodeGroupModel::SelectedRole + 100,
        FlagSourceRole,
        GroupColorRole,
        AverageTextRole,
        ProgressTextRole,
        BadgeRole,
        SelectedNameRole,
        GroupOptimizingRole,
        OptimizationStatusRole,
        OptimizationCountdownRole,
        CancelHintRole
    };

    explicit GroupPanelModel(QObject* parent = nullptr);

    ServerController* servers() const { return servers_; }
    void setServers(ServerController* servers);
    AppController* app() const { return app_; }
    void setApp(AppController* app);
    NodesPageController* page() const { return page_; }
    void setPage(NodesPageController* page);
    OptimizationProgress* progress() const { return progress_; }
    void setProgress(OptimizationProgress* progress);
    Translations* translations() const { return translations_; }
    void setTranslations(Translations* translations);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return rowCount(); }

    // The flag image of a group from the installed flag set; empty when the set lacks it.
    Q_INVOKABLE static QUrl flagUrl(const QString& groupKey);

signals:
    void inputsChanged();
    void countChanged();

private:
    void updateRoles(const QList<int>& roles);
    void onSourceChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles);
    QString serverText(const std::optional<QString>& text) const;

    NodeGroupModel source_;
    QPointer<ServerController> servers_;
    QPointer<AppController> app_;
    QPointer<NodesPageController> page_;
    QPointer<OptimizationProgress> progress_;
    QPointer<Translations> translations_;
    QList<QMetaObject::Connection> connections_;
    QMetaObject::Connection pageConnection_;
    QList<QMetaObject::Connection> progressConnections_;
    QMetaObject::Connection translationsConnection_;
};

// The node rows of one group (`group`, a region code): the node service's group model with the
// row's title, latency chip and speed line (from the optimizer's stored records).
class NodeRowModel : public QIdentityProxyModel {
    Q_OBJECT
    Q_PROPERTY(kivo::ServerController* servers READ servers WRITE setServers NOTIFY inputsChanged)
    Q_PROPERTY(kivo::AppController* app READ app WRITE setApp NOTIFY inputsChanged)
    Q_PROPERTY(kivo::OptimizationProgress* progress READ progress WRITE setProgress NOTIFY inputsChanged)
    Q_PROPERTY(kivo::Translations* translations READ translations WRITE setTranslations NOTIFY inputsChanged)
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY inputsChanged)
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)
public:
    enum Role {
        TitleRole = GroupNodeModel::SelectedRole + 100,
        ChipShownRole,
        ChipColorRole,
        ChipTextRole,
        ChipIconRole,
        SpeedLineRole
    };

    explicit NodeRowModel(QObject* parent = nullptr);

    ServerController* servers() const { return servers_; }
    void setServers(ServerController* servers);
    AppController* app() const { return source_.app(); }
    void setApp(AppController* app);
    OptimizationProgress* progress() const { return progress_; }
    void setProgress(OptimizationProgress* progress);
    Translations* translations() const { return translations_; }
    void setTranslations(Translations* translations);
    QString group() const { return source_.group(); }
    void setGroup(const QString& group);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return rowCount(); }

signals:
    void inputsChanged();
    void countChanged();

private:
    void updateRoles(const QList<int>& roles);
    void onSourceChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles);

    GroupNodeModel source_;
    QPointer<ServerController> servers_;
    QPointer<OptimizationProgress> progress_;
    QPointer<Translations> translations_;
    QList<QMetaObject::Connection> connections_;
    QMetaObject::Connection appConnection_;
    QMetaObject::Connection progressConnection_;
    QMetaObject::Connection translationsConnection_;
};

} // namespace kivo
