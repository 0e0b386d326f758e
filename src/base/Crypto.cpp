/*
 * Wraps OpenSSL's AES in ECB mode and Qt's hashing behind helpers that return none instead of
 * throwing. runEcb picks the AES variant from the key length and makes one init, update and final
 * pass; the two block functions feed it, and aesEncrypt and aesDecrypt add Base64 and UTF-8 on
 * top. Deciphering runs strict Base64, then block decryption, then strict UTF-8, and any failing
 * step makes the whole result none.
 */
#include "base/Crypto.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace kivo {
namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The key length alone chooses the cipher: 16, 24 or 32 bytes select AES-128, -192 or -256. Any
// other length is none rather than a padded or cut key.
std::optional<QByteArray> runEcb(const QByteArray& in, const QByteArray& key, bool encrypt) {
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
    case 16: cipher = EVP_aes_128_ecb(); break;
    case 24: cipher = EVP_aes_192_ecb(); break;
    case 32: cipher = EVP_aes_256_ecb(); break;
    default: return std::nullopt;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    // Padding is left at OpenSSL's default (on), so encryption adds a padding block and decryption
    // checks and strips it.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, nullptr, encrypt ? 1 : 0) != 1) return std::nullopt;
    // Padding can add up to one block beyond the input, so the buffer gets 16 spare bytes. For
    // example, 20 bytes in become 32 out, and the buffer is trimmed to the real total afterwards.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(in.constData()),
                         static_cast<int>(in.size())) != 1)
        return std::nullopt;
    total = len;
    // Final writes the last padded block when encrypting and verifies the padding when decrypting;
    // with a wrong key the failure usually shows up here.
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1) return std::nullopt;
    total += len;
    out.resize(total);
    return out;
}
} // namespace

std::optional<QByteArray> aesEcbEncrypt(const QByteArray& plain, const QByteArray& key) {
    return runEcb(plain, key, true);
}

std::optional<QByteArray> aesEcbDecrypt(const QByteArray& cipher, const QByteArray& key) {
    // Cipher text is made of whole 16-byte blocks, so empty input or a partial block is refused
    // before OpenSSL sees it.
    if (cipher.isEmpty() || cipher.size() % 16 != 0) return std::nullopt;
    return runEcb(cipher, key, false);
}

std::optional<QByteArray> decodeBase64Strict(const QByteArray& text) {
    QByteArray trimmed = text.trimmed();
    // Either '-' or '_' selects the URL-safe alphabet. Text mixing them with '+' or '/' fits
    // neither alphabet and is rejected.
    const bool urlSafe = trimmed.contains('-') || trimmed.contains('_');
    if (urlSafe && (trimmed.contains('+') || trimmed.contains('/'))) return std::nullopt;
    auto options = (urlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding) |
                   QByteArray::AbortOnBase64DecodingErrors;
    // Padding is optional on input; add it so the strict decoder accepts both forms.
    if (trimmed.size() % 4 == 1) return std::nullopt;
    while (trimmed.size() % 4 != 0) trimmed.append('=');
    // Padding was added above to reach a multiple of four: a 6-character input gets two '=' and
    // becomes 8. A remainder of 1 was refused, because one leftover character cannot encode a
    // byte.
    auto result = QByteArray::fromBase64Encoding(trimmed, options);
    if (!result) return std::nullopt;
    return *result;
}

QString aesEncrypt(const QString& plain, const QString& key) {
    auto cipher = aesEcbEncrypt(plain.toUtf8(), key.toUtf8());
    // A key of unsupported length gives an empty string, not an error.
    if (!cipher) return {};
    return QString::fromLatin1(cipher->toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<QString> aesDecrypt(const QString& cipherText, const QString& key) {
    // Base64 is plain ASCII, so toLatin1 keeps it intact; any other character becomes a byte that
    // the strict decoder rejects.
    auto raw = decodeBase64Strict(cipherText.toLatin1());
    if (!raw) return std::nullopt;
    auto plain = aesEcbDecrypt(*raw, key.toUtf8());
    if (!plain) return std::nullopt;
    return decodeUtf8Strict(*plain);
}

QByteArray hmacSha1(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha1);
}
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}
QByteArray sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }
QByteArray md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes) {
    // A leading BOM is a character of the text, not a marker to drop: deciphering must give back
    // exactly what was enciphered.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // The decoder is stateless and tracks errors, so malformed bytes set hasError instead of
    // passing through as replacement characters.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    // If the random source fails, the result is empty rather than a partly filled buffer, so
    // callers must check its size.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) return {};
    return out;
}

} // namespace kivo
