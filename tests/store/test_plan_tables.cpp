// The store's tables and texts, without a backend: the period index table, the money texts, the
// reset methods, the features of a plan, the coupon rule, the checkout answer's shapes, the payment
// QR code (decoded again with zbar) and the support chat's address.
#include "base/ShellServices.h"
#include "data/InstallSettings.h"
#include "data/Orders.h"
#include "shell/kit/SupportChat.h"
#include "store/PaymentQr.h"
#include "store/PlanTables.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using namespace kivo;

namespace {
// Installed as the translator for the whole case: "money_unit" becomes "¥" and every other key
// comes back unchanged, which is why the reset labels below are compared against bare keys such as
// "1st_monthly".
class MoneyUnit final : public Translator {
public:
    QString translate(const QString& key) const override {
        return key == QLatin1String("money_unit") ? QStringLiteral("¥") : key;
    }
};

// Builds a plan through PlanInfo::fromMap from the smallest set of fields it reads, then adds each
// listed price in cents under its own key, so a plan offers only the periods named; plan(7,
// {{"month_price", 1000}}) has a month price and nothing else.
PlanInfo plan(qint64 id, std::initializer_list<std::pair<const char*, qint64>> prices) {
    Json map = {{"id", id},
                {"group_id", 1},
                {"transfer_enable", 100},
                {"name", "P"},
                {"show", 1},
                {"sort", 1},
                {"renew", 1},
                {"created_at", 1700000000},
                {"updated_at", 1700000000}};
    // A key given twice is assigned twice, so the later cents replace the earlier ones.
    for (const auto& [key, cents] : prices)
        map[key] = cents;
    return PlanInfo::fromMap(map);
}

// The 250 fixes the number in the expected traffic texts ("250GB/month"); the method is set after
// fromMap so that an empty optional reaches trafficText as it stands.
PlanInfo withMethod(std::optional<qint64> method) {
    PlanInfo p = plan(1, {});
    p.transfer_enable = 250;
    p.reset_traffic_method = method;
    return p;
}

// Renders the QR item as the sheet draws it, with a quiet zone, and asks zbar what it reads.
QString decodeWithZbar(const PaymentQrCode& item, const QString& dir) {
    // The code is drawn into the middle 400 pixels of a 480-pixel white square, which leaves a
    // 40-pixel quiet zone on every side for zbar to find its edges.
    QImage image(480, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintQrMatrix(painter, item.matrix(), QRectF(40, 40, 400, 400), Qt::black);
    painter.end();
    const QString path = dir + QStringLiteral("/qr.png");
    // A failed save, and below a zbarimg that does not finish within 20 s, return marker texts
    // that never match an expected payload, so the comparison fails with a readable value and the
    // test does not hang.
    if (!image.save(path)) return QStringLiteral("(not saved)");
    QProcess zbar;
    // --raw prints the payload without its symbology prefix and --quiet drops the summary line;
    // trimmed() then removes the trailing newline.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    if (!zbar.waitForFinished(20000)) return QStringLiteral("(zbar hung)");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}
} // namespace

class TestPlanTables : public QObject {
    Q_OBJECT
    MoneyUnit translator;

private slots:
    // Installed once before the first slot and removed after the last, so every money text in the
    // case carries the "¥" unit.
    void initTestCase() { installTranslator(&translator); }
    void cleanupTestCase() { uninstallTranslator(&translator); }

    void periodIndexTable() {
        // P1 {7: month, year}, P2 {9: month, reset}: every radio of the page has its own index.
        const auto table = buildPeriodIndexTable({plan(7, {{"month_price", 1000}, {"year_price", 10000}}),
                                                  plan(9, {{"month_price", 1500}, {"reset_price", 500}})});
        // Indexes run on across cards rather than restarting: plan 7 takes 0 and 1, and plan 9
        // continues at 2 and 3. A radio index therefore names one card and one period.
        QCOMPARE(table.value(7).value(QStringLiteral("month")), 0);
        QCOMPARE(table.value(7).value(QStringLiteral("year")), 1);
        QCOMPARE(table.value(9).value(QStringLiteral("month")), 2);
        QCOMPARE(table.value(9).value(QStringLiteral("resetPrice")), 3);
        QCOMPARE(table.value(7).size(), 2);
        // The table stores camel-case period names such as "resetPrice", while periodKeyAt answers
        // with the plan field name: index 3 under plan 9 becomes "reset_price".
        QCOMPARE(periodKeyAt(table, 9, 3), std::optional<QString>(QStringLiteral("reset_price")));
        QCOMPARE(periodKeyAt(table, 7, 1), std::optional<QString>(QStringLiteral("year_price")));
        // An index of another card, or none chosen, is not this card's period.
        QCOMPARE(periodKeyAt(table, 7, 2), std::nullopt);
        QCOMPARE(periodKeyAt(table, 7, -1), std::nullopt);
        QCOMPARE(periodKeyAt(table, 8, 0), std::nullopt);
    }

    void periodIndexTableEdges() {
        // Every period in the table's order; a plan without prices has none and takes no index.
        const auto all = buildPeriodIndexTable({plan(1, {{"onetime_price", 1},
                                                         {"month_price", 1},
                                                         {"three_year_price", 1},
                                                         {"quarter_price", 1},
                                                         {"reset_price", 1},
                                                         {"half_year_price", 1},
                                                         {"two_year_price", 1},
                                                         {"year_price", 1}}),
                                                plan(2, {}), plan(3, {{"month_price", 5}})});
        // The expected order is fixed and independent of the order the prices were added: onetime
        // was listed first yet takes index 6.
        const QStringList order = {"month",   "quarter",   "halfYear", "year",
                                   "twoYear", "threeYear", "onetime",  "resetPrice"};
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(all.value(1).value(order[i]), i);
        // The plan without prices has an empty map, and plan 3 continues at 8, right after plan
        // 1's eight indexes, so the empty plan consumed no index.
        QVERIFY(all.value(2).isEmpty());
        QCOMPARE(all.value(3).value(QStringLiteral("month")), 8);
        // A plan id listed twice shares one map; the later indexes replace the earlier ones.
        const auto twice = buildPeriodIndexTable(
            {plan(4, {{"month_price", 1}, {"year_price", 1}}), plan(4, {{"month_price", 2}})});
        // The first plan 4 takes month 0 and year 1 and the second takes month 2; month is
        // overwritten with 2 while year keeps the first card's 1.
        QCOMPARE(twice.value(4).value(QStringLiteral("month")), 2);
        QCOMPARE(twice.value(4).value(QStringLiteral("year")), 1);
    }

    // The plan form keeps at least one decimal (1990 → "19.9") and the order form always keeps two
    // ("19.90"). The extreme rows keep every digit of qint64 max and min (…807 cents → "…58.07"),
    // which a conversion through double could not.
    void moneyTexts_data() {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("order");
        QTest::newRow("1990") << qint64(1990) << "¥19.9"
                              << "¥19.90";
        QTest::newRow("2000") << qint64(2000) << "¥20.0"
                              << "¥20.00";
        QTest::newRow("1999") << qint64(1999) << "¥19.99"
                              << "¥19.99";
        QTest::newRow("1") << qint64(1) << "¥0.01"
                           << "¥0.01";
        QTest::newRow("0") << qint64(0) << "¥0.0"
                           << "¥0.00";
        QTest::newRow("10") << qint64(10) << "¥0.1"
                            << "¥0.10";
        QTest::newRow("large") << qint64(123456789) << "¥1234567.89"
                               << "¥1234567.89";
        QTest::newRow("negative") << qint64(-150) << "¥-1.5"
                                  << "¥-1.50";
        QTest::newRow("10,000,000") << qint64(10'000'000) << "¥100000.0"
                                    << "¥100000.00";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "¥92233720368547758.07"
                                 << "¥92233720368547758.07";
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "¥-92233720368547758.08"
                                  << "¥-92233720368547758.08";
    }
    void moneyTexts() {
        QFETCH(qint64, cents);
        QFETCH(QString, plan);
        QFETCH(QString, order);
        QCOMPARE(shortMoneyText(cents), plan);
        QCOMPARE(orderMoneyText(cents), order);
        // An absent amount reads as zero in the order form.
        QCOMPARE(orderMoneyText(std::nullopt), QStringLiteral("¥0.00"));
    }

    // Methods 0 to 4 each have a label key and a traffic period. An absent method still has a
    // label ("null_method") but no traffic text, and an unknown method such as 7 gives "--" for
    // both.
    void resetMethods_data() {
        QTest::addColumn<std::optional<qint64>>("method");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("traffic");
        QTest::newRow("0") << std::optional<qint64>(0) << "1st_monthly"
                           << "250GB/month";
        QTest::newRow("1") << std::optional<qint64>(1) << "monthly_reset"
                           << "250GB/month";
        QTest::newRow("2") << std::optional<qint64>(2) << "no_reset"
                           << "250GB/no_expire";
        QTest::newRow("3") << std::optional<qint64>(3) << "1st_yearly"
                           << "250GB/year";
        QTest::newRow("4") << std::optional<qint64>(4) << "annual_reset"
                           << "250GB/year";
        QTest::newRow("absent") << std::optional<qint64>() << "null_method"
                                << "--";
        QTest::newRow("7") << std::optional<qint64>(7) << "--"
                           << "--";
    }
    void resetMethods() {
        QFETCH(std::optional<qint64>, method);
        QFETCH(QString, label);
        QFETCH(QString, traffic);
        QCOMPARE(resetCycleText(method), label);
        QCOMPARE(trafficText(withMethod(method)), traffic);
    }

    // Only list items that are objects with a text "feature" are kept, and support counts only
    // when it is a real boolean true, so "yes" reads as D-. hasPlanDetails follows whether the
    // content text is non-empty, even when it is not JSON or is not a list.
    void features_data() {
        QTest::addColumn<std::optional<QString>>("content");
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("details");
        QTest::newRow("two") << std::optional<QString>(
                                    R"([{"feature":"A","support":true},{"feature":"B","support":false}])")
                             << "A+,B-" << true;
        QTest::newRow("absent") << std::optional<QString>() << "" << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << "" << false;
        QTest::newRow("not json") << std::optional<QString>("features!") << "" << true;
        QTest::newRow("object") << std::optional<QString>(R"({"feature":"A"})") << "" << true;
        QTest::newRow("odd items")
            << std::optional<QString>(
                   R"([1,{"support":true},{"feature":"C"},{"feature":"D","support":"yes"}])")
            << "C-,D-" << true;
    }
    void features() {
        QFETCH(std::optional<QString>, content);
        QFETCH(QString, read);
        QFETCH(bool, details);
        QStringList got;
        for (const PlanFeature& f : planFeatures(content))
            got << f.feature + (f.support ? "+" : "-");
        // Each kept feature is written as its name plus "+" or "-", joined by commas, so an empty
        // list compares equal to "".
        QCOMPARE(got.join(u','), read);
        PlanInfo p = plan(1, {});
        p.content = content;
        QCOMPARE(hasPlanDetails(p), details);
    }

    // An empty code is accepted. Otherwise only ASCII letters and digits pass; blanks, dashes, CJK
    // characters and full-width forms are all refused with the same message key.
    void couponRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("letters and digits") << "AB12" << true;
        QTest::newRow("blank inside") << "ab 12" << false;
        QTest::newRow("blank around") << " AB12 " << false;
        QTest::newRow("dash") << "AB-12" << false;
        QTest::newRow("not ascii") << "优惠12" << false;
        QTest::newRow("full-width digits") << "ＡＢ１２" << false;
    }
    void couponRule() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto error = validateCouponCode(text);
        QCOMPARE(!error.has_value(), valid);
        if (error) QCOMPARE(*error, QStringLiteral("please_enter_valid_coupon"));
    }

    // type counts only as a JSON integer and data only as a string. The top-level pair is used
    // first and the one nested under "data" otherwise; a text "1" leaves the type empty but still
    // keeps the data, and a number in data gives an empty string.
    void checkoutAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("type"); // -1: none
        QTest::addColumn<QString>("data");
        QTest::newRow("top level") << R"({"type":1,"data":"https://pay/x"})" << 1 << "https://pay/x";
        QTest::newRow("inside data") << R"({"data":{"type":0,"data":"weixin://x"}})" << 0 << "weixin://x";
        QTest::newRow("top level wins") << R"({"type":0,"data":"qr","extra":{"type":1}})" << 0 << "qr";
        QTest::newRow("type as text") << R"({"type":"1","data":"https://pay/x"})" << -1 << "https://pay/x";
        QTest::newRow("data not text") << R"({"type":1,"data":5})" << 1 << "";
        QTest::newRow("empty") << "{}" << -1 << "";
        QTest::newRow("not a map") << "[1]" << -1 << "";
    }
    void checkoutAnswers() {
        QFETCH(QString, answer);
        QFETCH(int, type);
        QFETCH(QString, data);
        const CheckoutAnswer read = readCheckoutAnswer(Json::parse(answer.toStdString()));
        // The missing type is compared as -1, matching the table's marker for none.
        QCOMPARE(read.type.value_or(-1), qint64(type));
        QCOMPARE(read.data, data);
    }

    void paymentQrDecodesBack() {
        QTemporaryDir dir;
        PaymentQrCode item;
        item.setText(QStringLiteral("weixin://wxpay/bizpayurl?pr=abc"));
        // A QR code's side is 4 × version + 17 modules, so version 8 gives 4 × 8 + 17 = 49.
        QCOMPARE(item.moduleCount(), 49);
        QCOMPARE(item.matrix().version, 8);
        QCOMPARE(decodeWithZbar(item, dir.path()), QStringLiteral("weixin://wxpay/bizpayurl?pr=abc"));

        // 84 bytes is what version 8 holds at level H; a longer text gets a larger code, still read.
        const QString fits = QString(84, u'a');
        item.setText(fits);
        QCOMPARE(item.moduleCount(), 49);
        const QString longer = QStringLiteral("https://pay.kivo.test/") + QString(100, u'b');
        item.setText(longer);
        QVERIFY(item.moduleCount() > 49);
        QCOMPARE(decodeWithZbar(item, dir.path()), longer);
        // Chinese text travels as its UTF-8 bytes.
        item.setText(QStringLiteral("支付 1990"));
        QCOMPARE(decodeWithZbar(item, dir.path()), QStringLiteral("支付 1990"));

        // An empty text yields no matrix, so the count drops to 0.
        item.setText(QString());
        QCOMPARE(item.moduleCount(), 0);
    }

    // website_id is always appended; an email also adds user_email and the fixed nickname
    // "windows". The email is percent-encoded as a query value, so &, = and # become %26, %3D and
    // %23, while @ stays as it is.
    void supportChatAddress() {
        InstallSettings settings;
        settings.supportChatUrl = QStringLiteral("https://chat.kivo.test/page");
        settings.supportChatWebsiteId = QStringLiteral("site-1");
        QCOMPARE(supportChatUrl(settings, std::nullopt),
                 QStringLiteral("https://chat.kivo.test/page?website_id=site-1"));
        QCOMPARE(supportChatUrl(settings, QStringLiteral("a@b.test")),
                 QStringLiteral("https://chat.kivo.test/page?website_id=site-1&user_email=a@b.test"
                                "&user_nickname=windows"));
        // An address from the backend cannot add query items of its own.
        QCOMPARE(supportChatUrl(settings, QStringLiteral("x@y.test&website_id=evil#frag")),
                 QStringLiteral("https://chat.kivo.test/page?website_id=site-1&user_email="
                                "x@y.test%26website_id%3Devil%23frag&user_nickname=windows"));
    }
};

// Builds the application object and runs every private slot in declaration order; the .moc include
// supplies the meta-object code for the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(TestPlanTables)
#include "test_plan_tables.moc"
