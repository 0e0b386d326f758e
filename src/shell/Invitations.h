#pragma once

// Invitations: the user's invitation code (fetched, or created by the backend), the invite dialog
// shown after a connect, and the share sheet with a promotional text that carries the code.

#include "base/Json.h"
#include "data/HomeFlags.h"
#include "data/RecordControllers.h"
#include "shell/Router.h"
#include "shell/Translations.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <chrono>
#include <optional>

namespace kivo {

// The code and the bonus rate of an invitation answer ({codes: [{code}], stat: [.., .., .., rate]}),
// both read before either is used; none when the answer has no code or no whole rate.
struct InviteCode {
    QString code;
    qint64 bonusRate = 0;
};
std::optional<InviteCode> readInviteCode(const Json& invitation);
// The answer of an account that has no code yet: a map whose `codes` is an empty list. Only then
// is the backend asked to create one; a malformed answer must not make codes.
bool listsNoInviteCode(const Json& invitation);

// The share sheet's texts from the share data for the interface language ("zh": the _zh lists,
// any other the _en lists): a random title and a random script, two draws, with every
// "{latest_download_page}" and then every "{invite_code}" replaced. None when a list is missing,
// empty or not all texts (the sheet shows its failed view).
struct InviteScript {
    QString title;
    QString script;
};
std::optional<InviteScript> buildInviteScript(const Json& shareData, const QString& languageCode,
                                              const QString& inviteCode);
// "share_bonus_explain" with every "{invite_bonus_rate}" as the rate and "%".
QString inviteBonusText(const QString& explain, std::optional<qint64> rate);

class Invitations : public QObject {
    Q_OBJECT
    // The open sheet's state.
    Q_PROPERTY(bool sheetBuilt READ sheetBuilt NOTIFY sheetChanged)
    Q_PROPERTY(QString title READ title NOTIFY sheetChanged)
    Q_PROPERTY(QString script READ script NOTIFY sheetChanged)
    Q_PROPERTY(QString bonusText READ bonusText NOTIFY sheetChanged)
    Q_PROPERTY(QString copyStatus READ copyStatus NOTIFY copyStatusChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY copyStatusChanged)
public:
    static constexpr std::chrono::milliseconds kCopyDelay{200};

    struct Targets {
        QPointer<UserController> user;
        QPointer<Router> router;
        QPointer<Translations> translations;
        // The app-wide flags, whose inviteLoading the dialog's share sets (none: not set).
        QPointer<HomeFlags> home;
    };
    explicit Invitations(Targets targets, QObject* parent = nullptr);

    // True when UserController.inviteCode is known afterwards. Loads the invitation and the share
    // data; without a code asks the backend to create one and loads again. Calls made while one
    // runs share its result. Never throws; `home`'s inviteLoading is true meanwhile.
    QCoro::Task<bool> ensureInviteCode(HomeFlags* home);

    // The dialog after a connect, and the sheet over the window (its rectangle is the share
    // facility's anchor).
    Q_INVOKABLE void showInviteAlertDialog();
    Q_INVOKABLE void showInviteShareSheet();
    // The dialog's actions.
    Q_INVOKABLE void onNeverShowAgain();
    Q_INVOKABLE void onDialogShare();
    QCoro::Task<> dialogShare();
    // The sheet's buttons.
    Q_INVOKABLE void copyInviteText();
    QCoro::Task<> copyInviteTextNow();
    Q_INVOKABLE void shareInviteText();
    // The dialog and the sheet (Popups of the window's overlay) register themselves.
    Q_INVOKABLE void attachDialog(QObject* dialog) { dialog_ = dialog; }
    Q_INVOKABLE void attachSheet(QObject* sheet) { sheet_ = sheet; }
    Q_INVOKABLE void setAnchor(const QRect& anchor) { anchor_ = anchor; }

    bool sheetBuilt() const { return built_.has_value(); }
    QString title() const { return built_ ? built_->title : QString(); }
    QString script() const { return built_ ? built_->script : QString(); }
    QString bonusText() const { return bonusText_; }
    QString copyStatus() const { return copyStatus_; }
    QColor statusColor() const { return statusColor_; }

signals:
    void sheetChanged();
    void copyStatusChanged();
    void runFinished(bool known);

private:
    QCoro::Task<bool> fetchInviteCode();
    void setCopyStatus(const QString& text, QColor color);
    void open(QObject* popup);

    Targets t_;
    QPointer<QObject> dialog_;
    QPointer<QObject> sheet_;
    QRect anchor_;
    bool running_ = false;
    std::optional<InviteScript> built_;
    QString bonusText_;
    QString copyStatus_;
    QColor statusColor_;
    quint64 copyGeneration_ = 0;
};

} // namespace kivo
