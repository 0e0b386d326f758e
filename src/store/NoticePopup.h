#pragma once

// The newest-notice popup: on every app resume, while SHOULD_SHOW_NOTICE asks for it and a notice is
// unread, the first notice of the list is shown over the tab frame until the user answers it. The
// dialog itself is NoticePopupDialog.qml, which attaches here; the state lives here.

#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "shell/Router.h"
#include "shell/Translations.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace kivo {

class NoticePopup : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    struct Targets {
        QPointer<NoticeController> notices;
        QPointer<AppController> app;
        // The navigator (what lies above the tab frame) and the platform's language.
        QPointer<Router> router;
        QPointer<Translations> translations;
    };

    explicit NoticePopup(Targets targets, QObject* parent = nullptr);

    // The popup's plain text.
    QString text() const { return text_; }

    // Shows the first notice when SHOULD_SHOW_NOTICE is true, a notice is unread and nothing lies
    // above the tab frame (no page, dialog or sheet). Never throws.
    QCoro::Task<> maybeShowNoticePopup();
    // Whether a page, a dialog or a sheet lies above the tab frame.
    bool navigatorCanGoBack() const;

    // The dialog's actions: both close it and store SHOULD_SHOW_NOTICE = false (not awaited); the
    // first then opens the notification page.
    Q_INVOKABLE void goNoticeCenter();
    Q_INVOKABLE void confirm();
    // The dialog (a Popup in the window's overlay) registers itself.
    Q_INVOKABLE void attachDialog(QObject* dialog);
    bool isOpen() const;

signals:
    void textChanged();

private:
    void answered();

    Targets t_;
    QPointer<QObject> dialog_;
    QString text_;
};

} // namespace kivo
