#pragma once

#include <QCoro/QCoroTask>

namespace kivo {

// The local ports the core listens on: the wanted ones and the alternates tried when they are busy.
namespace ports {
inline constexpr int kDefaultHttp = 7889;
inline constexpr int kDefaultSocks = 7891;
inline constexpr int kDefaultMixed = 7890;
inline constexpr int kHttpBase = 10000;
inline constexpr int kSocksBase = 10100;
inline constexpr int kMixedBase = 10200;
inline constexpr int kAlternates = 5;
inline constexpr int kController = 30027;
} // namespace ports

// Busy when the output of `netstat -aon` contains ":" and the port number anywhere (a plain
// substring test: 78890 also marks 7889 busy, and foreign addresses count too). When netstat
// cannot be run the port counts as free.
QCoro::Task<bool> isPortFree(int port);

// The wanted port, else the first free one of base .. base + 4, tested in that order; the wanted
// port itself when all six are busy.
QCoro::Task<int> pickFreePort(int wanted, int base);

} // namespace kivo
