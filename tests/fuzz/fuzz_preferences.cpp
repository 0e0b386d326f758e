// libFuzzer target for the preference file's loader: arbitrary bytes as the file must never crash or
// hang the load. A file that loads comes back with the same values once written and read again; a
// file that does not is moved aside whole, never overwritten.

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

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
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
