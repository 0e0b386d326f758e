/*
 * Wraps OpenSSL for the dev backend's cipher, hash and text-encoding helpers. Digests and HMACs
 * share two private helpers that take an EVP algorithm and return raw bytes, which callers then
 * turn into text with toHex or base64Encode. The AES text pair joins ecb with Base64. Encryption
 * encodes the ciphertext URL-safe with padding. Decryption decodes either alphabet, checks block
 * alignment and then deciphers. The percent and URI helpers work byte by byte and share no state.
 */
#include "DevCrypto.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace devbackend {
namespace {
// Both tables are indexed by a 6-bit value from 0 to 63 and differ only in their last two
// characters.
const char* kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Returns the raw digest bytes, with the length set by EVP_Digest: 16 for MD5, 32 for SHA-256.
// EVP_MAX_MD_SIZE is the bound for every algorithm.
std::string digest(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

// Returns the raw HMAC bytes under key: 20 for SHA-1, 32 for SHA-256. The key length is narrowed
// to int because the HMAC call takes an int.
std::string mac(const EVP_MD* md, const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

// AES-192 in ECB mode, with the cipher context's default PKCS7 padding. The key must be exactly 24
// bytes. Any other length, a context failure or a padding failure on decrypt yields nullopt. ECB
// takes no IV, so null is passed.
std::optional<std::string> ecb(const std::string& in, const std::string& key, bool encrypt) {
    if (key.size() != 24) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_192_ecb(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Encryption adds at most one 16-byte block of padding, so in.size() + 32 covers the output of
    // both Update and Final. For example, 20 plain bytes become 32 cipher bytes.
    std::string out(in.size() + 32, '\0');
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size())) != 1)
        return std::nullopt;
    total = len;
    // Final writes after the bytes Update already produced. On encrypt it writes the padding
    // block; on decrypt it checks and strips the padding, so a wrong key usually fails here.
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1) return std::nullopt;
    out.resize(total + len);
    return out;
}

// -1 marks a character that is not a hex digit, so percentDecode leaves that '%' sequence as it
// is.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// Packs each 3 bytes into a 24-bit value and emits four 6-bit indices. For example, "Man" is
// 0x4D616E, which gives indices 19, 22, 5 and 46, so the output is "TWFu".
std::string base64Encode(const std::string& bytes, bool urlSafe) {
    const char* table = urlSafe ? kUrl : kStd;
    std::string out;
    size_t i = 0;
    // The test i + 2 < size stops before an incomplete group, which leaves 0, 1 or 2 bytes for the
    // tail.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and two pads; two leftover bytes give three
    // characters and one pad. Either way the output length is a multiple of four.
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strips every trailing '=', accepts characters of both alphabets, and shifts 6 bits at a time
// into a buffer, emitting a byte whenever 8 or more bits are pending.
std::optional<std::string> base64Decode(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '=')
        t.pop_back();
    // A remainder of 1 character holds only 6 bits, too few for a byte, so it is refused.
    // Remainders of 2 and 3 yield 1 and 2 bytes, and their leftover low bits are dropped.
    if (t.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : t) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        if (v < 0) return std::nullopt;
        // The buffer keeps shifting left. Only its low bits are ever read, since (buffer >> bits)
        // & 0xFF takes the byte just completed.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// An ECB failure, such as a key that is not 24 bytes, returns an empty string rather than an
// error.
std::string aesEncryptText(const std::string& plain, const std::string& key) {
    auto c = ecb(plain, key, true);
    return c ? base64Encode(*c, true) : std::string();
}

std::optional<std::string> aesDecryptText(const std::string& cipherText, const std::string& key) {
    auto raw = base64Decode(cipherText);
    // The decoded bytes must be a non-empty multiple of the 16-byte block. For example, 44
    // characters ending in one '=' decode to 32 bytes, which passes.
    if (!raw || raw->empty() || raw->size() % 16 != 0) return std::nullopt;
    return ecb(*raw, key, false);
}

std::string md5(const std::string& data) {
    return digest(EVP_md5(), data);
}
std::string sha256(const std::string& data) {
    return digest(EVP_sha256(), data);
}
std::string hmacSha1(const std::string& key, const std::string& data) {
    return mac(EVP_sha1(), key, data);
}
std::string hmacSha256(const std::string& key, const std::string& data) {
    return mac(EVP_sha256(), key, data);
}

// Writes two lower-case hex digits per byte, high nibble first. The unsigned char loop variable
// keeps bytes above 0x7F from indexing with a negative value.
std::string toHex(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Strings of different lengths return false at once. Equal-length strings are compared with
// CRYPTO_memcmp, whose running time does not depend on where the bytes differ.
bool equalConstantTime(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Turns %XY into one byte when both characters are hex digits; any other '%' is copied literally.
// A '+' is not turned into a space.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Every byte outside the unreserved set, including each byte of a non-ASCII character, becomes %XY
// with upper-case hex. For example, a space gives %20, and '/' gives %2F unless keepSlash is set.
std::string uriEncode(const std::string& text, bool keepSlash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace devbackend
