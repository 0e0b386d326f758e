#pragma once

// The dev backend's own cipher and hash helpers over OpenSSL, independent of the client's code, so a
// fault on one side cannot hide behind the same fault on the other.

#include <optional>
#include <string>

namespace devbackend {

std::string base64Encode(const std::string& bytes, bool urlSafe);
// Standard or URL-safe alphabet, padding optional; anything else is none.
std::optional<std::string> base64Decode(const std::string& text);

// AES-192-ECB with PKCS7 under the key's bytes; encipherment gives URL-safe Base64 with padding.
std::string aesEncryptText(const std::string& plain, const std::string& key);
std::optional<std::string> aesDecryptText(const std::string& cipherText, const std::string& key);

std::string md5(const std::string& data);
std::string sha256(const std::string& data);
std::string hmacSha1(const std::string& key, const std::string& data);
std::string hmacSha256(const std::string& key, const std::string& data);
std::string toHex(const std::string& bytes);

bool equalConstantTime(const std::string& a, const std::string& b);

std::string percentDecode(const std::string& text);
// RFC 3986 unreserved characters stay; `keepSlash` also keeps "/".
std::string uriEncode(const std::string& text, bool keepSlash);

} // namespace devbackend
