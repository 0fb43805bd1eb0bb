/*
 * Broadcasts a mailing list over SMTP from a window, while a second thread does the sending.
 * Init() checks the message, the mail account and the run flag; then the button, or Init() itself
 * in automatic mode, starts a Worker. The two threads share a BroadcastState: the worker reports
 * and asks through it, and the window's timer reads it, answers and can set the stop mark. At
 * closing the worker is joined before the flag is released and an automatic run's end event is
 * posted. The functions at the end open the window on its own thread or choose between this
 * sending method and the direct one.
 */
#include "crm/broadcast/broadcastwindow.h"

#include "objects/bizobject.h"
#include "crm/broadcast/broadcastpanel.h"
#include "crm/broadcast/directwindows.h"
#include "objects/mail/mailsvr.h"
#include "objects/mail/sharedmem.h"
#include "crm/broadcast/smtpbroadcast.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "mail/kmpost.h"
#include "mail/lists/listfield.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/maillookups.h"
#include "sys/lookups/progress.h"
#include "sys/services/dialup.h"

#include <QBoxLayout>
#include <QDialog>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHeaderView>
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

// The worker's side: its own database connection and the run. When the server cannot be reached
// it asks the window (through the state) whether to go on.
struct Worker {
    // Shared by both threads for the whole run: counts, status, the question and the stop mark go
    // through it.
    kmcrm::BroadcastState state;
    // Filled by startRun() before the thread starts and left alone by the window afterwards, so it
    // needs no lock.
    kmcrm::SmtpBroadcast::Setup setup;
    // Set as the last step of run(), after failure or outcome is written, so a reader that sees
    // true can read both.
    std::atomic<bool> finished { false };
    std::atomic<int> outcome { -1 }; // SmtpBroadcast::Outcome, -1 while running
    QString failure; // why the run could not start (read after finished)
    QThread *thread = nullptr;

    // Runs on the worker's thread, and its database context lives and ends there. The context
    // still exists when finished turns true; only join() tells that it is gone.
    void run()
    {
        abc::Context context(kmdata::registry());
        kmcrm::SmtpBroadcast broadcast(context, setup, state);
        // A failed start leaves outcome at -1. startRun() recognises it by finished together with
        // a text in failure.
        if (!broadcast.start(GV_CSYSTEM, failure)) {
            finished = true;
            return;
        }
        // After an Unreachable result a yes calls run() again on the same broadcast object, while
        // a no ends the loop with Unreachable as the outcome.
        for (;;) {
            const auto o = broadcast.run();
            if (o != kmcrm::SmtpBroadcast::Outcome::Unreachable) {
                outcome = int(o);
                break;
            }
            if (!state.askToGoOn(broadcast.unreachableText(), broadcast.unreachableCode())) {
                outcome = int(o);
                break;
            }
        }
        finished = true;
    }
    // Waits for the run's thread to end and lets go of it.
    void join()
    {
        // Makes a repeated call do nothing: Kill() and the destructor both come here through
        // stopWorker().
        if (!thread)
            return;
        thread->wait();
        delete thread;
        thread = nullptr;
    }
};

class BroadcastEmailWindow : public ui::WindowManager
{
public:
    // A mode that reads as a number other than 0 is automatic: "1" is, while "0", an empty text
    // and "abc" all give 0 and open by hand. Members are initialised in the order of their
    // declaration, so m_reportId must stay declared before m_messageOid: it copies messageOid
    // before that is moved from.
    BroadcastEmailWindow(ui::WindowContext &context, QString mode, QString listOid, QString messageOid)
        : ui::WindowManager(context, QStringLiteral("BroadCastEmail"))
        , m_automatic(mode.trimmed().toInt() != 0)
        , m_reportId(messageOid)
        , m_listOid(std::move(listOid))
        , m_messageOid(std::move(messageOid))
    {
    }
    ~BroadcastEmailWindow() override
    {
        // Repeats the steps of Kill(). After a Kill() the thread pointer is null and m_finished is
        // set, so nothing is joined or posted twice.
        stopWorker();
        finishRun();
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Broadcast Email [SMTP server]"));
        setRemembersPlacement(false);
        build();
        abc::Context &db = kmsys::records(context());
        abc::FileManager &lists = Access_KM_MAILLIST(db);
        abc::FileManager &messages = Access_KM_MSG(db);
        GV_CHKOPEN.openShown(lists);
        GV_CHKOPEN.openShown(messages);
        m_listField->show(m_listOid);
        messages.clearBuffer();
        KM_MSG_RECORD(db).OID = m_messageOid;
        if (!m_messageOid.trimmed().isEmpty() && messages.fetch("PK_OID").ok()) {
            m_message->setText(KM_MSG_RECORD(db).MSG_NAME.str());
            m_kind = rt::clip(KM_MSG_RECORD(db).SRC_MODULE.str()) == u"MCF" ? QStringLiteral("2") : QStringLiteral("1");
        } else {
            // An OID that is blank or not on file leaves no message chosen. m_reportId keeps the
            // original for the end event.
            m_messageOid.clear();
        }
        // By hand the kind is B, whatever the message's module gave above. An automatic run keeps
        // 1 or 2, and does not open without a list and a named message, as nobody is there to
        // choose them.
        if (!m_automatic)
            m_kind = QStringLiteral("B");
        else if (m_listField->oid().isEmpty() || m_messageOid.isEmpty() || m_message->text().isEmpty())
            return rt::Level::Fatal;

        CMAILSVROBJ servers(db);
        servers.INIT(GV_CSYSTEM);
        servers.LOADSERVERS(2);
        // Also fills m_account and m_organization, which startRun() hands to the worker. Without
        // them the window does not open, by hand or automatically.
        if (servers.HASDEFAULT(1) == 0 || !kmcrm::smtpAccountOf(servers, m_account, m_organization))
            return rt::Level::Fatal;

        // The flag's calls are spread over the window's life: open() here, begin() at each start,
        // end() after a failed start and at closing. A refusal here still reaches end() through
        // finishRun().
        m_flag = std::make_unique<kmcrm::MailRunFlag>(
            rt::EmailMapFlag::Broadcast, !m_automatic, kmcrm::kBroadcastBusyText, flagFolder());
        switch (m_flag->open()) {
        case kmcrm::MailRunFlag::Opened::Refused:
        case kmcrm::MailRunFlag::Opened::End:
            return rt::Level::Fatal;
        default:
            break;
        }
        // Comes last because the run needs the fields, the account and the flag set up above.
        if (m_automatic && !startRun())
            return rt::Level::Fatal;
        return rt::Level::Benign;
    }

    void Kill() override
    {
        // The worker is joined first; otherwise the flag would be given up while mails are still
        // going out.
        stopWorker();
        finishRun();
    }

    // Where the mail-run flags live; tests point it at a folder of their own.
    static QString &flagFolder()
    {
        static QString folder;
        return folder;
    }

protected:
    // Asks only while a mail is in flight; between two mails, or after the run, the window closes
    // without a question. Answering no leaves the run untouched.
    bool canClose() override
    {
        if (m_worker && !m_worker->finished.load() && m_worker->state.inFlight.load()
            && !rt::confirm(QStringLiteral("There are 1 mails to be send.")
                    + QStringLiteral("|Are your sure you want to abort broadcast mail process?"),
                rt::kInformationWindow, rt::Button::Yes))
            return false;
        return true;
    }

private:
    void build()
    {
        QBoxLayout *box = layout();
        auto *form = new QFormLayout;
        auto *listRow = new QHBoxLayout;
        m_listField = std::make_unique<maillist::ListField>(
            *this, listRow, QStringLiteral("LISTNAME"), QStringLiteral("CALLLOOKUPMAILLIST"), 30, false);
        m_list = m_listField->edit();
        form->addRow(QStringLiteral("Mailing List:"), listRow);
        m_message = new QLineEdit;
        m_message->setObjectName(QStringLiteral("MESSAGE_NAME"));
        m_message->setMaxLength(40);
        auto *messageRow = new QHBoxLayout;
        messageRow->addWidget(m_message);
        addButton(
            QStringLiteral("CALLLOOKUPMESSAGE"), QStringLiteral("..."), [this] { lookupMessage(); }, messageRow);
        form->addRow(QStringLiteral("Message:"), messageRow);
        m_panel.build(*this, form, box, [this] { broadcastPressed(); });
        connect();
    }

    void connect()
    {
        // Ticks five times a second once startRun() has started it. With window() as the receiver
        // the tick runs on the window's thread, and the connection goes when the window does.
        m_timer.setInterval(200);
        QObject::connect(&m_timer, &QTimer::timeout, window(), [this] { tick(); });
    }

    bool selectWith(void (*lookup)(ui::WindowContext &))
    {
        return context().selectWith([this, lookup] { lookup(context()); });
    }
    void lookupMessage()
    {
        abc::Context &db = kmsys::records(context());
        // The shared KM_MSG record carries values both ways: the module goes in for the lookup,
        // the chosen OID and name come out. A cancelled lookup leaves m_messageOid as it was.
        KM_MSG_RECORD(db).SRC_MODULE = "MCR";
        if (selectWith(&Valid_MailMessage)) {
            m_messageOid = KM_MSG_RECORD(db).OID.str();
            m_message->setText(KM_MSG_RECORD(db).MSG_NAME.str());
        }
    }
    // resolve() can succeed with no list chosen, so the key is checked as well.
    bool resolveList() { return m_listField->resolve() && !m_listField->oid().isEmpty(); }
    // A typed name that is not the chosen message's is looked up among the user's messages by
    // name, else in the lookup; a cancelled lookup clears the choice and puts the focus back on
    // the entry. False when nothing is chosen.
    bool resolveMessage()
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &messages = Access_KM_MSG(db);
        // Tried first so that a message handed over from another module, such as MCF, stays chosen
        // while its name is unchanged; the search by name below asks for module MCR.
        if (!m_messageOid.isEmpty()) {
            messages.clearBuffer();
            KM_MSG_RECORD(db).OID = m_messageOid;
            if (messages.fetch("PK_OID").ok() && kmcrm::sameKey(KM_MSG_RECORD(db).MSG_NAME, m_message->text()))
                return true;
        }
        messages.clearBuffer();
        KM_MSG_RECORD(db).SRC_MODULE = "MCR";
        KM_MSG_RECORD(db).MSG_NAME = m_message->text();
        if (messages.fetch("DK_SRC_MODULE").ok()) {
            m_messageOid = KM_MSG_RECORD(db).OID.str();
            m_message->setText(KM_MSG_RECORD(db).MSG_NAME.str());
            return true;
        }
        // Cleared before the lookup, since cancelling it changes nothing: otherwise the earlier
        // message would be sent under the name typed since.
        m_messageOid.clear();
        lookupMessage();
        if (m_messageOid.isEmpty())
            m_message->setFocus();
        return !m_messageOid.isEmpty();
    }

    void broadcastPressed()
    {
        if (m_message->text().trimmed().isEmpty()) {
            rt::message(QStringLiteral("Message is blank"));
            m_message->setFocus();
            return;
        }
        if (m_list->text().trimmed().isEmpty()) {
            rt::message(QStringLiteral("Mail list is blank"));
            m_list->setFocus();
            return;
        }
        // Either one failing ends the press; without a message the list is not even asked for.
        if (!resolveMessage() || !resolveList())
            return;
        if (!DialUpChecked())
            return;
        // The list's name as its 30-character field holds it.
        if (!rt::confirm(QStringLiteral("Broadcast Email using List : ") + m_list->text().leftJustified(30, u' ', true)
                + QStringLiteral("|Proceed?")))
            return;
        if (!startRun())
            m_message->setFocus();
    }

    // Begins the flag, gives a new Worker its setup and starts the thread. When it returns false
    // no worker is kept, so the button can be pressed again.
    bool startRun()
    {
        if (!m_flag->begin())
            return false;
        m_worker = std::make_shared<Worker>();
        m_worker->setup.listOid = m_listField->oid();
        m_worker->setup.messageOid = m_messageOid;
        m_worker->setup.kind = m_kind;
        m_worker->setup.account = m_account;
        // Read at each start, whereas the account and organization are those taken when the window
        // opened.
        m_worker->setup.settings = net::SmtpSettings::fromRegistry();
        m_worker->setup.organization = m_organization;
        // The lambda holds a share of the Worker, so the state lives as long as the thread needs
        // it. The thread object keeps that lambda until join() deletes it, so a Worker that is not
        // joined would not be freed.
        std::shared_ptr<Worker> worker = m_worker;
        worker->thread = QThread::create([worker] { worker->run(); });
        // After this the window's thread blocks in steps of 5 ms, until the worker has ended or
        // has set its first status text.
        worker->thread->start();
        // The sending is saved on the worker; wait for it so that a failure can be told here.
        while (!worker->finished.load() && worker->state.status().isEmpty())
            QThread::msleep(5);
        // A run that is over already but left no failure text counts as started; tick() then shows
        // its end.
        if (worker->finished.load() && !worker->failure.isEmpty()) {
            worker->join();
            if (!m_automatic)
                rt::message(worker->failure, rt::kInformationWindow, rt::Icon::Hand);
            m_flag->end();
            m_worker.reset();
            return false;
        }
        // Locked so that the list and message on show stay those being sent, and the button cannot
        // start a second run beside this one.
        for (const char *name : { "SEND", "LISTNAME", "MESSAGE_NAME", "CALLLOOKUPMAILLIST", "CALLLOOKUPMESSAGE" })
            control(QString::fromLatin1(name))->setEnabled(false);
        m_started = true;
        m_clock.start();
        m_panel.status->setText(QStringLiteral("Sending email..."));
        m_timer.start();
        return true;
    }

    void tick()
    {
        if (!m_worker)
            return;
        kmcrm::BroadcastState &s = m_worker->state;
        // Read before the counts: a run ending between the two must not leave its last mails unshown.
        const int outcome = m_worker->outcome.load();
        m_panel.show(s, m_clock.elapsed(), m_done, true);
        QString errorText;
        std::int32_t code = 0;
        if (!m_asking && s.question(errorText, code)) {
            // With nobody to ask, the answer is no: the worker's run ends, and closing the window
            // posts the end event.
            if (m_automatic) {
                s.answer(false);
                close();
                return;
            }
            // The timer can fire while the box is open. Such a tick still refreshes the counts,
            // but does not put the same question again.
            m_asking = true;
            const bool more
                = rt::confirm(QStringLiteral("Error in sending email process.|Unable to connect to Internet.|")
                        + rt::clip(errorText) + QStringLiteral("|Error code: ") + QString::number(code)
                        + QStringLiteral("|||Do you want to continue broadcast email process?"),
                    rt::kInformationWindow, rt::Button::Yes);
            m_asking = false;
            // Given for a no as well, because the worker waits for it in askToGoOn().
            s.answer(more);
            if (!more)
                close();
            return;
        }
        // Done, or the database server went and came back (the run ended, and says how the rest
        // goes). Everything is shown: the time lapsed stops with the run.
        const bool done = outcome == int(kmcrm::SmtpBroadcast::Outcome::Done);
        // Other outcomes pass by here: -1 is a run still on, and Unreachable was dealt with at the
        // question above.
        if ((done || outcome == int(kmcrm::SmtpBroadcast::Outcome::DatabaseLost)) && !m_done) {
            m_done = true;
            m_timer.stop();
            m_panel.finish(*this, done ? kDone : s.status());
            if (m_automatic)
                close();
        }
    }

    void stopWorker()
    {
        if (!m_worker)
            return;
        m_timer.stop();
        // The run has to notice this mark by itself; join() then blocks the window's thread until
        // it has ended.
        m_worker->state.stop = true;
        m_worker->join();
    }

    // The closing steps; also when opening failed.
    void finishRun()
    {
        // Kill() and the destructor both come here, and the end event must be posted once.
        if (m_finished)
            return;
        m_finished = true;
        if (m_flag)
            m_flag->end();
        // Posted for a refused or broken-off run too. The event carries no result, just the
        // message the run was asked for.
        if (m_automatic)
            ui::WindowContext::post(GV_BCAST_MAIL_THREAD, 1155, m_reportId);
    }

    bool m_automatic;
    QString m_reportId; // the message the run was started with: its end event carries it
    QString m_listOid; // the list the window opens with
    std::unique_ptr<maillist::ListField> m_listField;
    // After Init() either empty or the key of a message that was found.
    QString m_messageOid;
    QString m_kind;
    net::SmtpAccount m_account;
    QString m_organization;
    std::unique_ptr<kmcrm::MailRunFlag> m_flag;
    // Null until startRun(), and kept after the run has ended so that tick() and canClose() can
    // still read its state.
    std::shared_ptr<Worker> m_worker;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_started = false;
    bool m_done = false;
    bool m_asking = false;
    bool m_finished = false;
    QLineEdit *m_list = nullptr;
    QLineEdit *m_message = nullptr;
    kmcrm::BroadcastPanel m_panel;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBroadCastEmail(
    ui::WindowContext &context, const QString &mode, const QString &listOid, const QString &messageOid)
{
    return std::make_unique<BroadcastEmailWindow>(context, mode, listOid, messageOid);
}

int BroadCastEmail(const QString &mode, const QString &listOid, const QString &messageOid)
{
    // The lambda copies the three texts, since it is used on the new thread and may outlive this
    // call.
    const int thread = ui::WindowManager::startThread(
        [=](ui::WindowContext &c) { return makeBroadCastEmail(c, mode, listOid, messageOid); });
    // A window that refused to open has run its closing steps already (its manager is gone).
    return thread;
}

int BroadcastWithChosenMethod(const QString &listOid, const QString &messageOid)
{
    // Both methods open by hand (mode 0); an answer other than 1 or 2 starts nothing.
    switch (KMPOST(QString(), QString(), 8)) {
    case 1:
        return BroadCastEmail(QStringLiteral("0"), listOid, messageOid);
    case 2:
        return BroadCastEmail_Direct(QStringLiteral("0"), listOid, messageOid);
    default:
        return 0;
    }
}
