#include "base/Logging.h"

#include <QRegularExpression>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcApp, "kivo.app")
Q_LOGGING_CATEGORY(lcData, "kivo.data")
Q_LOGGING_CATEGORY(lcApi, "kivo.api")
Q_LOGGING_CATEGORY(lcEngine, "kivo.engine")
Q_LOGGING_CATEGORY(lcShell, "kivo.shell")
Q_LOGGING_CATEGORY(lcAccount, "kivo.account")
Q_LOGGING_CATEGORY(lcStore, "kivo.store")

namespace kivo {
namespace {
const QStringList kSecretNames = {"token",      "auth_data", "password",     "email_code",   "key",
                                  "secret",     "api_key",   "api_key_secret", "authorization", "request_data",
                                  "USER_PASSWORD"};

const QString kMask = QStringLiteral("***");

void dropEverything(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

bool isSecretName(QStringView name) {
    for (const auto& s : kSecretNames) {
        if (name.compare(s, Qt::CaseInsensitive) == 0) return true;
    }
    const QString lower = name.toString().toLower();
    return lower.endsWith(QLatin1String("_secret")) || lower.endsWith(QLatin1String("_key")) ||
           lower.contains(QLatin1String("password"));
}

QString redactUrl(const QUrl& url) {
    QUrl copy = url;
    copy.setUserInfo({});
    if (copy.hasQuery()) {
        QUrlQuery query(copy);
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
    static const QRegularExpression query(
        QStringLiteral(R"re(([?&](?:token|auth_data|password|email_code|[A-Za-z_]*secret|[A-Za-z_]*key)=)[^&\s"']*)re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression member(
        QStringLiteral(R"re(("(?:token|auth_data|password|email_code|[A-Za-z_]*secret|[A-Za-z_]*key)"\s*:\s*")[^"]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(query, QStringLiteral("\\1***"));
    text.replace(member, QStringLiteral("\\1***"));
    return text;
}

nlohmann::ordered_json redactJson(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (const auto& [k, v] : value.items()) {
            out[k] = isSecretName(QString::fromStdString(k)) ? nlohmann::ordered_json(kMask.toStdString())
                                                              : redactJson(v);
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& v : value) out.push_back(redactJson(v));
        return out;
    }
    return value;
}

bool loggingEnabled() {
#ifdef KIVO_DEVELOPMENT_BUILD
    return true;
#else
    return false;
#endif
}

void installLogPolicy() {
    if (!loggingEnabled()) qInstallMessageHandler(dropEverything);
}

} // namespace kivo
