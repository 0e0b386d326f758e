// The demo entry: the client as main starts it, through its composition root, opening one page.
//   kivovpn-demo [--open PAGE] [--picture FILE]
// PAGE (or KIVO_DEMO_OPEN) is one of demoPages() ("/plans", "/profile", ...; default "/", the
// splash). Beside its build it needs no environment: the settings, the core and the assets are the
// client's own defaults (beside the executable), the fake Windows commands of the build come first
// on PATH, and the data folder is "demo-entry" beside the executable unless KIVOVPN_DATA_DIR names
// one. The signed-in pages need the dev backend of the settings running with its demo data.
#include "app/ClientRoot.h"
#include "app/DemoOpening.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

QString option(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], name) == 0) return QString::fromLocal8Bit(argv[i + 1]);
    return {};
}

void usage(const QString& page) {
    std::fprintf(stderr, "kivovpn-demo: no page \"%s\"; one of:", qPrintable(page));
    for (const kivo::DemoPage& p : kivo::demoPages())
        std::fprintf(stderr, " %s", qPrintable(p.name));
    std::fprintf(stderr, "\n");
}

} // namespace

int main(int argc, char** argv) {
    QString name = option(argc, argv, "--open");
    if (name.isEmpty()) name = qEnvironmentVariable("KIVO_DEMO_OPEN", QStringLiteral("/"));
    const std::optional<kivo::DemoPage> page = kivo::demoPage(name);
    if (!page) {
        usage(name);
        return 2;
    }
    const QString here = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    if (!qEnvironmentVariableIsSet("KIVOVPN_DATA_DIR"))
        qputenv("KIVOVPN_DATA_DIR", QDir(here).filePath(QStringLiteral("demo-entry")).toLocal8Bit());
    const QString fakes = QDir(here).filePath(QStringLiteral("fakewin/bin"));
    if (QFileInfo(fakes).isDir() && !qEnvironmentVariable("PATH").startsWith(fakes))
        qputenv("PATH", (fakes + QDir::listSeparator() + qEnvironmentVariable("PATH")).toLocal8Bit());

    kivo::ClientRoot root;
    kivo::DemoOpening demo(root, *page, option(argc, argv, "--picture"));
    return kivo::runClient(argc, argv, demo);
}
