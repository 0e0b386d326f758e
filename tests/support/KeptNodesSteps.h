#pragma once

#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"

#include <QPointer>

namespace kivo::test {

// The refresh steps of a test whose runs fetch no profile and refresh no page: the node records and
// groups the server controller holds are handed back as they are. A test that has pages to refresh
// overrides the two page refreshes.
class KeptNodesSteps : public RefreshSteps {
public:
    explicit KeptNodesSteps(ServerController* servers = nullptr)
        : servers_(servers) {}
    void setServers(ServerController* servers) { servers_ = servers; }

    QCoro::Task<bool> updateProfile(QString) override { co_return false; }
    QHash<QString, ServerInfo> saveServerEntityMap() override {
        return servers_ ? servers_->nodes() : QHash<QString, ServerInfo>();
    }
    QCoro::Task<NodeGroupMap> loadNodeGroups() override {
        co_return servers_ ? servers_->groups() : NodeGroupMap{};
    }
    QCoro::Task<> refreshPlansPage(bool) override { co_return; }
    QCoro::Task<> refreshNoticesPage(bool) override { co_return; }

private:
    QPointer<ServerController> servers_;
};

} // namespace kivo::test
