// A core built without isTunEnable: the client opens it and uses every other export; only the
// first call of the missing one fails.

#include "engine/CoreLibrary.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace kivo;

class CoreMissingExportTest : public QObject {
    Q_OBJECT
private slots:
    // Runs first, while no library is open in this process.
    void aLibraryThatIsNotThereIsAnError() {
        QTemporaryDir empty;
        qputenv("KIVOVPN_CORE_DIR", empty.path().toUtf8());
        QVERIFY_THROWS_EXCEPTION(CoreLibraryError, CoreLibrary::open());
        QVERIFY(!CoreLibrary::instance());
    }

    void missingExportFailsOnlyAtItsFirstCall() {
        qputenv("KIVOVPN_CORE_DIR",
                QDir(test::buildDir()).filePath(QStringLiteral("tests/engine/missing-export")).toUtf8());
        test::TestDataDir data;
        auto& core = CoreLibrary::open();
        QVERIFY(core.fileName().contains(QStringLiteral("missing-export")));
        core.initNativeApiBridge(nullptr);
        QCOMPARE(core.setHomeDir(data.path()), 0);
        QVERIFY(!core.getConfigs().isEmpty());
        QCOMPARE(core.isChangeConfigComplete(), 1);
        QVERIFY(!core.isResolved("isTunEnable"));
        QVERIFY_THROWS_EXCEPTION(CoreLibraryError, core.isTunEnable());
        // Still usable afterwards.
        QVERIFY(!core.getProxies().isEmpty());
    }
};

QTEST_GUILESS_MAIN(CoreMissingExportTest)
#include "test_core_missing_export.moc"
