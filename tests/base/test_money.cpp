// The money texts of every page, from the cents the records carry: exact digits up to the largest
// and smallest 64-bit amounts, never an exponent, never a rounded last digit.

#include "base/Money.h"

#include <QTest>
#include <limits>

using namespace kivo;

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void amounts_data() {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("shortest");
        QTest::addColumn<QString>("twoDecimals");
        QTest::newRow("0") << qint64(0) << "0.0"
                           << "0.00";
        QTest::newRow("1") << qint64(1) << "0.01"
                           << "0.01";
        QTest::newRow("10") << qint64(10) << "0.1"
                            << "0.10";
        QTest::newRow("100") << qint64(100) << "1.0"
                             << "1.00";
        QTest::newRow("1234") << qint64(1234) << "12.34"
                              << "12.34";
        QTest::newRow("1990") << qint64(1990) << "19.9"
                              << "19.90";
        // Where a shortest real number turns to exponent form.
        QTest::newRow("10,000,000") << qint64(10'000'000) << "100000.0"
                                    << "100000.00";
        QTest::newRow("100,000,000,000") << qint64(100'000'000'000) << "1000000000.0"
                                         << "1000000000.00";
        QTest::newRow("1e21") << qint64(1'000'000'000'000'000'000) << "10000000000000000.0"
                              << "10000000000000000.00";
        // Beyond 2^53 a double would round the last digits.
        QTest::newRow("2^53 + 1") << qint64(9'007'199'254'740'993) << "90071992547409.93"
                                  << "90071992547409.93";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "92233720368547758.07"
                                 << "92233720368547758.07";
        QTest::newRow("-150") << qint64(-150) << "-1.5"
                              << "-1.50";
        QTest::newRow("-5") << qint64(-5) << "-0.05"
                            << "-0.05";
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-92233720368547758.08"
                                  << "-92233720368547758.08";
    }
    void amounts() {
        QFETCH(qint64, cents);
        QFETCH(QString, shortest);
        QFETCH(QString, twoDecimals);
        QCOMPARE(shortMoneyAmount(cents), shortest);
        QCOMPARE(twoDecimalMoneyAmount(cents), twoDecimals);
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "test_money.moc"
