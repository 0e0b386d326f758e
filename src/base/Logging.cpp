/*
 * Masks secrets in everything the client logs and decides at start what Qt prints. LogLine
 * collects parts through a QDebug into a string. Its destructor runs redactText and hands the line
 * to Qt's logger under its category. installLogPolicy then routes every message through one
 * handler: in release it drops all but fatal messages; in development it strips queries from Qt's
 * own messages and passes them on to the previous handler. isSecretName, redactUrl and redactJson
 * mask values by name, while redactText masks them by pattern in free text.
 */
#include "base/Logging.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "kivo.app")
Q_LOGGING_CATEGORY(lcData, "kivo.data")
Q_LOGGING_CATEGORY(lcApi, "kivo.api")
Q_LOGGING_CATEGORY(lcEngine, "kivo.engine")
Q_LOGGING_CATEGORY(lcShell, "kivo.shell")
Q_LOGGING_CATEGORY(lcAccount, "kivo.account")
Q_LOGGING_CATEGORY(lcStore, "kivo.store")

namespace kivo {
namespace {
// These exact names are compared case-insensitively; isSecretName adds suffix and substring rules
// on top of them.
const QStringList kSecretNames = {"token",      "auth_data", "password",     "email_code",   "key",
                                  "secret",     "api_key",   "api_key_secret", "authorization", "request_data",
                                  "USER_PASSWORD", "subscribe_url", "subscribeUrl"};

const QString kMask = QStringLiteral("***");

// Qt's own messages carry whatever text Qt had at hand, such as the whole address it failed to
// open with a one-time code in its query: every address in them loses its query and fragment.
QString redactForeign(QString text) {
    static const QRegularExpression address(
        QStringLiteral(R"re(([A-Za-z][A-Za-z0-9+.-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)re"));
    text.replace(address, QStringLiteral("\\1?***"));
    // The stripped text still passes through redactText, which catches secrets outside addresses
    // such as JSON members.
    return redactText(text);
}

bool fromUs(const QMessageLogContext& context) {
    // Only our categories start with 'kivo.', so a message with no category is treated as Qt's.
    return context.category && QByteArrayView(context.category).startsWith("kivo.");
}

// A release build prints nothing, except the message of a failure that ends the process at once
// (Qt's own, such as no usable display): standard error is all there is to tell it then.
void dropEverything(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", redactForeign(message).toUtf8().constData());
    std::fflush(stderr);
}

// The handler installed before ours, kept so that development output still goes where it went
// before.
QtMessageHandler gNextHandler = nullptr;

// Development builds: our lines were redacted when written; Qt's pass the door here.
void redactQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Our own lines were already redacted in LogLine's destructor, so only Qt's messages are
    // redacted here.
    const QString line = fromUs(context) ? message : redactForeign(message);
    if (gNextHandler) {
        gNextHandler(type, context, line);
    } else {
        // With no previous handler, Qt's message pattern formats the line and it goes to standard
        // error.
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, line).toUtf8().constData());
        std::fflush(stderr);
    }
}
} // namespace

bool isSecretName(QStringView name) {
    for (const auto& s : kSecretNames) {
        if (name.compare(s, Qt::CaseInsensitive) == 0) return true;
    }
    // Beyond the exact list, any name ending in _secret or _key, or containing password in any
    // case, counts as secret: 'private_key' and 'newPassword' both match.
    const QString lower = name.toString().toLower();
    return lower.endsWith(QLatin1String("_secret")) || lower.endsWith(QLatin1String("_key")) ||
           lower.contains(QLatin1String("password"));
}

QString redactUrl(const QUrl& url) {
    QUrl copy = url;
    // User info can hold a password, so it is removed whether or not there is a query.
    copy.setUserInfo({});
    if (copy.hasQuery()) {
        QUrlQuery query(copy);
        // Items are taken fully encoded so that unmasked values keep their exact encoding; only
        // the names are decoded for the check.
        auto items = query.queryItems(QUrl::FullyEncoded);
        for (auto& [name, value] : items) {
            if (isSecretName(QUrl::fromPercentEncoding(name.toUtf8()))) value = kMask;
        }
        QUrlQuery masked;
        masked.setQueryItems(items);
        copy.setQuery(masked.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return copy.toString(QUrl::FullyEncoded);
}

QString redactText(QString text) {
    // Masks a secret query value up to the next '&', whitespace or quote: '?token=abc&x=1' becomes
    // '?token=***&x=1'.
    static const QRegularExpression query(
        QStringLiteral(R"re(([?&](?:token|auth_data|password|email_code|[A-Za-z_]*secret|[A-Za-z_]*key)=)[^&\s"']*)re"),
        QRegularExpression::CaseInsensitiveOption);
    // Masks only quoted string values that follow a secret member name; numbers and nested objects
    // after such a name do not match and stay as they are.
    static const QRegularExpression member(
        QStringLiteral(R"re(("(?:token|auth_data|password|email_code|subscribe_?url|[A-Za-z_]*secret|[A-Za-z_]*key)"\s*:\s*")[^"]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(query, QStringLiteral("\\1***"));
    text.replace(member, QStringLiteral("\\1***"));
    return text;
}

Json redactJson(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [k, v] : value.items()) {
            // A secret member's whole value, even an object or array, becomes the string '***'.
            // Other members are redacted recursively, and the ordered Json keeps their order.
            out[k] = isSecretName(QString::fromStdString(k)) ? Json(kMask.toStdString()) : redactJson(v);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& v : value) out.push_back(redactJson(v));
        return out;
    }
    return value;
}

LogLine::LogLine(const QLoggingCategory& category, QtMsgType type)
    : category_(category)
    , type_(type) {
    // For a disabled level no stream is built, so operator<< does nothing and the destructor
    // prints nothing.
    if (category.isEnabled(type)) {
        stream_.emplace(&text_);
        stream_->noquote();
    }
}

LogLine::~LogLine() {
    if (!stream_) return;
    stream_.reset(); // writes the parts into text_
    // QDebug puts a space after each part; the trailing one is dropped.
    if (text_.endsWith(QLatin1Char(' '))) text_.chop(1);
    // The logger is given no file, line or function, so the line carries only its category.
    const QMessageLogger logger(nullptr, 0, nullptr, category_.categoryName());
    const QString line = redactText(text_);
    switch (type_) {
    case QtDebugMsg:
        logger.debug(category_).noquote() << line;
        break;
    case QtInfoMsg:
        logger.info(category_).noquote() << line;
        break;
    case QtWarningMsg:
        logger.warning(category_).noquote() << line;
        break;
    // QtCriticalMsg, which logError builds, and any other type are printed as critical.
    default:
        logger.critical(category_).noquote() << line;
        break;
    }
}

void logDebug(const QString& message, const QLoggingCategory& category) {
    logDebug(category) << message;
}

void logInfo(const QString& message, const QLoggingCategory& category) {
    logInfo(category) << message;
}

void logWarning(const QString& message, const QLoggingCategory& category) {
    logWarning(category) << message;
}

void logError(const QString& message, const QLoggingCategory& category) {
    logError(category) << message;
}

void logDownloadProgress(const QString& fileName, qint64 received, qint64 total) {
    logInfo(QStringLiteral("下载文件%1 %2/%3").arg(fileName).arg(received).arg(total));
}

bool loggingEnabled() {
#ifdef KIVO_DEVELOPMENT_BUILD
    return true;
#else
    return false;
#endif
}

void installLogPolicy() {
    // In release the drop-all handler replaces whatever was installed, and no previous handler is
    // kept.
    if (!loggingEnabled()) {
        qInstallMessageHandler(dropEverything);
        return;
    }
    const QtMessageHandler previous = qInstallMessageHandler(redactQtMessages);
    // On a second call the previous handler would be our own; skipping it keeps the handler from
    // calling itself in a loop.
    if (previous != redactQtMessages) gNextHandler = previous;
}

} // namespace kivo
