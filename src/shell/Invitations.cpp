/*
 * Fetches, builds and shares an invitation text for the user's invite code. ensureInviteCode lets
 * only one fetch run at a time and has other callers await its result; fetchInviteCode reads the
 * code from the invitation data and asks the user controller to generate one when the list is
 * empty. The share sheet fills its script and bonus text from the stored share data, and copying
 * waits a delay under a generation counter, so a later press or a reopened sheet supersedes it.
 */
#include "shell/Invitations.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "platform/Clipboard.h"
#include "platform/Share.h"
#include "shell/Router.h"
#include "shell/Translations.h"

#include <QCoroSignal>
#include <QRandomGenerator>

namespace kivo {

namespace {
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// A list of texts, none when it is missing, empty or holds anything else.
std::optional<QStringList> texts(const Json& data, const char* name) {
    // Every element must be a string, so one number in the array makes the whole list absent.
    if (!data.is_object() || !data.contains(name) || !data[name].is_array() || data[name].empty())
        return std::nullopt;
    QStringList out;
    for (const Json& e : data[name]) {
        if (!e.is_string()) return std::nullopt;
        out << QString::fromStdString(e.get<std::string>());
    }
    return out;
}

QString pick(const QStringList& list) {
    // The list is never empty here because texts() returns none for an empty array, so bounded()
    // gets at least 1.
    return list[qsizetype(QRandomGenerator::global()->bounded(quint32(list.size())))];
}

QCoro::Task<> storeNeverShow() {
    co_await setPreference(pref::NEVER_SHOW_INVITE_DIALOG, true);
}
} // namespace

std::optional<InviteCode> readInviteCode(const Json& invitation) {
    if (!invitation.is_object()) return std::nullopt;
    const auto codes = invitation.find("codes");
    const auto stat = invitation.find("stat");
    // Only the first code counts, and the bonus rate is the integer at index 3 of stat: stat [a,
    // b, c, 20] gives rate 20, while a stat shorter than 4 fails the whole read.
    if (codes == invitation.end() || !codes->is_array() || codes->empty()) return std::nullopt;
    const Json& first = codes->front();
    if (!first.is_object() || !first.contains("code") || !first["code"].is_string()) return std::nullopt;
    if (stat == invitation.end() || !stat->is_array() || stat->size() < 4 || !(*stat)[3].is_number_integer())
        return std::nullopt;
    return InviteCode{QString::fromStdString(first["code"].get<std::string>()), (*stat)[3].get<qint64>()};
}

bool listsNoInviteCode(const Json& invitation) {
    if (!invitation.is_object()) return false;
    const auto codes = invitation.find("codes");
    // This tells an empty codes array, after which a code can be generated, apart from malformed
    // data, which readInviteCode also rejects.
    return codes != invitation.end() && codes->is_array() && codes->empty();
}

std::optional<InviteScript> buildInviteScript(const Json& shareData, const QString& languageCode,
                                              const QString& inviteCode) {
    // Only the exact code zh picks the Chinese texts; any other language, including an empty one,
    // uses English.
    const bool zh = languageCode == QLatin1String("zh");
    const auto titles = texts(shareData, zh ? "scripts_title_zh" : "scripts_title_en");
    const auto scripts = texts(shareData, zh ? "scripts_zh" : "scripts_en");
    if (!titles || !scripts) return std::nullopt;
    const auto page = shareData.find("latest_download_page");
    const QString download = page != shareData.end() && page->is_string()
                                 ? QString::fromStdString(page->get<std::string>())
                                 : QString();
    InviteScript out{pick(*titles), pick(*scripts)};
    // Placeholders are replaced after picking, with an empty download link when the field is
    // missing or is not a string.
    out.script.replace(QStringLiteral("{latest_download_page}"), download);
    out.script.replace(QStringLiteral("{invite_code}"), inviteCode);
    return out;
}

QString inviteBonusText(const QString& explain, std::optional<qint64> rate) {
    QString out = explain;
    // For example, rate 15 turns "{invite_bonus_rate}" into "15%", and no rate gives "--".
    out.replace(QStringLiteral("{invite_bonus_rate}"),
                rate ? QString::number(*rate) + QLatin1Char('%') : QStringLiteral("--"));
    return out;
}

Invitations::Invitations(Targets targets, QObject* parent)
    : QObject(parent)
    , t_(std::move(targets))
    , statusColor_(QColor::fromRgba(kMessageGreen)) {}

QCoro::Task<bool> Invitations::ensureInviteCode(HomeFlags* home) {
    QPointer<HomeFlags> flags(home);
    QPointer<Invitations> self(this);
    if (flags) flags->setInviteLoading(true);
    bool known = false;
    // A second caller while a fetch runs does not start another: it waits for runFinished and
    // takes the same result.
    if (running_) {
        known = co_await qCoro(this, &Invitations::runFinished);
    } else {
        running_ = true;
        known = co_await fetchInviteCode();
        // If this object was destroyed during the fetch, its members are not touched.
        if (self) {
            running_ = false;
            emit runFinished(known);
        }
    }
    // The loading flag is cleared through a guarded pointer, since the HomeFlags may be gone after
    // the awaits.
    if (flags) flags->setInviteLoading(false);
    co_return known;
}

QCoro::Task<bool> Invitations::fetchInviteCode() {
    QPointer<Invitations> self(this);
    QPointer<UserController> user = t_.user;
    if (!user) co_return false;
    if (user->inviteCode()) co_return true;
    try {
        Json invitation = co_await user->loadInviteData();
        // Each await may outlive the user controller, so the controller is checked after every
        // one.
        if (!user) co_return false;
        const Json share = co_await user->loadShareData();
        if (!user) co_return false;
        // Share data is stored only when it is a non-empty object; otherwise the earlier data
        // stays.
        if (share.is_object() && !share.empty()) user->setShareData(share);
        std::optional<InviteCode> code = readInviteCode(invitation);
        // Having neither a code nor an empty list means the data is malformed, so it is logged and
        // reported as a failure without generating a code.
        if (!code && !listsNoInviteCode(invitation)) {
            logError(QStringLiteral("邀请码获取失败: 邀请数据格式错误"), lcData());
            co_return false;
        }
        if (!code) {
            // With an empty list, a code is generated and the invitation data is reloaded to read
            // it.
            co_await user->generateInviteCode();
            if (!user) co_return false;
            invitation = co_await user->loadInviteData();
            if (!user) co_return false;
            code = readInviteCode(invitation);
            if (!code) {
                logError(QStringLiteral("邀请码获取失败: 没有邀请码"), lcData());
                co_return false;
            }
        }
        user->setInviteCode(code->code);
        user->setInviteBonusRate(code->bonusRate);
        co_return true;
    } catch (const std::exception& e) {
        logError(QStringLiteral("邀请码获取失败: ") + what(e), lcData());
    }
    co_return false;
}

void Invitations::open(QObject* popup) {
    if (!popup) return;
    // With a router, the popup shows as an overlay; without one, its QML open() is called
    // directly.
    if (t_.router)
        t_.router->showOverlay(popup);
    else
        QMetaObject::invokeMethod(popup, "open");
}

void Invitations::showInviteAlertDialog() {
    open(dialog_);
}

void Invitations::showInviteShareSheet() {
    const QString language = t_.translations ? t_.translations->languageCode() : QString();
    // These are cleared first so that a user without a code sees no script or bonus left from an
    // earlier opening.
    built_.reset();
    bonusText_.clear();
    if (t_.user && t_.user->inviteCode()) {
        built_ = buildInviteScript(t_.user->shareData(), language, *t_.user->inviteCode());
        bonusText_ =
            inviteBonusText(translate(QStringLiteral("share_bonus_explain")), t_.user->inviteBonusRate());
    }
    // Bumping the generation cancels a copy that is still waiting from before.
    ++copyGeneration_;
    setCopyStatus({}, QColor::fromRgba(kMessageGreen));
    emit sheetChanged();
    open(sheet_);
}

void Invitations::onNeverShowAgain() {
    // The preference is stored in the background, and the dialog closes at once without waiting
    // for the write.
    spawn(storeNeverShow(), QStringLiteral("NEVER_SHOW_INVITE_DIALOG"));
    if (dialog_) QMetaObject::invokeMethod(dialog_, "close");
}

void Invitations::onDialogShare() {
    spawn(dialogShare(), QStringLiteral("inviteDialogShare"));
}

QCoro::Task<> Invitations::dialogShare() {
    QPointer<Invitations> self(this);
    // The dialog closes before the fetch, which may take a while.
    if (dialog_) QMetaObject::invokeMethod(dialog_, "close");
    const bool known = co_await ensureInviteCode(t_.home);
    if (!self) co_return;
    if (known)
        showInviteShareSheet();
    else
        showError(translate(QStringLiteral("get_invite_code_failed")));
}

void Invitations::copyInviteText() {
    spawn(copyInviteTextNow(), QStringLiteral("copyInviteText"));
}

QCoro::Task<> Invitations::copyInviteTextNow() {
    QPointer<Invitations> self(this);
    // Each press takes a new generation, and the status text is cleared, keeping its colour, while
    // the delay runs.
    const quint64 generation = ++copyGeneration_;
    setCopyStatus({}, statusColor_);
    co_await Clock::sleepFor(kCopyDelay);
    // A later press restarts the cycle; a sheet opened since has its own.
    if (!self || generation != copyGeneration_) co_return;
    // The clipboard's success or failure picks the message and its green or red colour.
    if (Clipboard::get().setText(script()))
        setCopyStatus(translate(QStringLiteral("copy_success")), QColor::fromRgba(kMessageGreen));
    else
        setCopyStatus(translate(QStringLiteral("copy_failed")), QColor::fromRgba(kMessageRed));
}

void Invitations::shareInviteText() {
    // Errors of the facility are ignored.
    Share::get().share(script(), title(), anchor_);
}

void Invitations::setCopyStatus(const QString& text, QColor color) {
    // A signal is emitted only when the text or the colour changes.
    if (copyStatus_ == text && statusColor_ == color) return;
    copyStatus_ = text;
    statusColor_ = color;
    emit copyStatusChanged();
}

} // namespace kivo
