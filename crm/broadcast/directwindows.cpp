/*
 * Serves three sendings with one window class: a direct broadcast that uses the DNS server from
 * the settings, and the resend of an earlier sending either by SMTP or directly. The kind decides
 * the fields, the checks at opening and what the run is given. startRun() prepares the sending on
 * the window's thread and then moves it to a second thread; from there a shared BroadcastState,
 * polled by a timer, carries counts, questions and the stop mark. Closing joins that thread before
 * the flag is released. A broadcast window gets a thread of its own, while a resend runs in the
 * caller's context.
 */
#include "crm/broadcast/directwindows.h"

#include "crm/broadcast/broadcastpanel.h"
#include "objects/mail/mailsvr.h"
#include "crm/broadcast/sendinglock.h"
#include "crm/broadcast/sendingrun.h"
#include "objects/mail/sharedmem.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "mail/kmpost.h"
#include "mail/lists/listfield.h"
#include "mail/lists/maillogwindow.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/maillookups.h"
#include "sys/services/dialup.h"

#include <QBoxLayout>
#include <QDialog>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace kmdata;

namespace
{

const QString kDone = QStringLiteral("Broadcast mail process done.");

// DirectBroadcast starts from a message and a list. The two resends start from an earlier sending
// and take a list only as an option, to recover errors.
enum class Kind { DirectBroadcast, SmtpResend, DirectResend };

// The run works on state, so it is declared after it: members are destroyed in reverse order, and
// the run must go first.
struct Worker {
    kmcrm::BroadcastState state;
    std::unique_ptr<kmcrm::SendingRun> run;
    std::atomic<bool> finished { false };
    // Starts as Done, so it says nothing until finished is true.
    std::atomic<kmcrm::SendingRun::Outcome> outcome { kmcrm::SendingRun::Outcome::Done };
    QThread *thread = nullptr;
};

class SendingWindow : public ui::WindowManager
{
public:
    // Only a broadcast can be automatic. A resend with mode "1" has m_automatic false and m_silent
    // true: it still waits for the button, and the mode merely reaches KMPOST in Init().
    // m_reportId must stay declared before m_oid, because it copies oid before that is moved from.
    SendingWindow(ui::WindowContext &context, Kind kind, const QString &mode, QString listOid, QString oid)
        : ui::WindowManager(context,
            kind == Kind::DirectBroadcast  ? QStringLiteral("BroadCastEmail_Direct")
                : kind == Kind::SmtpResend ? QStringLiteral("ResendEmail")
                                           : QStringLiteral("ResendEmail_Direct"))
        , m_kind(kind)
        , m_automatic(kind == Kind::DirectBroadcast && mode.trimmed().toInt() != 0)
        , m_silent(mode.trimmed().toInt() != 0)
        , m_listOid(std::move(listOid))
        , m_reportId(oid)
        , m_oid(std::move(oid))
    {
    }
    ~SendingWindow() override
    {
        // Repeats the steps of Kill(); the null thread pointer and m_finished keep a second round
        // from joining or posting again.
        stopWorker();
        finishRun();
    }

    rt::Level Init() override
    {
        const bool broadcast = m_kind == Kind::DirectBroadcast;
        setTitle(broadcast                   ? QStringLiteral("Broadcast Email [DNS Server]")
                : m_kind == Kind::SmtpResend ? QStringLiteral("Resend Email [SMTP Server]")
                                             : QStringLiteral("Resend Email [DNS Server]"));
        setRemembersPlacement(false);
        build();
        abc::Context &db = kmsys::records(context());
        abc::FileManager &lists = Access_KM_MAILLIST(db);
        abc::FileManager &messages = Access_KM_MSG(db);
        GV_CHKOPEN.openShown(lists);
        GV_CHKOPEN.openShown(messages);
        messages.clearBuffer();
        KM_MSG_RECORD(db).OID = m_oid;
        const bool found = !m_oid.trimmed().isEmpty() && messages.fetch("PK_OID").ok();
        if (found) {
            m_message->setText(KM_MSG_RECORD(db).MSG_NAME.str());
            m_kindText
                = rt::clip(KM_MSG_RECORD(db).SRC_MODULE.str()) == u"MCF" ? QStringLiteral("2") : QStringLiteral("1");
        } else {
            m_oid.clear();
        }
        // In a resend the message entry is read-only, so a sending that is not found now could not
        // be chosen later either.
        if (!broadcast && !found) {
            rt::message(QStringLiteral("No message to resend"), QString(), rt::Icon::None);
            return rt::Level::Fatal;
        }
        // Only a broadcast by hand is forced to B. Automatic broadcasts and resends keep the kind
        // taken from the module: a resend of an MCF record has 2, one of another module 1.
        if (broadcast && !m_automatic)
            m_kindText = QStringLiteral("B");
        m_listField->show(m_listOid);
        // The list is judged after show(), by the key the field then holds and not by the one
        // handed in.
        if (m_automatic && (m_listField->oid().isEmpty() || m_oid.isEmpty()))
            return rt::Level::Fatal;

        const bool direct = m_kind != Kind::SmtpResend;
        // Needed by both direct kinds; a resend by SMTP opens without it. An automatic run is
        // refused without a message box.
        if (direct && rt::clip(GV_CKMOPTION.KMGRP.DNSSERVER.str()).isEmpty()) {
            if (!m_automatic)
                rt::message(QStringLiteral("DNS Server no defined. Please define it in system setting."));
            return rt::Level::Fatal;
        }
        CMAILSVROBJ servers(db);
        servers.INIT(GV_CSYSTEM);
        servers.LOADSERVERS(2);
        // Asked of the direct kinds too, since all three hand m_account and m_organization to the
        // run.
        if (servers.HASDEFAULT(1) == 0 || !kmcrm::smtpAccountOf(servers, m_account, m_organization))
            return rt::Level::Fatal;

        // Resends take no flag: m_flag stays null for them, which is why every later use tests it
        // first.
        if (broadcast) {
            m_flag = std::make_unique<kmcrm::MailRunFlag>(
                rt::EmailMapFlag::Broadcast, !m_automatic, kmcrm::kBroadcastBusyText, flagFolder());
            switch (m_flag->open()) {
            case kmcrm::MailRunFlag::Opened::Refused:
            case kmcrm::MailRunFlag::Opened::End:
                return rt::Level::Fatal;
            default:
                break;
            }
        }
        // Any answer but 0 stops the opening. A broadcast's flag is open by now, and finishRun()
        // ends it.
        if (direct && KMPOST(QString::number(m_silent ? 1 : 0), QString(), 7) != 0)
            return rt::Level::Fatal;
        if (m_automatic) {
            if (!startRun())
                return rt::Level::Fatal;
            control(QStringLiteral("CLOSE"))->show();
            control(QStringLiteral("CANCEL"))->setEnabled(false);
        }
        return rt::Level::Benign;
    }

    void Kill() override
    {
        // The worker is joined before the flag is released, so that the flag holds for as long as
        // mails go out.
        stopWorker();
        finishRun();
    }

    // Where the mail-run flags live; tests point it at a folder of their own.
    static QString &flagFolder()
    {
        static QString folder;
        return folder;
    }
    // The time a request may wait for the mailer's answer; tests shorten it.
    static int &requestTimeoutMs()
    {
        // 600000 ms are ten minutes. startRun() reads the value at each start, so a change counts
        // from the next run on.
        static int ms = 600000;
        return ms;
    }

protected:
    // Answering no to the question keeps the window open and leaves the run untouched.
    bool canClose() override
    {
        // Over SMTP a mail may be with the server; the direct runs close at once (the mailer finishes
        // what it took).
        if (m_kind == Kind::SmtpResend && m_worker && !m_worker->finished.load() && m_worker->state.inFlight.load()
            && !rt::confirm(QStringLiteral("There are 1 mails to be send.")
                    + QStringLiteral("|Are your sure you want to abort broadcast mail process?"),
                rt::kInformationWindow, rt::Button::Yes))
            return false;
        return true;
    }

private:
    void build()
    {
        const bool broadcast = m_kind == Kind::DirectBroadcast;
        QBoxLayout *box = layout();
        auto *form = new QFormLayout;
        m_message = new QLineEdit;
        m_message->setObjectName(QStringLiteral("MESSAGE_NAME"));
        m_message->setMaxLength(40);
        auto *listRow = new QHBoxLayout;
        m_listField = std::make_unique<maillist::ListField>(*this, listRow,
            broadcast ? QStringLiteral("LISTNAME") : QStringLiteral("MAILLIST"), QStringLiteral("CALLLOOKUPMAILLIST"),
            broadcast ? 30 : 40, false);
        m_list = m_listField->edit();
        if (broadcast) {
            form->addRow(QStringLiteral("Mailing List:"), listRow);
            auto *messageRow = new QHBoxLayout;
            messageRow->addWidget(m_message);
            addButton(
                QStringLiteral("CALLLOOKUPMESSAGE"), QStringLiteral("..."), [this] { lookupMessage(); }, messageRow);
            form->addRow(QStringLiteral("Message:"), messageRow);
        } else {
            m_message->setReadOnly(true);
            form->addRow(QStringLiteral("Message:"), m_message);
            form->addRow(QStringLiteral("Recover error using mailing list:"), listRow);
        }
        m_panel.build(*this, form, box, [this] { broadcastPressed(); });
        // Five looks a second at the shared state, starting with the run. The tick runs on the
        // window's thread because window() is the receiver.
        m_timer.setInterval(200);
        QObject::connect(&m_timer, &QTimer::timeout, window(), [this] { tick(); });
    }

    bool selectWith(void (*lookup)(ui::WindowContext &))
    {
        // The request is set before the lookup and the response read after it. Both belong to the
        // context, so another lookup in between would overwrite them.
        context().GLOBALREQUEST() = ui::SelectRecord;
        lookup(context());
        return context().GLOBALRESPONSE() == ui::RequestCompleted;
    }
    // When it returns false m_oid still holds the earlier choice; resolveMessage() clears it in
    // that case.
    bool lookupMessage()
    {
        abc::Context &db = kmsys::records(context());
        KM_MSG_RECORD(db).SRC_MODULE = "MCR";
        if (!selectWith(&Valid_MailMessage))
            return false;
        m_oid = KM_MSG_RECORD(db).OID.str();
        m_message->setText(KM_MSG_RECORD(db).MSG_NAME.str());
        return true;
    }
    // A blank list name chooses none: a resend goes to its log without a list.
    bool resolveList() { return m_listField->resolve(); }
    // The key follows the typed name: it is searched under module MCR, and the lookup opens when
    // no message has that name. Cancelling clears m_oid, so that an earlier choice cannot be sent
    // under a name typed since.
    bool resolveMessage()
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &messages = Access_KM_MSG(db);
        messages.clearBuffer();
        KM_MSG_RECORD(db).SRC_MODULE = "MCR";
        KM_MSG_RECORD(db).MSG_NAME = m_message->text();
        if (messages.fetch("DK_SRC_MODULE").ok()) {
            m_oid = KM_MSG_RECORD(db).OID.str();
            return true;
        }
        if (lookupMessage())
            return true;
        m_oid.clear();
        m_message->setFocus();
        return false;
    }

    // With a dial-up connection set: false when the user chose to dial first (the button is pressed
    // again after dialling).
    static bool connectionReady()
    {
        // Any setting but 1 means there is no dial-up connection to look after.
        if (GV_CKMOPTION.KMGRP.INTERNET_CONNECT != 1)
            return true;
        showFrameStatus(QStringLiteral("Checking dialup connection..."));
        QString answer;
        DUNSETTING(2, answer);
        showFrameStatus(QString());
        // The answer * stands for no connection; anything else, an empty answer included, lets the
        // sending go on.
        if (answer != u"*")
            return true;
        // Declining to dial does not stop the sending: true lets it go on as things are.
        if (!rt::confirm(QStringLiteral("No internet connection.|Would you like to dial up to internet now.")))
            return true;
        QString entry = rt::clip(GV_CKMOPTION.KMGRP.DUN_ENTRYNAME.str());
        DUNSETTING(1, entry);
        return false;
    }

    void broadcastPressed()
    {
        const bool broadcast = m_kind == Kind::DirectBroadcast;
        if (m_message->text().trimmed().isEmpty()) {
            rt::message(QStringLiteral("Message is blank"));
            m_message->setFocus();
            return;
        }
        // Only a broadcast needs a list; in a resend a blank entry means no recovery list.
        if (broadcast && m_list->text().trimmed().isEmpty()) {
            rt::message(QStringLiteral("Mail list is blank"));
            m_list->setFocus();
            return;
        }
        // The list comes first, and the message is resolved for a broadcast only: the one of a
        // resend was settled in Init().
        if (!resolveList() || (broadcast && !resolveMessage()))
            return;
        if (!connectionReady())
            return;
        if (broadcast) {
            // A no closes the window here, while a no to a resend below keeps it open.
            if (!rt::confirm(QStringLiteral("Broadcast Email using List : ") + m_list->text().leftJustified(30, u' ')
                        + QStringLiteral("|Proceed?"),
                    rt::kInformationWindow, rt::Button::Yes, rt::Icon::Exclamation)) {
                close();
                return;
            }
        } else {
            const QString ask = m_kind == Kind::SmtpResend ? QStringLiteral("Resend Email using : ")
                                                           : QStringLiteral("Resend Email using for : ");
            if (!rt::confirm(ask + m_message->text().leftJustified(40, u' ') + QStringLiteral("|Proceed?"),
                    rt::kInformationWindow, rt::Button::Yes, rt::Icon::Exclamation))
                return;
        }
        // After a failed start the focus goes to the entry to correct: the list if a resend failed
        // with m_focusList set, otherwise the message.
        if (!startRun())
            (m_kind != Kind::DirectBroadcast && m_focusList ? static_cast<QWidget *>(m_list) : m_message)->setFocus();
    }

    // Takes the flag, prepares the run and only then starts the thread. A preparation that fails
    // ends the flag again and keeps no worker, so the button can be pressed once more.
    bool startRun()
    {
        m_focusList = false;
        if (m_flag && !m_flag->begin())
            return false;
        kmcrm::SendingRun::Setup setup;
        setup.transport
            = m_kind == Kind::SmtpResend ? kmcrm::SendingRun::Transport::Smtp : kmcrm::SendingRun::Transport::Direct;
        // m_oid names a message in a broadcast but a sending in a resend, so it goes into a
        // different field of the setup. The list is the target in the first case and the means of
        // recovery in the second.
        if (m_kind == Kind::DirectBroadcast) {
            setup.listOid = m_listField->oid();
            setup.messageOid = m_oid;
        } else {
            setup.sendOid = m_oid;
            setup.recoveryListOid = m_listField->oid();
        }
        setup.kind = m_kindText;
        setup.account = m_account;
        setup.settings = net::SmtpSettings::fromRegistry();
        setup.organization = m_organization;
        setup.dnsServer = rt::clip(GV_CKMOPTION.KMGRP.DNSSERVER.str());
        setup.dnsTimeout = GV_CKMOPTION.KMGRP.DNSSERVERTIMEOUT;
        setup.requestTimeoutMs = requestTimeoutMs();
        if (m_kind == Kind::DirectResend)
            setup.traceIni = rt::clip(GV_CSYSTEM.KM.INIFILE.str());

        // Kept in a local until the preparation has succeeded: while m_worker is null, tick(),
        // canClose() and stopWorker() take it that there is no run.
        auto worker = std::make_shared<Worker>();
        worker->run = std::make_unique<kmcrm::SendingRun>(setup, worker->state);
        QString why;
        MailLogWindow progress(window());
        // Works on the window's thread, with the window's own records and the log window for
        // progress, before the second thread exists. The log window goes when startRun() returns.
        if (!worker->run->prepare(kmsys::records(context()), GV_CSYSTEM, &progress, why)) {
            // A failure may come without a reason; then no box is shown, and the focus goes to the
            // list in a resend.
            if (!why.isEmpty() && !m_automatic)
                rt::message(why, rt::kInformationWindow,
                    why == kmcrm::kSendingBusyText ? rt::Icon::Exclamation : rt::Icon::Hand);
            // This compares the wording of the reason, so a change to that text in the run has to
            // be made here too.
            m_focusList = why.isEmpty() || why == QStringLiteral("Unable to get mailing list.");
            if (m_flag)
                m_flag->end();
            return false;
        }
        m_worker = worker;
        // The lambda's share keeps the Worker alive while the thread runs. The thread object holds
        // the lambda in turn, so the Worker is freed only after stopWorker() has deleted the
        // thread.
        worker->thread = QThread::create([worker] {
            worker->outcome = worker->run->run(GV_CSYSTEM);
            // Must stay after the outcome is stored: a tick that sees finished then reads the real
            // outcome and not the initial Done.
            worker->finished = true;
        });
        worker->thread->start();
        // The list entry is LISTNAME in a broadcast and MAILLIST in a resend, and a resend has no
        // message lookup button, so names without a control are skipped.
        for (const char *name :
            { "SEND", "LISTNAME", "MAILLIST", "MESSAGE_NAME", "CALLLOOKUPMAILLIST", "CALLLOOKUPMESSAGE" })
            if (QWidget *w = control(QString::fromLatin1(name)))
                w->setEnabled(false);
        m_clock.start();
        m_panel.status->setText(QStringLiteral("Sending email..."));
        m_timer.start();
        // Shows the first counts at once instead of 200 ms later.
        tick();
        return true;
    }

    void tick()
    {
        if (!m_worker)
            return;
        kmcrm::BroadcastState &s = m_worker->state;
        // Read before the counts: a run ending between the two must not leave its last mails unshown.
        const bool finished = m_worker->finished.load();
        // If the run ends after finished was read, in the tick at 400 ms say, that tick still
        // shows the counts and the one at 600 ms shows the end.
        m_panel.show(s, m_clock.elapsed(), m_done, false);
        QString errorText;
        std::int32_t code = 0;
        if (!m_asking && s.question(errorText, code)) {
            // The timer can fire while the box is open; this keeps such a tick from asking a
            // second time.
            m_asking = true;
            const bool more = rt::confirm(QStringLiteral("Error in send mail process.|Unable to connect to internet.|")
                    + rt::clip(errorText) + QStringLiteral("|Error code: ") + QString::number(code)
                    + QStringLiteral("|||Do you want to continue broadcast mail process?"),
                rt::kInformationWindow, rt::Button::Yes);
            m_asking = false;
            // Handed over for a no as well, so that the run is not left without its answer when
            // the window closes.
            s.answer(more);
            if (!more) {
                close();
                return;
            }
        }
        // Done once everything was read and tried: nothing pending, nothing with the mailer. A run
        // that lost the database server says how the rest goes.
        if (finished && !m_done) {
            // Set before the end is shown, so that no later tick shows it again.
            m_done = true;
            // Everything is shown: the time lapsed stops with the run.
            m_timer.stop();
            m_panel.finish(
                *this, m_worker->outcome.load() == kmcrm::SendingRun::Outcome::DatabaseLost ? s.status() : kDone);
            if (m_automatic)
                close();
        }
    }

    void stopWorker()
    {
        if (!m_worker)
            return;
        m_timer.stop();
        // The run has to notice this mark itself; the wait below blocks the window's thread until
        // it has ended.
        m_worker->state.stop = true;
        // Null after the first call, so a second one has nothing to wait for or delete.
        if (m_worker->thread) {
            m_worker->thread->wait();
            delete m_worker->thread;
            m_worker->thread = nullptr;
        }
    }

    // The closing steps; also when opening failed.
    void finishRun()
    {
        // Reached from both Kill() and the destructor; the end event must go out once.
        if (m_finished)
            return;
        m_finished = true;
        if (m_flag)
            m_flag->end();
        // Posted however the run ended, even when the window refused to open, and with the message
        // as it was handed in: Init() may have cleared m_oid.
        if (m_automatic)
            ui::WindowContext::post(GV_BCAST_MAIL_THREAD, 1155, m_reportId);
    }

    Kind m_kind;
    bool m_automatic;
    bool m_silent;
    QString m_listOid; // the list the window opens with
    QString m_reportId; // the message the run was started with: its end event carries it
    std::unique_ptr<maillist::ListField> m_listField;
    QString m_oid; // the message of a broadcast, the sending of a resend
    QString m_kindText = QStringLiteral("B");
    net::SmtpAccount m_account;
    QString m_organization;
    std::unique_ptr<kmcrm::MailRunFlag> m_flag;
    // Null until a run has been prepared, and kept after its end so that its state can still be
    // read.
    std::shared_ptr<Worker> m_worker;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_done = false;
    bool m_finished = false;
    // Set by a startRun() that failed over the mailing list or without a reason;
    // broadcastPressed() reads it to place the focus.
    bool m_focusList = false;
    bool m_asking = false;
    QLineEdit *m_list = nullptr;
    QLineEdit *m_message = nullptr;
    kmcrm::BroadcastPanel m_panel;
};

} // namespace

namespace kmcrm
{
// For tests: the folder of the mail-run flags and the wait for an answer of the mailer.
void setDirectWindowsForTest(const QString &flagFolder, int requestTimeoutMs)
{
    // Both values hold for all windows of the program until set again. The folder is read in
    // Init() and the timeout at each start, so this belongs before a window is opened.
    SendingWindow::flagFolder() = flagFolder;
    SendingWindow::requestTimeoutMs() = requestTimeoutMs;
}
} // namespace kmcrm

std::unique_ptr<ui::WindowManager> makeBroadCastEmail_Direct(
    ui::WindowContext &context, const QString &mode, const QString &listOid, const QString &messageOid)
{
    return std::make_unique<SendingWindow>(context, Kind::DirectBroadcast, mode, listOid, messageOid);
}

int BroadCastEmail_Direct(const QString &mode, const QString &listOid, const QString &messageOid)
{
    // The texts are copied into the lambda, since it is used on the new thread and may outlive
    // this call.
    return ui::WindowManager::startThread(
        [=](ui::WindowContext &c) { return makeBroadCastEmail_Direct(c, mode, listOid, messageOid); });
}

std::unique_ptr<ui::WindowManager> makeResendEmail(
    ui::WindowContext &context, bool direct, const QString &mode, const QString &sendOid, const QString &listOid)
{
    // The constructor takes the list before the sending, the reverse of the order in this
    // function.
    return std::make_unique<SendingWindow>(
        context, direct ? Kind::DirectResend : Kind::SmtpResend, mode, listOid, sendOid);
}

void ResendEmail(ui::WindowContext &context, const QString &mode, const QString &sendOid, const QString &listOid)
{
    // The window lives for this statement only. Once run() returns it is destroyed, and its
    // destructor joins a thread that is still sending before the caller goes on.
    makeResendEmail(context, false, mode, sendOid, listOid)->run();
}

void ResendEmail_Direct(ui::WindowContext &context, const QString &mode, const QString &sendOid, const QString &listOid)
{
    makeResendEmail(context, true, mode, sendOid, listOid)->run();
}
