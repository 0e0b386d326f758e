#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kivo {

// AES in ECB mode with PKCS7 padding under the UTF-8 bytes of a 24-character key (AES-192).
// Encipherment gives URL-safe Base64 with padding; decipherment takes both Base64 alphabets and
// fails (none) on bad Base64, a wrong key (bad padding) or text that is not UTF-8.
QString aesEncrypt(const QString& plain, const QString& key);
std::optional<QString> aesDecrypt(const QString& cipherText, const QString& key);

// Raw block forms, used by the above and by the tools that encipher the shipped files.
std::optional<QByteArray> aesEcbEncrypt(const QByteArray& plain, const QByteArray& key);
std::optional<QByteArray> aesEcbDecrypt(const QByteArray& cipher, const QByteArray& key);

// Strict Base64: standard or URL-safe alphabet, padding optional, anything else is an error.
std::optional<QByteArray> decodeBase64Strict(const QByteArray& text);

QByteArray hmacSha1(const QByteArray& key, const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
QByteArray sha256(const QByteArray& data);
QByteArray md5(const QByteArray& data);

// Strict UTF-8 decoding: malformed input is none rather than replacement characters; a leading BOM
// is kept as U+FEFF.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

QByteArray randomBytes(int count);

} // namespace kivo
