#pragma once

// Finds a backend address that answers from this network: the built-in address list first (its IP
// addresses with the configured gateway base, then its host names), then the backup list of the
// mirrors. The winner becomes ApiEndpoint; every failure leaves the address in use.

#include "base/Json.h"
#include "data/ApiAddressList.h"
#include "data/ApiClient.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kivo {

// Sets ApiEndpoint on success; never fails to its caller.
QCoro::Task<> discoverApiAddress(ApiClient& client);

// The deciphered backup list from the first mirror of `settings` that delivers one, or the empty text.
// Uses a plain HTTP client of its own (5 s to connect, 5 s between pieces of the answer), not the
// request pipeline.
QCoro::Task<QString> fetchBackupApiList(InstallSettings settings);

// Probes every entry (objects with api_address, api_key, api_key_secret) at once; the first live
// answer in time sets ApiEndpoint and gives true; false when none is alive. Slower probes are left to
// finish and ignored. An entry whose address or keys are not texts fails the race without a probe.
QCoro::Task<bool> raceApiCandidates(Json entries, ApiClient& client);

// GET of the configured base + "/api/v1/hello" through the pipeline, addressed and signed for the
// candidate; alive when `data` is true. Any failure is "not alive".
QCoro::Task<bool> probeApiHello(QString address, QString keyId, QString keySecret, ApiClient& client);

// Makes a time-out of a wrapped gateway request start a background discovery on `client`. The
// start-up installs it on the program's client, once; nothing else does.
void installApiRediscovery(ApiClient& client);

} // namespace kivo
