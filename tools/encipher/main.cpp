// kivo_encipher: enciphers the files the client ships with under the installation's address-list key.
//   kivo_encipher lang <settings.json> <plain language file> <out>
//   kivo_encipher settings <settings.json> <out>
//   kivo_encipher decipher <settings.json> <enciphered file>      (prints the plain text; checks)
#include "base/Crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

using Json = nlohmann::ordered_json;

namespace {
int fail(const std::string& message) {
    std::fprintf(stderr, "kivo_encipher: %s\n", message.c_str());
    return 1;
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// Parent folders are created first. QSaveFile replaces the target only on commit, so a failed
// write leaves any earlier output in place.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(data);
    return file.commit();
}

std::optional<Json> readJson(const QString& path, std::string& error) {
    auto bytes = readFile(path);
    if (!bytes) {
        error = "cannot read " + path.toStdString();
        return std::nullopt;
    }
    // Parses without exceptions: a syntax error gives a discarded value, which is reported as
    // invalid JSON.
    Json j = Json::parse(bytes->toStdString(), nullptr, false);
    if (j.is_discarded()) {
        error = path.toStdString() + " is not valid JSON";
        return std::nullopt;
    }
    return j;
}

// The key is never printed: a failure names only what is wrong with it.
std::optional<QString> addressListKey(const Json& settings, std::string& error) {
    // A missing secrets object is read as empty, so the key is then reported as missing.
    const auto secrets = settings.value("secrets", Json::object());
    const auto it = secrets.find("addressListKey");
    if (it == secrets.end() || !it->is_string()) {
        error = "secrets.addressListKey is missing";
        return std::nullopt;
    }
    QString key = QString::fromStdString(it->get<std::string>());
    // The length is counted in UTF-8 bytes, not characters. Twenty-four ASCII characters pass,
    // while text with multi-byte characters passes with fewer characters.
    if (key.toUtf8().size() != 24) {
        error = "secrets.addressListKey must be 24 bytes";
        return std::nullopt;
    }
    return key;
}

int encipherLanguage(const QString& settingsPath, const QString& inPath, const QString& outPath) {
    std::string error;
    auto settings = readJson(settingsPath, error);
    if (!settings) return fail(error);
    auto key = addressListKey(*settings, error);
    if (!key) return fail(error);
    auto plain = readJson(inPath, error);
    if (!plain) return fail(error);
    // Every value must be non-empty text. The first key that breaks this ends the run, and the
    // message names it.
    if (!plain->is_object()) return fail(inPath.toStdString() + " must hold one JSON object");
    for (const auto& [k, v] : plain->items()) {
        if (!v.is_string() || v.get<std::string>().empty())
            return fail(inPath.toStdString() + ": the text of \"" + k + "\" must be a non-empty string");
    }
    // The whole object is serialised again in compact form, in its original key order because Json
    // is ordered_json, and enciphered as one text. An empty result means the encipherment failed.
    const QString cipher = kivo::aesEncrypt(QString::fromStdString(plain->dump()), *key);
    if (cipher.isEmpty()) return fail("encipherment failed");
    // The cipher text is written as Latin-1 with a trailing newline, which decipher trims before
    // deciphering.
    if (!writeFile(outPath, cipher.toLatin1() + '\n')) return fail("cannot write " + outPath.toStdString());
    return 0;
}

int writeSettings(const QString& settingsPath, const QString& outPath) {
    std::string error;
    auto settings = readJson(settingsPath, error);
    if (!settings) return fail(error);
    if (!settings->is_object()) return fail(settingsPath.toStdString() + " must hold one JSON object");
    // operator[] inserts null for a missing key, and null then fails the object check below.
    auto& secrets = (*settings)["secrets"];
    if (!secrets.is_object()) return fail("secrets must be an object");
    auto plainIt = secrets.find("addressListPlain");
    if (plainIt != secrets.end()) {
        // The list is copied because its entry is erased from secrets before the cipher text takes
        // its place.
        const Json list = *plainIt;
        if (!list.is_object() || !list.contains("apis") || !list["apis"].is_array())
            return fail("secrets.addressListPlain must be an object with an \"apis\" array");
        for (const auto& entry : list["apis"]) {
            if (!entry.is_object() || !entry.contains("api_address") || !entry["api_address"].is_string())
                return fail("every entry of secrets.addressListPlain.apis needs an \"api_address\" text");
        }
        // The key is needed only when a plain list is present. A settings file without one is
        // passed through with only its formatting changed.
        auto key = addressListKey(*settings, error);
        if (!key) return fail(error);
        const QString cipher = kivo::aesEncrypt(QString::fromStdString(list.dump()), *key);
        if (cipher.isEmpty()) return fail("encipherment failed");
        // The plain list is removed and its cipher text stored under addressList, so the output
        // holds only the enciphered form.
        secrets.erase("addressListPlain");
        secrets["addressList"] = cipher.toStdString();
    }
    // Written with two-space indentation and a final newline, in the original key order.
    if (!writeFile(outPath, QByteArray::fromStdString(settings->dump(2)) + '\n'))
        return fail("cannot write " + outPath.toStdString());
    return 0;
}

int decipher(const QString& settingsPath, const QString& inPath) {
    std::string error;
    auto settings = readJson(settingsPath, error);
    if (!settings) return fail(error);
    auto key = addressListKey(*settings, error);
    if (!key) return fail(error);
    auto bytes = readFile(inPath);
    if (!bytes) return fail("cannot read " + inPath.toStdString());
    // Surrounding whitespace, such as the newline the lang mode appends, is trimmed first. A
    // nullopt result means the data does not decipher under this key.
    auto plain = kivo::aesDecrypt(QString::fromLatin1(bytes->trimmed()), *key);
    if (!plain) return fail(inPath.toStdString() + " does not decipher under this key");
    std::printf("%s\n", plain->toUtf8().constData());
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    // Each mode needs its exact argument count. Anything else prints the usage line and exits 1.
    const std::string mode = argc > 1 ? argv[1] : "";
    auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    if (mode == "lang" && argc == 5) return encipherLanguage(arg(2), arg(3), arg(4));
    if (mode == "settings" && argc == 4) return writeSettings(arg(2), arg(3));
    if (mode == "decipher" && argc == 4) return decipher(arg(2), arg(3));
    return fail("usage: kivo_encipher lang <settings> <in> <out> | settings <settings> <out> | "
                "decipher <settings> <file>");
}
