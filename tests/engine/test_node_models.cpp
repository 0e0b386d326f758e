// The node lists QML shows: republished on a regrouping, a sort and a reorder; a latency, the tested
// group and the selection update only their own role.
#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "engine/NodeModels.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

using namespace kivo;

namespace {

QList<int> rolesOf(const QSignalSpy& spy, int i) {
    return spy.at(i).at(2).value<QList<int>>();
}

} // namespace

class TestNodeModels : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerController> servers_;
    std::unique_ptr<AppController> app_;

private slots:
    void init() {
        servers_ = std::make_unique<ServerController>();
        app_ = std::make_unique<AppController>();
        servers_->setGroups({{"HK", {"香港 01", "香港 02"}}, {"JP", {"日本 01"}}});
    }
    void cleanup() {
        app_.reset();
        servers_.reset();
    }

    void groupModel() {
        NodeGroupModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServers(servers_.get());
        model.setApp(app_.get());
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0), NodeGroupModel::KeyRole).toString(), QStringLiteral("HK"));
        QCOMPARE(model.data(model.index(0), NodeGroupModel::NodeCountRole).toInt(), 2);
        QVERIFY(model.data(model.index(1), NodeGroupModel::AveragePingRole).isNull());
        QVERIFY(model.data(model.index(0), NodeGroupModel::SelectedRole).toBool());

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A reorder inside a group: only that row, only its node roles.
        servers_->setGroups({{"HK", {"香港 02", "香港 01"}}, {"JP", {"日本 01"}}});
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(rolesOf(changed, 0), (QList<int>{NodeGroupModel::NodeCountRole, NodeGroupModel::NodesRole}));

        changed.clear();
        servers_->setGroupPing("JP", 45);
        QCOMPARE(rolesOf(changed, 0), QList<int>{NodeGroupModel::AveragePingRole});
        QCOMPARE(model.data(model.index(1), NodeGroupModel::AveragePingRole).toInt(), 45);
        servers_->setTestingGroup("JP");
        QCOMPARE(rolesOf(changed, 1), QList<int>{NodeGroupModel::TestingRole});
        QVERIFY(model.data(model.index(1), NodeGroupModel::TestingRole).toBool());
        app_->setSelectedGroupIndex(1);
        QCOMPARE(rolesOf(changed, 2), QList<int>{NodeGroupModel::SelectedRole});

        // A regrouping with other keys publishes the list anew.
        servers_->setGroups({{"US", {"美国 01"}}});
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        servers_->setGroups({});
        QCOMPARE(model.rowCount(), 0);
    }

    void nodeModel() {
        GroupNodeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServers(servers_.get());
        model.setApp(app_.get());
        model.setGroup("HK");
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(1), GroupNodeModel::NameRole).toString(), QStringLiteral("香港 02"));
        QVERIFY(model.data(model.index(0), GroupNodeModel::SelectedRole).toBool());

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // One latency: its row and its role only; a node of another group changes nothing here.
        servers_->setNodePing("香港 02", 120);
        servers_->setNodePing("日本 01", 30);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(rolesOf(changed, 0), QList<int>{GroupNodeModel::PingRole});
        QCOMPARE(model.data(model.index(1), GroupNodeModel::PingRole).toInt(), 120);
        QVERIFY(model.data(model.index(0), GroupNodeModel::PingRole).isNull());

        // A sort or a reorder of the group republishes it; one of another group does not.
        servers_->setGroups({{"HK", {"香港 02", "香港 01"}}, {"JP", {"日本 01"}}});
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.data(model.index(0), GroupNodeModel::NameRole).toString(), QStringLiteral("香港 02"));
        servers_->setGroups({{"HK", {"香港 02", "香港 01"}}, {"JP", {"日本 02", "日本 01"}}});
        QCOMPARE(reset.size(), 1);

        changed.clear();
        app_->setSelectedNodeIndex(1);
        QCOMPARE(rolesOf(changed, 0), QList<int>{GroupNodeModel::SelectedRole});
        QVERIFY(model.data(model.index(1), GroupNodeModel::SelectedRole).toBool());
        // The group moves to another index: the selection follows the index, not the name.
        servers_->setGroups({{"JP", {"日本 02", "日本 01"}}, {"HK", {"香港 02", "香港 01"}}});
        QVERIFY(!model.data(model.index(1), GroupNodeModel::SelectedRole).toBool());

        // The group goes away: an empty list.
        servers_->setGroups({{"JP", {"日本 01"}}});
        QCOMPARE(model.rowCount(), 0);
        servers_.reset();
        QCOMPARE(model.rowCount(), 0);
    }

    // Pages create them in QML and hand them the controllers.
    void createdInQml() {
        QQmlEngine engine;
        // Where the engine's module lives inside the binary (the shell's prepareQmlEngine, a layer up).
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("testServers"), servers_.get());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport KivoVPN.Engine\nItem {\n"
                          "  property alias groups: g\n  property alias nodes: n\n"
                          "  NodeGroupModel { id: g; servers: testServers }\n"
                          "  GroupNodeModel { id: n; servers: testServers; group: \"HK\" }\n"
                          "  property int groupCount: g.count\n  property int nodeCount: n.count\n}\n",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("groupCount").toInt(), 2);
        QCOMPARE(root->property("nodeCount").toInt(), 2);
        servers_->setGroups({{"HK", {"香港 01"}}});
        QCOMPARE(root->property("groupCount").toInt(), 1);
        QCOMPARE(root->property("nodeCount").toInt(), 1);
    }
};

QTEST_MAIN(TestNodeModels)
#include "test_node_models.moc"
