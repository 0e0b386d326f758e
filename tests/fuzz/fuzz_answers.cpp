// libFuzzer target for what the backend and the mirrors send: an answer body is JSON or text, a text
// is deciphered (AES under the payload key) and read as JSON; an address list is deciphered and its
// `apis` split into IP addresses and host names. Arbitrary bytes must never crash or hang any step,
// and every plain text must come back unchanged through encipherment and decipherment.

#include "base/Crypto.h"
#include "base/Json.h"
#include "data/ApiAddressList.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kivo;

namespace {

const QString kKey = QStringLiteral("0123456789abcdef01234567");

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// What the client does with a deciphered text: JSON, and for a list, its split.
void readPlain(const QString& plain) {
    const Json j = Json::parse(plain.toStdString(), nullptr, false);
    (void)j;
    if (const auto list = splitAddressList(plain)) {
        for (const Json& e : list->ips)
            if (!isIpApiAddress(QString::fromStdString(e["api_address"].get<std::string>())))
                broken("a host name was sorted among the IP addresses");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The answer as it arrives: a JSON text of the cipher, or the bare cipher text.
    const Json body = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    const QString cipher = !body.is_discarded() && body.is_string()
                               ? QString::fromStdString(body.get<std::string>())
                               : QString::fromLatin1(bytes.trimmed());
    if (const auto plain = aesDecrypt(cipher, kKey)) readPlain(*plain);

    // The bytes as a deciphered text: what a mirror or the backend enciphered.
    if (const auto text = decodeUtf8Strict(bytes)) {
        readPlain(*text);
        const auto back = aesDecrypt(aesEncrypt(*text, kKey), kKey);
        if (!back || *back != *text) broken("a text does not come back through encipherment");
    }

    if (const auto raw = decodeBase64Strict(bytes)) {
        const auto again = decodeBase64Strict(raw->toBase64(QByteArray::Base64UrlEncoding));
        if (!again || *again != *raw) broken("Base64 does not read back");
        (void)aesEcbDecrypt(*raw, kKey.toUtf8());
    }
    return 0;
}
