#include "sys/kmsys.h"

#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/rt/process.h"
#include "data/dispatchers.h"
#include "sys/agenttoken.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/admin/clearuserfield.h"
#include "sys/admin/installationkey.h"
#include "sys/admin/userlog.h"
#include "sys/admin/usertabs.h"
#include "sys/admin/userwindows.h"
#include "sys/settings/helpviewer.h"
#include "sys/settings/settings.h"
#include "sys/settings/stopwatch.h"
#include "sys/services/dialup.h"
#include "sys/services/previewhtml.h"
#include "sys/imports/importwindows.h"
#include "sys/imports/clipwindows.h"
#include "sys/imports/mailimportwindows.h"
#include "sys/imports/pastewindows.h"
#include "sys/imports/installwindows.h"
#include "sys/imports/orderwindows.h"
#include "sys/imports/productwindows.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/currencies.h"
#include "sys/lookups/salescodes.h"
#include "sys/lookups/places.h"
#include "sys/agentstart.h"
#include "platform/rt/messages.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <map>
#include <mutex>

namespace
{

LibraryState &state()
{
    static LibraryState s("kmsys");
    return s;
}

std::function<void()> g_close;

// The commands whose windows belong to a library above this one, as that library handed them in.
std::mutex g_handedInMutex;
std::map<std::int16_t, std::function<void(const QString &second)>> g_handedIn;

struct Command {
    std::int32_t right;
    // Empty while the command's window is not part of this build.
    std::function<void(const QString &second)> action;
};

const std::map<std::int16_t, Command> &commands()
{
    static const std::map<std::int16_t, Command> table = [] {
        std::map<std::int16_t, Command> t;
        const std::pair<std::int16_t, std::int32_t> rights[] = { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 2570 },
            { 6, 0 }, { 7, 0 }, { 8, 10330 }, { 9, 10295 }, { 10, 1801 }, { 11, 1810 }, { 12, 6010 }, { 13, 2590 },
            { 14, 2600 }, { 100, 10300 }, { 101, 0 }, { 102, 10310 }, { 103, 10320 }, { 104, 10301 }, { 105, 0 },
            { 106, 0 }, { 107, 0 }, { 200, 250 }, { 201, 252 }, { 202, 255 }, { 203, 256 }, { 204, 251 },
            { 205, 700 }, { 206, 253 }, { 207, 254 }, { 208, 350 }, { 500, 0 }, { 501, 0 }, { 503, 0 }, { 504, 0 },
            { 505, 0 } };
        for (const auto &[code, right] : rights)
            t[code] = Command { right, {} };
        // Modal windows of their own context: the context lives as long as the window runs.
        const auto modal = [](auto run) {
            return [run](const QString &) {
                ui::WindowContext context;
                run(context);
            };
        };
        t[1].action = [](const QString &) { ui::WindowManager::startThread(&makeBrowseSystemUser); };
        // Clearing a user field runs beside the window that asked for it.
        for (const auto &[code, profile] : { std::pair { 3, "ContactProfile" }, std::pair { 4, "CompanyProfile" } })
            t[std::int16_t(code)].action = [profile = QString::fromLatin1(profile)](const QString &) {
                ui::WindowManager::startThread(
                    [profile](ui::WindowContext &c) { return kmsys::makeClearUserField(c, profile); });
            };
        t[2].action = [](const QString &) { ui::WindowManager::startThread(&makeBrowseCountry); };
        t[7].action = [](const QString &) { ui::WindowManager::startThread(&makeBrowseChangePassword); };
        t[8].action = [](const QString &) { ui::WindowManager::startThread(&makeBrowseUserLog); };
        // The code tables kept as maintenance lists, each on a context of its own.
        t[5].action = [](const QString &) { ui::WindowManager::startThread(&makeValid_Currency); };
        t[6].action = [](const QString &) {
            ui::WindowManager::startThread(
                [](ui::WindowContext &c) { return makeValid_Carrier(c, QString(), QStringLiteral("ME2")); });
        };
        for (const auto &[code, type] : { std::pair { 10, "ME4" }, std::pair { 11, "ME5" }, std::pair { 12, "ME6" } })
            t[std::int16_t(code)].action = [type = QString::fromLatin1(type)](const QString &) {
                ui::WindowManager::startThread(
                    [type](ui::WindowContext &c) { return makeValid_KmControlDesc(c, QString(), type); });
            };
        t[13].action = [](const QString &) { ui::WindowManager::startThread(&makeValid_CreditTerm); };
        t[200].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportContact); };
        t[202].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportOutlookContact); };
        t[203].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportOutlookMail); };
        t[204].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportContactCopyPaste); };
        t[205].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportContactClipBoard); };
        t[208].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportStates); };
        t[201].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportContactTps); };
        t[206].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportProduct); };
        t[207].action = [](const QString &) { ui::WindowManager::startThread(&kmsys::makeImportSalesOrder); };
        t[14].action = [](const QString &) { ui::WindowManager::startThread(&makeValid_CollectionComm); };
        t[9].action = modal([](ui::WindowContext &c) { kmsys::UserTabFieldSetting(c, QStringLiteral("0")); });
        t[100].action = [](const QString &) { SystemSetting_Km(); };
        t[101].action = [](const QString &second) { ShowTimer(second); };
        t[102].action = [](const QString &) { UserPreference(); };
        t[103].action = [](const QString &) {
            // The program keeps no password: the agent logs in with a one-time token, handed over in
            // a private file, never on its command line.
            const QString user = GV_CSYSTEM.UP.USERID.str();
            const QString company = GV_CSYSTEM.KM.COMPANY.str();
            if (!startAgentProgram(user, issueAgentToken(user, company), company))
                rt::message(QStringLiteral("Unable to start the automation agent."));
        };
        t[104].action = [](const QString &) { SaleSystemOption(); };
        t[105].action = [](const QString &) {
            // The designer is a program of its own: a missing or broken one is said, not passed over.
            if (const rt::ProcessResult r = rt::startDetached(rt::programPath(QStringLiteral("formlayout")), {}); !r.ok())
                rt::message(r.errorText, rt::kInformationWindow, rt::Icon::Exclamation);
        };
        // The installation key's export and import ask for their file and answer on the caller's thread.
        t[106].action = [](const QString &) { kmsys::ExportInstallationKey(); };
        t[107].action = [](const QString &) { kmsys::ImportInstallationKey(); };
        t[503].action = [](const QString &) { SHOWHTMLHELP(QString(), QStringLiteral("kestrova.chm")); };
        t[504].action
            = [](const QString &) { KestrovaAboutBox(QString(), QStringLiteral("Kestrova"), QStringLiteral("5.10")); };
        // 501 (printer set-up) and 505 (reports archive) are the reports library's windows: it hands
        // them in at its start (registerKmsysCommand).
        t[500].action = [](const QString &) {
            if (g_close) {
                g_close();
                return;
            }
            if (QWidget *window = QApplication::activeWindow())
                window->close();
        };
        return t;
    }();
    return table;
}

} // namespace

void KMSYS_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    if (!state().begin(errors, settings))
        return;
    // The contacts library calls this one back; it is reached through the programs' registry, so
    // this library does not link it.
    initLibrary(QStringLiteral("kmcrm"), errors, settings);
    KMDATA_INIT(errors, settings);
    registerLibraryDispatcher(QStringLiteral("kmsys"), &KMSYS);
    installHelpViewer();
    // Mail threads ask for the network's reachability; its backend is loaded here, on the main thread.
    dun::loadReachability();
    kmsys::installLookups();
}

void KMSYS_KILL()
{
    if (!state().end())
        return;
    registerLibraryDispatcher(QStringLiteral("kmsys"), {});
    killLibrary(QStringLiteral("kmcrm"));
    KMDATA_KILL();
}

bool kmsysInitialised()
{
    return state().initialised();
}

std::int32_t kmsysCommandRight(std::int16_t command)
{
    const auto it = commands().find(command);
    return it == commands().end() ? -1 : it->second.right;
}

void setKmsysCloseHandler(std::function<void()> handler)
{
    g_close = std::move(handler);
}

bool registerKmsysCommand(std::int16_t command, std::function<void(const QString &second)> action)
{
    const auto it = commands().find(command);
    if (it == commands().end() || it->second.action)
        return false;
    const std::lock_guard lock(g_handedInMutex);
    if (action)
        g_handedIn[command] = std::move(action);
    else
        g_handedIn.erase(command);
    return true;
}

void KMSYS(const QString &, const QString &second, std::int16_t command)
{
    const auto it = commands().find(command);
    std::function<void(const QString &)> action = it == commands().end() ? nullptr : it->second.action;
    if (it != commands().end() && !action) {
        const std::lock_guard lock(g_handedInMutex);
        if (const auto h = g_handedIn.find(command); h != g_handedIn.end())
            action = h->second;
    }
    if (!action)
        return commandNotAvailable();
    if (it->second.right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), it->second.right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    action(second);
}

