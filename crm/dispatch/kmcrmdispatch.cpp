/*
 * Maps command numbers to the windows and jobs of the library and guards each with an access
 * right. A table built once holds the right, the action and whether the action needs the caller's
 * context. Both KMCRM overloads look the command up there and have granted ask the right before
 * the action runs; the one without a context first finds or makes one where needed. A refusal is
 * shown to the user, or logged and reported to the scheduler when no one is at the screen.
 */
#include "crm/activities/activitylist.h"
#include "crm/activities/activityproject.h"
#include "crm/broadcast/broadcastresponse.h"
#include "crm/broadcast/broadcastwindow.h"
#include "crm/companies/categorylists.h"
#include "crm/codes/codetablewindows.h"
#include "crm/companies/companyform.h"
#include "crm/companies/companylist.h"
#include "crm/contacts/contactform.h"
#include "crm/contacts/contacthistory.h"
#include "crm/contacts/contactlist.h"
#include "crm/broadcast/directwindows.h"
#include "crm/doclinks/doclinkform.h"
#include "crm/doclinks/doclinklists.h"
#include "crm/lists/excludelists.h"
#include "crm/contacts/fieldsettings.h"
#include "crm/kmcrm.h"
#include "crm/lists/listtoolwindows.h"
#include "crm/mailcentre/mailaccounts.h"
#include "crm/mailcentre/mailclientwindow.h"
#include "crm/lists/maillistwindows.h"
#include "crm/lists/membergroups.h"
#include "crm/broadcast/messagewindows.h"
#include "crm/mailcentre/msgrulewindows.h"
#include "crm/mailcentre/outboxsend.h"
#include "crm/contacts/placelists.h"
#include "crm/broadcast/planmail.h"
#include "crm/search/quicksearchwindow.h"
#include "objects/contacts/requestletters.h"
#include "crm/contacts/userfieldlookup.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace
{

// Atomic because the flag may be set on one thread while a command asks its right on another.
std::atomic<bool> g_unattended { false };

// What a command does with the two strings of the call and the caller's context (always given to
// the commands that run on it; the others start a context of their own).
using Action = std::function<void(ui::WindowContext *, const QString &, const QString &)>;

struct Command {
    std::int32_t right;
    bool onCaller; // runs on the caller's context; the others start a window of their own
    Action action; // empty while the command's window is not part of this build
};

// 49 takes the copy buffer as it stands at the call: the pairs travel with the call on the form's
// context, not through the buffer another window may refill before the form reads it.
void contactForm(ui::WindowContext &context, std::int32_t request, std::optional<MultiCopyFields> prefill)
{
    // Without a prefill, one left on the context by an earlier call is taken off, so command 42
    // doesn't open with the pairs of a previous 49.
    if (prefill)
        setContactPrefill(context, *prefill);
    else
        takeContactPrefill(context);
    // The form reads its request from the context, so this must be set before the call. The
    // response is reset so that an old one can't be taken for this form's.
    context.GLOBALREQUEST() = request;
    context.GLOBALRESPONSE() = ui::NoResponse;
    UpdateContacts(context);
}

const std::map<std::int16_t, Command> &commands()
{
    // Filled by the lambda at the first call; the language makes that happen once even if several
    // threads arrive together. The table is const afterwards, so threads can read it without a
    // lock.
    static const std::map<std::int16_t, Command> table = [] {
        std::map<std::int16_t, Command> t;
        // The rights as the command table gives them, with the mail commands guarded by the rights
        // of the same actions in their own windows: 38 by the marketing plans' Perform (1615), the
        // broadcasts 39 and 48 by the message list's Broadcast (2164), the Outbox send 41 by the
        // work-group mailbox (2310).
        const std::pair<std::int16_t, std::int32_t> rights[] = { { 1, 1000 }, { 2, 1100 }, { 3, 10280 }, { 4, 0 },
            { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 10290 }, { 9, 1150 }, { 10, 2000 }, { 11, 2150 }, { 12, 0 },
            { 13, 1210 }, { 14, 1240 }, { 15, 2310 }, { 16, 10120 }, { 17, 10010 }, { 18, 2213 }, { 19, 2214 },
            { 20, 2215 }, { 21, 2218 }, { 22, 2217 }, { 23, 0 }, { 24, 2311 }, { 25, 1220 }, { 26, 0 }, { 27, 0 },
            { 28, 0 }, { 29, 0 }, { 30, 2410 }, { 31, 2420 }, { 32, 0 }, { 33, 0 }, { 34, 0 }, { 35, 0 }, { 36, 1230 },
            { 37, 1201 }, { 38, 1615 }, { 39, 2164 }, { 40, 0 }, { 41, 2310 }, { 42, 0 }, { 43, 0 }, { 44, 0 },
            { 45, 0 }, { 46, 1410 }, { 47, 1420 }, { 48, 2164 }, { 49, 0 }, { 50, 0 }, { 51, 0 }, { 52, 0 },
            { 100, 7015 }, { 101, 7050 }, { 102, 7115 }, { 103, 7120 }, { 104, 7110 }, { 105, 7125 }, { 106, 7060 },
            { 107, 7140 }, { 108, 7145 }, { 109, 7020 }, { 110, 7040 }, { 111, 7055 } };
        // Assigns whole entries with an empty action, so this must run before the actions are set
        // below. The commands flagged here are the ones for which a context is guaranteed; an
        // action that dereferences its context pointer, as 42, 44, 49 and 52 do, must be in this
        // list.
        for (const auto &[code, right] : rights)
            t[code] = Command { right, code == 38 || code == 42 || code == 44 || code == 49 || code == 52, {} };

        // An action set for a number that is absent from rights would create an entry with right
        // 0, which granted lets everyone run. A new command therefore needs its line in rights
        // first.
        t[1].action = [](ui::WindowContext *, const QString &, const QString &) {
            // Hands over the factory, not a window, so the window is made for the context of the
            // new thread.
            ui::WindowManager::startThread(&makeBrowseContacts);
        };
        t[100].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeViewContactByCompany);
        };
        t[14].action = [](ui::WindowContext *, const QString &, const QString &) { BrowseActivity(); };
        t[101].action = [](ui::WindowContext *, const QString &, const QString &) { ViewActivitybyContact(); };
        // These commands share one window and differ only in the code type: 4 opens it on "MC1",
        // 36 on "MD8". Each action keeps its type as a captured string, since the loop's variables
        // end with the loop.
        for (const auto &[code, type] :
            { std::pair { 4, "MC1" }, std::pair { 5, "MC2" }, std::pair { 6, "MD1" }, std::pair { 7, "MD2" },
                std::pair { 13, "MD3" }, std::pair { 25, "MD4" }, std::pair { 36, "MD8" }, std::pair { 37, "MD9" } })
            t[std::int16_t(code)].action = [type = QString::fromLatin1(type)](ui::WindowContext *, const QString &,
                                               const QString &) { kmcrm::BrowseControlCode(type); };
        // The same pattern with the other code window, BrowseControlDesc: 29 opens it on "MD5", 50
        // on "MC5". Moving a type between the two loops changes which window edits it.
        for (const auto &[code, type] : { std::pair { 29, "MD5" }, std::pair { 30, "MD6" }, std::pair { 31, "MD7" },
                 std::pair { 46, "MC3" }, std::pair { 47, "MC4" }, std::pair { 50, "MC5" } })
            t[std::int16_t(code)].action = [type = QString::fromLatin1(type)](ui::WindowContext *, const QString &,
                                               const QString &) { kmcrm::BrowseControlDesc(type); };
        t[9].action = [](ui::WindowContext *, const QString &, const QString &) {
            kmcrm::BrowseMemberGroup(QStringLiteral("ME1"));
        };
        t[3].action = [](ui::WindowContext *, const QString &, const QString &) {
            kmcrm::ContactFieldSetting(QStringLiteral("ContactProfile"));
        };
        t[8].action = [](ui::WindowContext *, const QString &, const QString &) {
            kmcrm::ContactFieldSetting(QStringLiteral("CompanyProfile"));
        };
        // 32 and 33 open the same window; the group name alone decides between the contact and the
        // company fields.
        t[32].action = [](ui::WindowContext *, const QString &, const QString &) {
            kmcrm::BrowseUserFldLookup(QStringLiteral("ContactProfile"));
        };
        t[33].action = [](ui::WindowContext *, const QString &, const QString &) {
            kmcrm::BrowseUserFldLookup(QStringLiteral("CompanyProfile"));
        };
        t[34].action = [](ui::WindowContext *, const QString &, const QString &) { BrowseDocLinks(); };
        t[35].action = [](ui::WindowContext *, const QString &, const QString &) { BrowseDocLinksByContact(); };
        t[45].action = [](ui::WindowContext *, const QString &, const QString &) { BrowseDocLinksByCompany(); };
        t[51].action = [](ui::WindowContext *, const QString &, const QString &) { BrowseDocLinksBygroup(); };
        t[52].action
            = [](ui::WindowContext *c, const QString &first, const QString &) { UpdateDocLinksFor(*c, first); };
        t[2].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeBrowseCompany);
        };
        t[23].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeBrowseState);
        };
        t[26].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeBrowseCity);
        };
        t[27].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeBrowsePrefix);
        };
        t[28].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeBrowseJobTitle);
        };
        // The first string is turned into a form request and placed on the context, where the
        // company form finds it. The context is dereferenced without a test, relying on the
        // onCaller flag of 44.
        t[44].action = [](ui::WindowContext *c, const QString &first, const QString &) {
            c->GLOBALREQUEST() = kmcrm::formRequest(44, first);
            c->GLOBALRESPONSE() = ui::NoResponse;
            UpdateCompanyProfile(*c);
        };
        t[102].action = [](ui::WindowContext *, const QString &, const QString &) { Q_EmailAddress(); };
        t[103].action = [](ui::WindowContext *, const QString &, const QString &) { Q_PhonesNo(); };
        t[104].action = [](ui::WindowContext *, const QString &, const QString &) { Q_Contact(); };
        t[105].action = [](ui::WindowContext *, const QString &, const QString &) { Q_ContactDuplicate(); };
        t[106].action = [](ui::WindowContext *, const QString &, const QString &) { ViewMsgBroadcastResponse(); };
        t[107].action = [](ui::WindowContext *, const QString &, const QString &) { Q_DocumentLinks(); };
        t[108].action = [](ui::WindowContext *, const QString &, const QString &) { Q_EmailMsg(); };
        // Opens the contact form with the request read from the first string and, by nullopt, with
        // no copied fields.
        t[42].action = [](ui::WindowContext *c, const QString &first, const QString &) {
            contactForm(*c, kmcrm::formRequest(42, first), std::nullopt);
        };
        // Always an insert, whatever the strings say. multiCopyBuffer() is read here, at the call,
        // and its pairs go to the form on the context.
        t[49].action = [](ui::WindowContext *c, const QString &, const QString &) {
            contactForm(*c, ui::InsertRecord, multiCopyBuffer());
        };
        // For 39 and 48 the second string is also the id that granted reports to the scheduler on
        // a refusal, so the order of the two strings matters beyond this call.
        t[39].action = [](ui::WindowContext *, const QString &first, const QString &second) {
            BroadCastEmail(QStringLiteral("1"), first, second);
        };
        t[48].action = [](ui::WindowContext *, const QString &first, const QString &second) {
            BroadCastEmail_Direct(QStringLiteral("1"), first, second);
        };
        t[38].action = [](ui::WindowContext *, const QString &first, const QString &second) {
            SendStmpEmailPlan(first, second);
        };
        // The four factories have the same signature, so one loop can pair them with their
        // commands; each action captures its own factory pointer.
        for (const auto &[code, factory] :
            { std::pair { 18, &kmcrm::makeMailListSplitter }, std::pair { 19, &kmcrm::makeMailListMerge },
                std::pair { 20, &kmcrm::makeMailListFilter }, std::pair { 22, &kmcrm::makeMailListExcludeFilter } })
            t[std::int16_t(code)].action = [factory](ui::WindowContext *, const QString &, const QString &) {
                ui::WindowManager::startThread(factory);
            };
        // Wrapped in a lambda because this factory takes the list type "MCR" besides the context,
        // while startThread supplies only the context.
        t[21].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(
                [](ui::WindowContext &c) { return kmcrm::makeBrowseExcludeList(c, QStringLiteral("MCR")); });
        };
        t[10].action = [](ui::WindowContext *, const QString &, const QString &) {
            kmcrm::BrowseMailList(QStringLiteral("MCR"));
        };
        t[11].action = [](ui::WindowContext *, const QString &, const QString &) { kmcrm::BrowseMessages(); };
        t[16].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&kmcrm::makeBrowseMessageRules);
        };
        // The first string is the mode that automaticEndEvent tests, and the second is the id
        // reported if the right is refused.
        t[41].action = [](ui::WindowContext *, const QString &first, const QString &second) {
            SendStmpEmailOutbox(first, second);
        };
        t[15].action = [](ui::WindowContext *, const QString &, const QString &) { kmcrm::EmailClient(); };
        t[24].action = [](ui::WindowContext *, const QString &, const QString &) { kmcrm::EmailCenter(); };
        t[17].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&kmcrm::makeBrowseMailServer);
        };
        t[43].action = [](ui::WindowContext *, const QString &, const QString &) { InitNettalk(); };
        t[109].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeViewContactByCategory);
        };
        t[110].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeViewCompanyByCategory);
        };
        t[111].action = [](ui::WindowContext *, const QString &, const QString &) {
            ui::WindowManager::startThread(&makeViewActivityByProject);
        };
        return t;
    }();
    return table;
}

// The scheduler's runs, which no one watches at the screen and whose end the scheduler waits for:
// the event that tells it, 0 for a run by hand. The broadcasts 39 and 48 always run so; the Outbox
// send 41 with mode "1".
int automaticEndEvent(std::int16_t command, const QString &first)
{
    switch (command) {
    case 39:
    case 48:
        return 1155;
    case 41:
        // Mode "1" gives 1156; any other mode is a run by hand and gives 0, so a refusal can be
        // shown on the screen. The text is clipped so that a blank-padded "1" still matches.
        return rt::clip(first) == u"1" ? 1156 : 0;
    default:
        return 0;
    }
}

// Asks the command's right; a refusal shows the no-access box. In the agent or in a scheduler's run,
// where no one would answer it, it is only logged, and the run still tells the scheduler its end
// with the id it was started with (the second string: a broadcast's message, an Outbox send's id).
bool granted(std::int32_t right, std::int16_t command, const QString &first, const QString &reportId)
{
    // Right 0 means the command is open to everyone, and the access check isn't called at all for
    // it.
    if (right == 0 || accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), right)))
        return true;
    // Example: 39 refused has right 2164 and end event 1155, so it is logged and 1155 is posted
    // with the second string as id. Command 1 refused has event 0: it shows the box, or in
    // unattended mode is only logged, with nothing posted.
    const int endEvent = automaticEndEvent(command, first);
    if (g_unattended.load() || endEvent != 0) {
        qWarning("kmcrm: command %d: right %d refused to user %s", int(command), int(right),
            qPrintable(GV_CSYSTEM.UP.USERID.str()));
        // Posted even though nothing ran, because the scheduler waits for this event and would
        // otherwise not learn that the run is over.
        if (endEvent != 0)
            ui::WindowContext::post(GV_BCAST_MAIL_THREAD, endEvent, reportId);
    } else {
        OverWrite2(QString(), QString(), noAccessText());
    }
    return false;
}

} // namespace

// Gives the right without asking it: -1 for a number not in the table, 0 for a command open to
// everyone. A command whose action is empty still answers with its right, so a result of 0 or more
// doesn't mean that it can run.
std::int32_t kmcrmCommandRight(std::int16_t command)
{
    const auto it = commands().find(command);
    return it == commands().end() ? -1 : it->second.right;
}

// While on, refusals are logged instead of shown. It changes only how a refusal is told, not which
// commands are granted.
void setKmcrmUnattended(bool on)
{
    g_unattended.store(on);
}

// The overload that runs on a given context. Availability is tested before the right, so an
// unknown command is answered as not available without asking the user's rights.
void KMCRM(ui::WindowContext &caller, const QString &first, const QString &second, std::int16_t command)
{
    const auto it = commands().find(command);
    if (it == commands().end() || !it->second.action)
        return commandNotAvailable();
    if (!granted(it->second.right, command, first, second))
        return;
    // Every action gets the caller's context here, though only those flagged onCaller may count on
    // it, since the other overload passes null to the rest.
    it->second.action(&caller, first, second);
}

// The overload the library registers as its dispatcher. It takes one of three ways: on the calling
// window's context, on a fresh context for a flagged command, or with no context for the rest. The
// right is asked once on each way, by the other overload on the first two and here on the last.
void KMCRM(const QString &first, const QString &second, std::int16_t command)
{
    const auto it = commands().find(command);
    if (it == commands().end() || !it->second.action)
        return commandNotAvailable();
    // A window's action calls on its own context; a menu command has none. A form on the caller's
    // thread then gets a new context, where there is no contact to show or change: only an insert.
    if (ui::WindowContext *calling = ui::WindowContext::calling()) {
        KMCRM(*calling, first, second, command);
        return;
    }
    if (it->second.onCaller) {
        // With no calling window, a flagged command goes on only if its strings ask for an insert
        // or for no particular request. A request to change or delete ends here silently, before
        // the right is asked.
        const ui::Request request = kmcrm::formRequest(command, first);
        if (request != ui::NoRequest && request != ui::InsertRecord)
            return;
        // Lives only until the call below returns, so an action run this way must finish with the
        // context by then and not keep its address.
        ui::WindowContext own;
        KMCRM(own, first, second, command);
        return;
    }
    // The null context is right for these commands because they aren't flagged onCaller; an action
    // that used it would have to be flagged in the table.
    if (granted(it->second.right, command, first, second))
        it->second.action(nullptr, first, second);
}
