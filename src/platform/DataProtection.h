#pragma once

#include "platform/Facility.h"

#include <QByteArray>

#include <optional>

namespace kivo {

// Protection of stored secrets for the current user. Windows: DPAPI (CryptProtectData). Elsewhere:
// AES-256-GCM under a random per-user key kept in a file of mode 0600 in the app-data folder.
class DataProtection : public Facility<DataProtection> {
public:
    virtual std::optional<QByteArray> protect(const QByteArray& plain) = 0;
    // None when the data was tampered with, or protected by another user or key.
    virtual std::optional<QByteArray> unprotect(const QByteArray& protectedData) = 0;
    // After a failed protect: puts a damaged key right, so that protecting works again; true when it
    // did. What the old key protected stays unreadable. DPAPI keeps no key of ours: nothing to do.
    virtual bool repair() { return false; }

    static std::unique_ptr<DataProtection> createDefault();
};

// The portable stand-in, public so tests can point it at a key file of their own.
std::unique_ptr<DataProtection> makeFileKeyDataProtection(const QString& keyFilePath);

} // namespace kivo
