/*
 * Runs numbered mail commands and opens and closes the mail library. KMPOST finds the code in a
 * table built on first use, checks the user's right where the entry names one, and passes the
 * caller's two texts to the action, which gives them their meaning. Receiving also shares a
 * starter guarded by a mutex and a global thread number: 0 when idle, -1 while starting, then the
 * receiver's own number. KMPOST_INIT comes before any dispatch, and a receiver's end must be
 * reported through endReceiveEmailThread, or no later receive can start.
 */
#include "mail/kmpost.h"

#include "mail/lists/addresscheckwindow.h"
#include "mail/mailbox/attachments.h"
#include "mail/headers/headerviewer.h"
#include "mail/lists/listcheckwindows.h"
#include "mail/reports/maillistreport.h"
#include "mail/reports/mailmerge.h"
#include "mail/mailbox/mailreport.h"
#include "mail/objects/mailstore.h"
#include "mail/send/outboxsend.h"
#include "mail/mailbox/personalcomposer.h"
#include "mail/objects/personalmailbox.h"
#include "mail/mailbox/personalmailboxwindow.h"
#include "mail/mailbox/printmail.h"
#include "mail/receive/receivemail.h"
#include "mail/send/sendone.h"
#include "mail/housekeeping/sentmessages.h"
#include "mail/mailbox/viewmail.h"

#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/net/directsend.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/kmsys.h"
#include "sys/overwrite.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <map>

namespace
{

LibraryState &state()
{
    static LibraryState s("kmpost");
    return s;
}

// Guards the starter function only; the receiver's thread number is handled atomically instead.
QMutex &hooksMutex()
{
    static QMutex m;
    return m;
}

ReceiveStarter &receiveStarter()
{
    static ReceiveStarter starter;
    return starter;
}

// The receiver's thread number is claimed with one atomic step, so two requests never both start
// one; -1 holds the claim while the receiver starts.
std::atomic_ref<std::int32_t> receiveThread()
{
    // While such a reference exists, other threads must also reach the global through one, as
    // mixing in plain access would be a data race.
    return std::atomic_ref<std::int32_t>(GV_RECEIVE_MAIL_THREAD);
}

// Returns true only if this call started a receiver. It gives false when no starter is installed,
// when a receiver is already starting or running, and when the starter returns no positive number.
bool startReceive(const QString &first, const QString &second, const QString &reportId = QString())
{
    ReceiveStarter starter;
    {
        // The starter is copied under the lock and called after it is released, so a slow start
        // does not block setReceiveEmailStarter.
        QMutexLocker lock(&hooksMutex());
        starter = receiveStarter();
    }
    if (!starter)
        return false;
    std::int32_t idle = 0;
    // Only a change from 0 to -1 wins the claim. If the number is already 7, the exchange fails
    // and the running receiver is left alone.
    if (!receiveThread().compare_exchange_strong(idle, -1))
        return false;
    const std::int32_t threadNo = starter(first, second, reportId);
    // Normally -1 becomes the new number, say 7, or 0 after a failed start, which frees the claim
    // for the next request. If the receiver has already ended, the value is no longer -1 and this
    // exchange changes nothing.
    std::int32_t claim = -1;
    // A receiver that ended already has cleared the claim; its number must not come back.
    receiveThread().compare_exchange_strong(claim, threadNo > 0 ? threadNo : 0);
    return threadNo > 0;
}

bool backgroundReceive()
{
    // Only the first character of the setting counts, and a missing or empty text means no.
    return rt::Registry(QStringLiteral("UserPreference")).text(QStringLiteral("ReceiveEmailProcess")).left(1)
        == QStringLiteral("1");
}

void startMailer()
{
    if (rt::checkProgram(rt::programPath(QStringLiteral("mxrelay"))).ok())
        net::DirectSendClient::startMailer();
}

void stopMailer()
{
    const QString program = rt::programPath(QStringLiteral("mxrelayctl"));
    if (!rt::checkProgram(program).ok())
        return;
    // The control program runs detached, so only a failure to launch it is reported here, not the
    // outcome of the stop.
    if (const rt::ProcessResult r = rt::startDetached(program, { QStringLiteral("ClsMR=1") }); !r.ok())
        rt::message(r.errorText, rt::kInformationWindow, rt::Icon::Exclamation);
}

struct Command {
    // The access right that KMPOST checks before the action; 0 means that no check is made.
    std::int32_t right;
    // Empty while the command's procedure is not part of this build.
    std::function<std::int16_t(const QString &first, const QString &second)> action;
};

const std::map<std::int16_t, Command> &commands()
{
    // Built once, on the first call, and constant afterwards. Initialisation of a local static is
    // thread-safe, so several threads may look up commands without a lock.
    static const std::map<std::int16_t, Command> table = [] {
        std::map<std::int16_t, Command> t;
        // Each code gets its right here with an empty action. The assignments below fill in the
        // action alone, so a new command needs an entry in this list as well; without one it would
        // get a value-initialised right of 0 and run unchecked.
        const std::pair<std::int16_t, std::int32_t> rights[] = { { 1, 2212 }, { 2, 2210 }, { 3, 2211 }, { 4, 0 },
            { 5, 300 }, { 6, 2216 }, { 7, 0 }, { 8, 0 }, { 9, 0 }, { 10, 0 }, { 11, 0 }, { 12, 10270 }, { 13, 0 },
            { 14, 2312 }, { 15, 0 }, { 16, 0 }, { 30, 0 }, { 70, 0 }, { 100, 0 }, { 101, 0 }, { 102, 0 }, { 103, 0 },
            { 200, 0 }, { 201, 0 }, { 202, 0 }, { 203, 0 }, { 204, 0 } };
        for (const auto &[code, right] : rights)
            t[code] = Command { right, {} };
        t[7].action = [](const QString &first, const QString &second) -> std::int16_t {
            // A second text of 1 starts the mailer and ignores the first text. Otherwise the first
            // text is passed on as a number, with 0 standing for text that is not numeric.
            if (second == QStringLiteral("1")) {
                startMailer();
                return 0;
            }
            return CheckMxRelayServcie(static_cast<std::int16_t>(first.trimmed().toInt()));
        };
        t[12].action = [](const QString &, const QString &) -> std::int16_t {
            const std::int16_t mode = ValidateEmailAddress();
            // Any other mode starts no thread, and the command still returns 0.
            if (mode == 1 || mode == 2)
                ui::WindowManager::startThread(
                    [mode](ui::WindowContext &c) { return makeValidateEmailAddressProcess(c, QString::number(mode)); });
            return 0;
        };
        // These four differ only in the window they make, so one loop wires them. The factory is
        // captured by value because the loop variable is gone when the command runs.
        for (const auto &[code, factory] :
            { std::pair { 1, &makeMailListDuplicate }, std::pair { 2, &makeMailListCheck },
                std::pair { 3, &makeMailListCompare }, std::pair { 6, &makeMailListTransfer } })
            t[std::int16_t(code)].action = [factory](const QString &, const QString &) -> std::int16_t {
                ui::WindowManager::startThread(factory);
                return 0;
            };
        t[10].action = [](const QString &, const QString &) -> std::int16_t {
            // The caller's context is used when there is one; otherwise a temporary context lives
            // just for the duration of the call.
            if (ui::WindowContext *calling = ui::WindowContext::calling()) {
                PurgeContactFromMailList(*calling);
            } else {
                ui::WindowContext own;
                PurgeContactFromMailList(own);
            }
            return 0;
        };
        t[4].action = [](const QString &, const QString &) -> std::int16_t {
            ui::WindowManager::startThread(&makeMailListVerify);
            return 0;
        };
        // The method's own result goes back to the caller, where most commands return a fixed 0.
        t[8].action = [](const QString &, const QString &) { return SelectSendMailMethod(QString()); };
        t[15].action = [](const QString &first, const QString &) -> std::int16_t {
            MailMergeUseMailList(first);
            return 0;
        };
        t[70].action = [](const QString &first, const QString &) -> std::int16_t {
            MailMergeUseMailList_Rtf(first);
            return 0;
        };
        t[14].action = [](const QString &, const QString &) -> std::int16_t {
            EmailHeaderViewer();
            return 0;
        };
        t[11].action = [](const QString &first, const QString &second) -> std::int16_t {
            SendOneMessage(first, second);
            return 0;
        };
        t[9].action = [](const QString &, const QString &) -> std::int16_t {
            stopMailer();
            return 0;
        };
        t[13].action = [](const QString &first, const QString &second) -> std::int16_t {
            // The scheduler's run hands its job's id where a caller's thread would stand.
            const bool scheduled = rt::clip(first) == u"1" && !rt::clip(second).isEmpty();
            // The scheduled test above looks at the caller's first text, before the registry
            // setting may replace it with 2. So first 1 and second 55 reach the starter as 1,
            // blank and 55, or as 2, blank and 55 with background receiving on.
            const bool started = startReceive(backgroundReceive() ? QStringLiteral("2") : first,
                scheduled ? QString() : second, scheduled ? second : QString());
            // 1 tells the caller that no receiver was started, which includes the case that one is
            // already active.
            return started ? 0 : 1;
        };
        t[5].action = [](const QString &, const QString &) -> std::int16_t {
            PurgeEmailLogGet();
            return 0;
        };
        t[200].action = [](const QString &first, const QString &) -> std::int16_t {
            ViewMessageLog(first);
            return 0;
        };
        t[100].action = [](const QString &, const QString &) -> std::int16_t {
            R_MailingList1();
            return 0;
        };
        t[101].action = [](const QString &first, const QString &second) -> std::int16_t {
            // R_Email takes the two texts in the opposite order to the command.
            R_Email(second, first);
            return 0;
        };
        // The message windows run on the caller's context and return when they close.
        t[102].action = [](const QString &first, const QString &) -> std::int16_t {
            PrintEmailMessage(mailstore::WorkgroupStore, 1, first);
            return 0;
        };
        t[103].action = [](const QString &first, const QString &) -> std::int16_t {
            PrintEmailMessage(mailstore::WorkgroupStore, 2, first);
            return 0;
        };
        t[201].action = [](const QString &first, const QString &) -> std::int16_t {
            ViewEmailAttachment(mailstore::WorkgroupStore, QStringLiteral("1"), first);
            return 0;
        };
        t[202].action = [](const QString &first, const QString &) -> std::int16_t {
            ViewEMailReceive(mailstore::PersonalStore, first);
            return 0;
        };
        t[204].action = [](const QString &first, const QString &) -> std::int16_t {
            ViewEMailReceive(mailstore::WorkgroupStore, first);
            return 0;
        };
        // A new personal mail to the recipients in the second text, on the caller's context.
        t[16].action = [](const QString &first, const QString &second) -> std::int16_t {
            // The compose window on the caller's context; a stored mail starts the Outbox send.
            const auto compose = [&](ui::WindowContext &context) {
                CPERSONALMAILBOX mailbox(kmsys::records(context));
                mailbox.INIT(GV_CSYSTEM);
                // Without its folders the mailbox cannot be used, so no window opens and nothing
                // is sent.
                if (!mailbox.INITFOLDERS())
                    return false;
                UpdatePersonalMailBoxNewHtml(context, 0, mailbox, 0, first, QString(), QString(), second);
                // Only a completed request counts as a stored mail; closing the window in another
                // way leaves the Outbox send unstarted.
                return context.GLOBALRESPONSE() == ui::RequestCompleted;
            };
            bool stored = false;
            if (ui::WindowContext *calling = ui::WindowContext::calling()) {
                stored = compose(*calling);
            } else {
                ui::WindowContext own;
                stored = compose(own);
            }
            if (stored)
                SendStmpEmailOutboxPersonal(QStringLiteral("0"), QStringLiteral("0"));
            return 0;
        };
        t[30].action = [](const QString &, const QString &) -> std::int16_t {
            PersonalMailBox();
            return 0;
        };
        t[203].action = [](const QString &, const QString &) -> std::int16_t {
            // Unlike command 13, this one ignores whether a receiver started and returns 0 in both
            // cases.
            startReceive(backgroundReceive() ? QStringLiteral("2") : QStringLiteral("0"), QString());
            return 0;
        };
        return t;
    }();
    return table;
}

} // namespace

void KMPOST_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    // When begin refuses, nothing below runs, so the libraries are not initialised and the
    // dispatcher is not registered by this call.
    if (!state().begin(errors, settings))
        return;
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    // The contacts library links this one, so it is reached through the programs' start registry.
    initLibrary(QStringLiteral("kmcrm"), errors, settings);
    // Before any worker sends or receives mail.
    net::initMailLibraries();
    // Commands 13 and 203 need an installed starter, so this comes before the dispatcher that
    // makes them reachable is registered.
    mailreceive::installReceiveEmailStarter();
    registerLibraryDispatcher(QStringLiteral("kmpost"),
        [](const QString &first, const QString &second, std::int16_t command) { KMPOST(first, second, command); });
}

void KMPOST_KILL()
{
    if (!state().end())
        return;
    // The dispatcher is replaced by an empty one first, so that no new command is dispatched by
    // name into libraries that are being closed below.
    registerLibraryDispatcher(QStringLiteral("kmpost"), {});
    KMDATA_KILL();
    KMSYS_KILL();
    killLibrary(QStringLiteral("kmcrm"));
}

bool kmpostInitialised()
{
    return state().initialised();
}

bool kmpostKilled()
{
    return state().killed();
}

rt::ERRORCLASS *kmpostErrors()
{
    return state().errors();
}

// Gives -1 for an unknown code, which keeps it apart from 0, a known command that needs no right.
std::int32_t kmpostCommandRight(std::int16_t command)
{
    const auto it = commands().find(command);
    return it == commands().end() ? -1 : it->second.right;
}

std::int16_t KMPOST(const QString &first, const QString &second, std::int16_t command)
{
    // The work tables take fresh names in each run that uses them, never process-wide ones here.
    const auto it = commands().find(command);
    // Tested before the right, so an unavailable command says so whoever asks for it.
    if (it == commands().end() || !it->second.action) {
        commandNotAvailable();
        return 0;
    }
    // Command 14, for instance, is checked against right 2312, while command 10 has right 0 and
    // skips the lookup. A refusal shows the no-access text and returns 0, so a result of 0 does
    // not prove that the command ran.
    if (it->second.right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), it->second.right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return 0;
    }
    return it->second.action(first, second);
}

void setReceiveEmailStarter(ReceiveStarter starter)
{
    QMutexLocker lock(&hooksMutex());
    // A start that has already copied the previous starter still finishes with that one.
    receiveStarter() = std::move(starter);
}

void endReceiveEmailThread(std::int32_t threadNo)
{
    std::int32_t expected = threadNo;
    // A failed exchange writes the value it found into expected. If receiver 7 ends while the
    // number is still -1, expected becomes -1 and the second exchange clears the claim. If the
    // number is 9, it belongs to another receiver and stays.
    if (!receiveThread().compare_exchange_strong(expected, 0) && expected == -1)
        receiveThread().compare_exchange_strong(expected, 0); // ended before its start was recorded
}
