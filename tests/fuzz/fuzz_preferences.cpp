// libFuzzer target for the preference file's loader: arbitrary bytes as the file must never crash or
// hang the load. A file that loads is written back holding every value it held, of the same kind,
// and comes back with the same values once read again; a file that does not is moved aside whole,
// never overwritten. The one difference the writer intends: the keys stand in sorted order.

#include "data/PreferenceStore.h"
#include "platform/DataProtection.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

using namespace kivo;

namespace kivo {
// A stand-in protection: a marker in front of the plain bytes. Enough to reach both the sealed and the
// refused paths of protected keys without a key file.
class MarkerProtection : public DataProtection {
public:
    std::optional<QByteArray> protect(const QByteArray& plain) override { return "kivo:" + plain; }
    std::optional<QByteArray> unprotect(const QByteArray& sealed) override {
        if (!sealed.startsWith("kivo:")) return std::nullopt;
        return sealed.mid(5);
    }
};
std::unique_ptr<DataProtection> DataProtection::createDefault() {
    return std::make_unique<MarkerProtection>();
}
} // namespace kivo

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

// Whole numbers as sign and magnitude: -0 reads as an integer and comes back as 0, the same number.
std::pair<bool, std::uint64_t> wholeNumber(const Json& v) {
    if (v.is_number_unsigned()) return {false, v.get<std::uint64_t>()};
    const std::int64_t i = v.get<std::int64_t>();
    return {i < 0, i < 0 ? std::uint64_t(0) - std::uint64_t(i) : std::uint64_t(i)};
}

// The same value: the same kind (a real is no integer), the same text, number or bits, and for maps
// the members in the same order.
bool same(const Json& a, const Json& b) {
    if (a.is_number_integer() && b.is_number_integer()) return wholeNumber(a) == wholeNumber(b);
    if (a.type() != b.type()) return false;
    if (a.is_number_float()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !same(i.value(), j.value())) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

Json readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) broken("the written file cannot be read");
    const QByteArray bytes = f.readAll();
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

QTemporaryDir* folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // A corrupt file is the common case here; its log line would drown the fuzzer's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("kivo.*=false"));
    folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = folder->filePath(QStringLiteral("preferences.json"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) broken("cannot write the file");
        f.write(bytes);
    }

    PreferenceStore first(path);
    if (!QCoro::waitFor(first.load())) broken("a readable file failed to load");
    if (!first.lastQuarantinePath().isEmpty()) {
        QFile kept(first.lastQuarantinePath());
        if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != bytes)
            broken("the file kept aside is not the file");
        kept.remove();
        if (QFile::exists(path)) broken("a corrupt file stayed in place");
        return 0;
    }

    if (!first.flushNow()) broken("a loaded store cannot be written");
    // Every value of the file is in the written file, as it was; nothing else is.
    const Json input = bytes.trimmed().isEmpty()
                           ? Json::object()
                           : Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!input.is_object()) broken("a file that is no JSON object was loaded");
    const Json output = readJson(path);
    if (!output.is_object()) broken("the written file is no JSON object");
    if (output.size() != input.size()) broken("the written file holds another number of values");
    for (auto it = input.begin(); it != input.end(); ++it) {
        const auto there = output.find(it.key());
        if (there == output.end()) broken("a value of the file is lost:", it.key());
        if (!same(it.value(), *there)) broken("a value of the file changes when written:", it.key());
    }

    PreferenceStore second(path);
    if (!QCoro::waitFor(second.load()) || !second.lastQuarantinePath().isEmpty())
        broken("the written file does not load");
    QStringList a = first.keys(), b = second.keys();
    a.sort();
    b.sort();
    if (a != b) broken("the keys change when written and read again");
    for (const QString& key : a)
        if (first.value(key) != second.value(key)) broken("a value changes when written and read again");
    QFile::remove(path);
    return 0;
}
