/*
 * Creates and refreshes the widgets that follow a mail broadcast. build must run first, because
 * show and finish use the pointers it stores. show can then be called repeatedly: it reads the
 * run's counters afresh and moves newly gathered errors into the sheet. finish sets the closing
 * text and switches the buttons, which it finds by the names build gave them.
 */
#include "crm/broadcast/broadcastpanel.h"

#include "crm/broadcast/mailrun.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>

namespace kmcrm
{

void BroadcastPanel::build(
    ui::WindowManager &window, QFormLayout *form, QBoxLayout *box, std::function<void()> broadcast)
{
    // Kept for show, which resizes the window when the error sheet appears; the window must
    // therefore outlive the panel's use.
    owner = &window;
    const auto counter = [&](const char *name, const char *prompt) {
        auto *l = new QLabel(QStringLiteral("0"));
        l->setObjectName(QString::fromLatin1(name));
        form->addRow(QString::fromLatin1(prompt), l);
        return l;
    };
    total = counter("TOT_MAIL", "Total mail in list:");
    sent = counter("MAIL_SENT", "Mail sent:");
    remain = counter("MAIL_REMAIN", "Mail to be sent:");
    errorCount = counter("ERRMAIL", "Error:");
    lapsed = counter("TIME_LAPSED", "Time lapsed:");
    lapsed->setText(QStringLiteral("00:00:00"));
    box->addLayout(form);
    status = new QLabel;
    status->setObjectName(QStringLiteral("MSG1"));
    box->addWidget(status);
    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("OURPROGRESS"));
    box->addWidget(progress);
    errors = new QTreeWidget;
    errors->setObjectName(QStringLiteral("LIST1"));
    errors->setHeaderLabels(
        { QStringLiteral("To Address"), QStringLiteral("Err Code"), QStringLiteral("Server Error Description\nSystem Error Description") });
    errors->setRootIsDecorated(false);
    errors->hide(); // the error sheet shows from the first failure on
    box->addWidget(errors);
    lastError = new QLabel;
    lastError->setObjectName(QStringLiteral("ERRMSG"));
    box->addWidget(lastError);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    window.addButton(QStringLiteral("SEND"), QStringLiteral("&Broadcast"), std::move(broadcast), buttons);
    window.addButton(
        QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [&window] { window.close(); }, buttons);
    // Created now but hidden until finish shows it by name.
    window
        .addButton(
            QStringLiteral("CLOSE"), QStringLiteral("Close"), [&window] { window.close(); }, buttons)
        ->hide();
    window.keepAtBottom(buttons);
}

void BroadcastPanel::show(BroadcastState &state, qint64 elapsedMs, bool done, bool clientText)
{
    // The counters are loaded one after another, not as one snapshot, so the remainder below is
    // held at zero or more.
    const long all = state.total.load(), good = state.sent.load(), failed = state.errors.load();
    total->setText(QString::number(all));
    sent->setText(QString::number(good));
    errorCount->setText(QString::number(failed));
    remain->setText(QString::number(std::max(0L, all - good - failed)));
    // With a maximum of 0 a QProgressBar turns into a busy indicator, so an empty list counts as
    // 1.
    progress->setMaximum(int(std::max(1L, all)));
    progress->setValue(int(good + failed));
    // 3,725,000 ms are 3725 seconds, shown as 01:02:05.
    const qint64 secs = elapsedMs / 1000;
    lapsed->setText(QStringLiteral("%1:%2:%3")
                        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(secs % 60, 2, 10, QLatin1Char('0')));
    // Once the run is done the status line is left alone, so the closing text from finish isn't
    // overwritten.
    if (!done)
        status->setText(state.status());
    // Rows are appended, never rebuilt, which relies on takeErrors handing over each error once.
    // The last entry of a batch ends up in the last-error line.
    for (const SendErrorEntry &e : state.takeErrors()) {
        auto *row = new QTreeWidgetItem(errors);
        row->setText(0, e.TO_ADDRESS.str());
        row->setText(1, QString::number(e.ERR_CODE));
        row->setText(2, e.SERVER_ERROR_DESC.str() + u'\n' + e.SYSTEM_ERROR_DESC.str());
        if (errors->isHidden()) {
            errors->show();
            owner->fitContents();
        }
        lastError->setText(
            QStringLiteral("Last error: ") + (clientText ? e.SYSTEM_ERROR_DESC.str() : e.SERVER_ERROR_DESC.str()));
    }
}

void BroadcastPanel::finish(ui::WindowManager &window, const QString &text)
{
    window.control(QStringLiteral("CLOSE"))->show();
    window.control(QStringLiteral("CANCEL"))->setEnabled(false);
    status->setText(text);
}

} // namespace kmcrm
