/*
 * Encrypts and decrypts per-user secrets. On Windows the default implementation comes from the
 * win32 adapter; elsewhere FileKeyProtection seals data with AES-256-GCM under a 32-byte key that
 * it reads from a key file, or writes there on first use. protect and unprotect both fetch the key
 * through loadOrCreateKey, which caches it in key_ once it has the right length, so a good key
 * file is read once. repair is for use after a failed protect: it moves a wrong-sized key file
 * aside and makes a fresh key, after which values sealed under the old key no longer open.
 */
#include "platform/DataProtection.h"

#include "base/AppPaths.h"
#include "base/Crypto.h"
#include "base/Logging.h"
#include "platform/Win32Facilities.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <openssl/evp.h>

namespace kivo {
namespace {

// Layout of a protected value: 12-byte nonce, cipher text, 16-byte tag.
class FileKeyProtection final : public DataProtection {
public:
    explicit FileKeyProtection(QString keyFile)
        : keyFile_(std::move(keyFile)) {}

    // The result is nonce + cipher + tag. GCM's cipher text is as long as the plain text, so a
    // 5-byte plain gives 12 + 5 + 16 = 33 bytes.
    std::optional<QByteArray> protect(const QByteArray& plain) override {
        const QByteArray key = loadOrCreateKey();
        if (key.size() != 32) return std::nullopt;
        // A new random nonce is drawn for every call; when fewer than 12 bytes come back, nothing
        // is protected.
        const QByteArray nonce = randomBytes(12);
        if (nonce.size() != 12) return std::nullopt;
        QByteArray cipher(plain.size(), Qt::Uninitialized);
        QByteArray tag(16, Qt::Uninitialized);
        auto* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        // The && chain stops at the first step that fails. The context is freed below on every
        // path, and any failure turns the whole call into nullopt.
        bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(nonce)) == 1 &&
                  EVP_EncryptUpdate(ctx, u(cipher), &len, u(plain), int(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx, u(cipher) + len, &len) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) return std::nullopt;
        return nonce + cipher + tag;
    }

    std::optional<QByteArray> unprotect(const QByteArray& data) override {
        // 28 is the 12-byte nonce plus the 16-byte tag. Exactly 28 bytes therefore decrypts to an
        // empty plain text.
        if (data.size() < 28) return std::nullopt;
        const QByteArray key = loadOrCreateKey();
        if (key.size() != 32) return std::nullopt;
        const QByteArray nonce = data.left(12);
        // The tag is not const because EVP_CIPHER_CTX_ctrl takes a non-const pointer.
        QByteArray tag = data.right(16);
        const QByteArray cipher = data.mid(12, data.size() - 28);
        QByteArray plain(cipher.size(), Qt::Uninitialized);
        auto* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(nonce)) == 1 &&
                  EVP_DecryptUpdate(ctx, u(plain), &len, u(cipher), int(cipher.size())) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx, u(plain) + len, &len) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) return std::nullopt;
        return plain;
    }

    // A key file of the wrong size can never protect again: it goes aside (kept for support, never
    // overwritten) and a fresh key takes its place. A good or unreadable key file is left alone.
    bool repair() override {
        // A cached key of the right size means the file was good, so there is nothing to repair.
        if (key_.size() == 32) return false;
        QFile file(keyFile_);
        // A missing or unreadable file is left as it is; a missing one is created later by
        // loadOrCreateKey.
        if (!file.open(QIODevice::ReadOnly)) return false;
        if (file.size() == 32) return false;
        file.close();
        // The UTC timestamp, down to milliseconds, keeps successive aside copies from taking the
        // same name.
        const QString aside = keyFile_ + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
        // Renaming keeps the damaged file. Deleting is tried only when the rename fails, and if
        // both fail the bad key stays in place.
        if (!QFile::rename(keyFile_, aside) && !QFile::remove(keyFile_)) {
            logError(lcData()) << "损坏的密钥文件无法移走:" << keyFile_;
            return false;
        }
        logError(lcData()) << "损坏的密钥文件已移至:" << aside << "，已生成新密钥";
        // Clearing the cache sends loadOrCreateKey to its create branch, because the file is now
        // gone.
        key_.clear();
        return loadOrCreateKey().size() == 32;
    }

private:
    // OpenSSL takes unsigned char pointers; these helpers cast the QByteArray's storage.
    static unsigned char* u(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }
    static const unsigned char* u(const QByteArray& b) {
        return reinterpret_cast<const unsigned char*>(b.constData());
    }

    // Returns the cached key, the file's contents whatever their size, or a freshly written key,
    // and returns empty when creating one fails. A wrong-sized file is cached and returned as it
    // is, so callers check for 32 bytes themselves.
    QByteArray loadOrCreateKey() {
        if (key_.size() == 32) return key_;
        QFile file(keyFile_);
        if (file.open(QIODevice::ReadOnly)) {
            key_ = file.readAll();
            if (key_.size() != 32) logError(lcData()) << "密钥文件损坏:" << keyFile_;
            return key_;
        }
        QDir().mkpath(QFileInfo(keyFile_).absolutePath());
        // QSaveFile writes to a temporary and renames it on commit, so a half-written key never
        // appears under keyFile_.
        QSaveFile out(keyFile_);
        const QByteArray fresh = randomBytes(32);
        if (fresh.size() != 32 || !out.open(QIODevice::WriteOnly)) return {};
        // Owner-only permissions are set on the temporary before the key is written, and again on
        // the final path after commit.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(fresh);
        if (!out.commit()) return {};
        QFile::setPermissions(keyFile_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        key_ = fresh;
        return key_;
    }

    QString keyFile_;
    QByteArray key_;
};
} // namespace

// No key file is touched until the first protect or unprotect call.
std::unique_ptr<DataProtection> makeFileKeyDataProtection(const QString& keyFilePath) {
    return std::make_unique<FileKeyProtection>(keyFilePath);
}

// Facility::get calls this on first use when nothing has been installed.
std::unique_ptr<DataProtection> DataProtection::createDefault() {
#ifdef Q_OS_WIN
    return win32adapter::makeDataProtection();
#else
    return makeFileKeyDataProtection(QDir(appDataDir()).filePath(QStringLiteral("kivovpn.key")));
#endif
}

} // namespace kivo
