#pragma once

// The 500 nodes in 50 groups that the memory and tab benchmarks give the client: the dev backend's
// data is the demo data with a server list of 500 nodes on addresses of the lab's node side
// (listening on 443, 5 to 300 ms away, every 25th refusing), and the user's own subscription
// profile (the dev backend's subscribe.profile_text) names the same nodes in 50 country groups of 10.
#include <QString>

namespace kivo::bench {

struct NodeWorld {
    static constexpr int kNodes = 500;
    static constexpr int kGroups = 50;

    // Sets the lab's delays and listeners up and writes the dev backend's data into `folder`; the
    // data file's path.
    static QString make(const QString& folder);
    // How many nodes the client's stored latency map holds (the preference file, when it is plain);
    // -1 when it cannot be read.
    static int storedLatencies(const QString& dataFolder);
};

} // namespace kivo::bench
