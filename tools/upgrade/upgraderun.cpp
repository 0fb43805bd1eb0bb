/*
 * Runs the upgrade chain over an installation and records how far each company came. RunUpgrade()
 * first sends the key and move commands their own way, then takes the installation's flag, runs
 * the steps in a fixed order and stamps the version last. The steps share one Run, which carries
 * the table context, the INI keys and the list of companies still due. Whether a company is due is
 * read from the log in its own folder, and the same log gets the version once the company has
 * finished. A rerun therefore takes up only the companies left behind.
 */
#include "tools/upgrade/upgraderun.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/user_com.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/sealed.h"
#include "platform/rt/text.h"
#include "platform/store/sharedflag.h"
#include "platform/store/table.h"
#include "sys/databases.h"
#include "sys/dataversion.h"
#include "sys/login.h"
#include "sys/setallfilename.h"
#include "tools/upgrade/keycommands.h"
#include "tools/upgrade/progress.h"
#include "tools/upgrade/servermove.h"
#include "tools/upgrade/steps.h"

#include <QFile>
#include <QSet>
#include <QLocale>
#include <QTextStream>

namespace upgrade
{

namespace
{

const QString kSection = QStringLiteral("Kestrova_Upgrade");
// The one version that goes into the companies' logs, the INI key and the data's own mark.
const QString kVersion = QString::fromLatin1(kmsys::kDataVersion);

// A company code names a folder right inside the installation folder, nothing else.
bool plainCode(const QString &code)
{
    return !code.isEmpty() && code != u"." && code != u".." && !code.contains(u'/') && !code.contains(u'\\');
}

} // namespace

Run::Run()
    : m_context(kmdata::registry())
{
}

Run::~Run() = default;

Progress &Run::progress()
{
    // The window object is made at its first use and belongs to the Run, so the reference holds as
    // long as the Run does.
    if (!m_progress)
        m_progress = std::make_unique<Progress>();
    return *m_progress;
}

QString Run::key(const QString &name) const
{
    return rt::readIni(GV_CSYSTEM.KM.INIFILE.str(), kSection, name);
}

void Run::setKey(const QString &name, const QString &value) const
{
    rt::writeIniOrTell(GV_CSYSTEM.KM.INIFILE.str(), kSection, name, value);
}

bool Run::toDo(const QString &name) const
{
    // Only "1" means done: "0", "10" or any other text leaves the step to do. A missing or blank
    // key is written as "0", so a question about a step can change the INI file.
    const QString value = rt::clip(key(name).left(10));
    if (value.isEmpty())
        setKey(name, QStringLiteral("0"));
    return value != u"1";
}

QString Run::fileIn(const QString &folder, const QString &file)
{
    // Gives "a/b" for the folder "a" as well as for "a/".
    return folder.endsWith(u'/') ? QString(folder + file) : QString(folder + u'/' + file);
}

QString Run::installFile(const QString &file) const
{
    return fileIn(GV_CSYSTEM.KM.INSTALL_DIR.str(), file);
}

QList<Company> Run::companies()
{
    QList<Company> out;
    abc::FileManager &list = kmdata::Access_USER_COM(m_context);
    // A true result means the list did not open, and the caller then gets no companies.
    if (GV_CHKOPEN.OPENFILE(list, QStringLiteral("S")))
        return out;
    const auto &uco = list.rec<kmdata::USER_COM_Record>();
    list.set(list.info().keyIndex("PK_COMPANY"));
    while (list.next().ok()) {
        Company c;
        c.code = rt::clip(uco.COMPANY.str());
        c.name = rt::clip(uco.NAME1.str());
        c.dataPath = rt::clip(uco.DATAPATH.str());
        if (!plainCode(c.code)) {
            // A code that would lead out of the installation folder is never followed.
            m_unfinished.insert(c.code);
            continue;
        }
        c.folder = kmsys::databaseFolder(c.code);
        out.push_back(c);
    }
    list.close();
    // The logs are looked at only after the list has been read to its end and closed. A company
    // whose log already holds the version is left out, so the steps do not see it again.
    QList<Company> due;
    for (const Company &c : out)
        if (!isCurrent(*this, c.folder))
            due.push_back(c);
    return due;
}

bool isCurrent(Run &run, const QString &folder)
{
    // A log that is missing or cannot be read answers 0, which makes the folder due rather than
    // current.
    return WriteUpgradeLog(run, 0, folder, QStringLiteral("VERSION")) == 1;
}

// The result's meaning depends on the mode. Mode 0 looks the key up and returns 1 when it is
// logged, 0 when it is not or the log cannot be read. Modes 1 and 2 write the record and return 0
// on success, 1 on failure; mode 1 stores the caller's text, mode 2 the version.
std::int16_t WriteUpgradeLog(Run &run, std::int16_t mode, const QString &folder, const QString &key, const QString &text)
{
    abc::Context &context = run.context();
    abc::FileManager &log = kmdata::Access_CTRLCODE(context);
    // The log may still be open on another folder's file, so it is closed before it is given a new
    // name.
    log.close();
    const QString file = Run::fileIn(folder, QStringLiteral("ctrlcode.tps"));
    context.setFileName(log.info(), file);
    bool exists = false;
    // Never taken as missing when it cannot be looked for: making it would empty a log that is there.
    if (store::Error e = store::tableExists(context.session(), file, exists)) {
        // A look-up fails silently, while a write tells the user why nothing was logged.
        if (mode != 0)
            inform(QStringLiteral("Unable to open upgrade log. |File=") + file + u'|' + e.text());
        return mode == 0 ? 0 : 1;
    }
    // A look-up changes nothing: only a write makes a missing log.
    if (!exists && mode == 0)
        return 0;
    if (!exists) {
        if (store::Error e = log.create()) {
            inform(QStringLiteral("Unable to create upgrade log. |File=") + file + u'|' + e.text());
            return 1;
        }
    }
    // A log that is already open is as good as one opened here.
    if (store::Error e = log.openFile(); e && e.code != store::FileAlreadyOpen) {
        if (mode != 0)
            inform(QStringLiteral("Unable to open upgrade log. |File=") + file + u'|' + e.text());
        return mode == 0 ? 0 : 1;
    }
    auto &ctr = log.rec<kmdata::CTRLCODE_Record>();
    log.clearBuffer();
    ctr.TYPE = "LOG";
    ctr.CODESTR = key;
    const bool found = log.fetch("TYPE_KEY").ok();
    std::int16_t result = 0;
    if (mode == 0) {
        result = found && ctr.SYSTEM1 == 1 ? 1 : 0;
    } else if (mode == 1 || mode == 2) {
        // With no record found, the buffer is emptied and the key set again, so that the insert
        // starts from a clean record. A found record keeps its other fields.
        if (!found) {
            log.clearBuffer();
            ctr.TYPE = "LOG";
            ctr.CODESTR = key;
        }
        ctr.DESCRIPTION = mode == 2 ? kVersion : text;
        // This is the mark a look-up tests: a record without the 1 counts as not logged.
        ctr.SYSTEM1 = 1;
        ctr.SYSTEM3 = rt::today();
        ctr.SYSTEM4 = rt::clockNow();
        const store::Error e = found ? log.update() : log.insert();
        if (e) {
            inform((found ? QStringLiteral("Unable to update upgrade log. |File=") : QStringLiteral("Unable to add upgrade log. |File="))
                + file + u'|' + e.text() + u'|' + e.driverText);
            result = 1;
        }
    }
    log.close();
    context.setFileName(log.info(), QString());
    return result;
}

CommandLine ReadUpgradeCommandLine(const QStringList &arguments)
{
    CommandLine line;
    for (const QString &a : arguments) {
        // The split is at the first equals sign, so a value may hold more of them. The name is
        // trimmed and its case ignored, the value is cut to a fixed length, and the last of
        // several equal names wins.
        const qsizetype eq = a.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = a.left(eq).trimmed();
        if (name.compare(QLatin1String("conv"), Qt::CaseInsensitive) == 0)
            line.conv = a.mid(eq + 1).left(20);
        else if (name.compare(QLatin1String("ver"), Qt::CaseInsensitive) == 0)
            line.ver = a.mid(eq + 1).left(5);
        else if (name.compare(QLatin1String("seen"), Qt::CaseInsensitive) == 0)
            line.seen = a.mid(eq + 1).left(20);
    }
    return line;
}

UpgradeFlags ReadUpgradeFlags(Run &run)
{
    UpgradeFlags f;
    const auto read = [&](const QString &name, QString &flag) {
        // Only the first character counts, and a blank flag is stored as "0". RunUpgrade() runs a
        // flagged step on exactly "0", so any other character skips it.
        flag = run.key(name).left(1);
        if (rt::clip(flag).isEmpty()) {
            flag = QStringLiteral("0");
            run.setKey(name, flag);
        }
    };
    read(QStringLiteral("v220"), f.v220);
    read(QStringLiteral("v260"), f.v260);
    read(QStringLiteral("v420Memo"), f.v420Memo);
    read(QStringLiteral("v425Company"), f.v425Company);
    read(QStringLiteral("v435EmailDef"), f.v435EmailDef);
    return f;
}

QString upgradeDateText(const QDateTime &when)
{
    // The C locale keeps the month names and AM/PM the same on every workstation: 14:07 is written
    // as 02:07PM.
    return QLocale::c().toString(when, QStringLiteral("d MMM yyyy  hh:mmAP"));
}

void StampUpgradeVersion(Run &run)
{
    // The date is stamped even when some company did not finish; the version is not.
    run.setKey(QStringLiteral("LastUpgradeDate"), upgradeDateText(QDateTime::currentDateTime()));
    bool everyCompany = true;
    abc::FileManager &list = kmdata::Access_USER_COM(run.context());
    QList<Company> all;
    if (!GV_CHKOPEN.OPENFILE(list, QStringLiteral("S"))) {
        const auto &uco = list.rec<kmdata::USER_COM_Record>();
        list.set(list.info().keyIndex("PK_COMPANY"));
        while (list.next().ok()) {
            Company c;
            c.code = rt::clip(uco.COMPANY.str());
            all.push_back(c);
        }
        list.close();
    }
    // One company left behind does not end the loop: those that did finish still get their log
    // record, and the next run passes over them.
    for (Company &c : all) {
        if (!plainCode(c.code)) {
            everyCompany = false;
            continue;
        }
        c.folder = kmsys::databaseFolder(c.code);
        if (isCurrent(run, c.folder))
            continue;
        // Only a company that came through every step of this run is of this version now.
        if (!run.finished(c) || WriteUpgradeLog(run, 2, c.folder, QStringLiteral("VERSION")) != 0)
            everyCompany = false;
    }
    if (!everyCompany)
        return;
    run.setKey(QStringLiteral("LastUpgradeVer"), kVersion);
    if (const store::Error e = kmsys::stampDataVersion(run.context(), kVersion))
        inform(QStringLiteral("Unable to mark the data's version.|") + e.text());
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Exclamation);
}

bool ask(const QString &text)
{
    // Yes is the default button, and only Yes counts as consent.
    return rt::message(text, rt::kInformationWindow, rt::Icon::Exclamation, rt::ButtonSet::YesNo, rt::Button::Yes)
        == rt::Button::Yes;
}

namespace
{

// The boxes of a command that answers on the terminal: each text written once, plainly, as the
// command's own answer; what a standing cause keeps back stays out of it.
class TerminalAnswers : public rt::MessagePresenter
{
public:
    // Takes over the message boxes and silences the message log for as long as the object lives;
    // the destructor puts both back.
    explicit TerminalAnswers(QTextStream &err)
        : m_err(err)
        , m_previous(rt::setMessagePresenter(this))
        , m_previousLog(rt::setMessageLog([](const QString &) {}))
    {
    }
    ~TerminalAnswers() override
    {
        rt::setMessagePresenter(m_previous);
        rt::setMessageLog(m_previousLog);
    }

    rt::Button present(const rt::MessageRequest &request) override
    {
        // Nobody is asked: the text is written and the default button is the answer, so a box
        // cannot hold up the command.
        say(request.displayText());
        return request.effectiveDefault();
    }
    std::optional<QString> chooseFile(const rt::FileChoiceRequest &) override { return std::nullopt; }

    // Lines said before are not said again.
    void say(const QString &text)
    {
        // Lines are compared one by one after trimming: "A, B" on two lines and then "B, C" on two
        // lines write A, B and C once each.
        for (const QString &l : QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n')) {
            const QString line = l.trimmed();
            if (line.isEmpty() || m_said.contains(line))
                continue;
            m_said.insert(line);
            m_err << line << Qt::endl;
        }
    }

private:
    // Held by reference, so the stream must outlive this object.
    QTextStream &m_err;
    rt::MessagePresenter *m_previous;
    rt::MessageLog m_previousLog;
    QSet<QString> m_said;
};

} // namespace

// Returns a command's own result, or 1 when another upgrade holds the flag. Otherwise 0 says that
// the run came to its end, not that each company was upgraded.
int RunUpgrade(const QStringList &arguments)
{
    const CommandLine line = ReadUpgradeCommandLine(arguments);
    // The installation key's commands are a run of their own: no upgrade step runs with them.
    // So is the move to a server. They answer on the terminal, each thing once: what the start's
    // boxes said is not said again by the command's answer.
    if (isKeyCommand(arguments) || isMoveCommand(arguments)) {
        QTextStream err(stderr);
        // In place before INIT(), so that the boxes of the start go to the terminal too.
        TerminalAnswers answers(err);
        // A workstation that imports the office's key has no use for one of its own first.
        QString ignored;
        rt::makeNoSealingKey(argumentValue(arguments, QStringLiteral("importkey"), ignored));
        GV_CSYSTEM.INIT();
        QFile in;
        QTextStream out(stdout);
        // The command's refusal is collected here first and then goes through say(), which drops
        // the lines a box has already written.
        QString refused;
        QTextStream said(&refused);
        QIODevice *input = in.open(stdin, QIODevice::ReadOnly) ? &in : nullptr;
        const int result = isKeyCommand(arguments) ? RunKeyCommand(arguments, input, out, said)
                                                   : RunMoveCommand(arguments, input, out, said);
        said.flush();
        answers.say(refused);
        return result;
    }
    GV_CSYSTEM.INIT();
    // One copy at a time for the installation, whichever workstation runs it; the flag of a copy
    // that crashed or was killed went with its process.
    store::SharedFlag flag(GV_CSYSTEM.KM.INSTALL_DIR.str(), QString::fromLatin1(kmsys::kUpgradeFlag));
    // Held until this function returns. The move command takes the same flag itself, which is one
    // reason it is handled above.
    if (!flag.set()) {
        inform(QStringLiteral("Another upgrade is in progress.|Upgrade aborted.|"));
        return 1;
    }
    GV_SYSDT = GV_CSYSTEM.KM.SYSDT;
    GV_CURRENCY = GV_CSYSTEM.KM.CURRENCY.str().left(3);

    Run run;
    const QString conv = rt::clip(line.conv);
    // A start with seen= and no conv= ends here when the data is of this version or a newer one:
    // the INI key takes over the data's version and no step runs. Data without a version goes
    // through the whole chain.
    if (!line.seen.isEmpty() && conv.isEmpty()) {
        const QString data = kmsys::dataVersion(run.context());
        if (!data.isEmpty() && compareVersions(data, kVersion) >= 0) {
            run.setKey(QStringLiteral("LastUpgradeVer"), data);
            return 0;
        }
    }
    // A conv= run does its one step whatever the step's flag says, and stamps no version. An
    // unknown conv= value falls through to the whole chain.
    if (conv.compare(QLatin1String("kb420"), Qt::CaseInsensitive) == 0) {
        ConvertV420Memo(run);
        return 0;
    }
    if (conv.compare(QLatin1String("cm425"), Qt::CaseInsensitive) == 0) {
        ConvertV425Company(run);
        return 0;
    }
    // Read once before the first step, so a flag that a step changes does not alter which steps
    // this run calls.
    const UpgradeFlags flags = ReadUpgradeFlags(run);
    SETALLFILENAME();
    FixAutoNumbers(run);
    RebuildUserAccess(run);
    if (flags.v260 == u"0")
        ConvertV260SalesOrders(run);
    if (flags.v420Memo == u"0")
        ConvertV420Memo(run);
    if (flags.v425Company == u"0")
        ConvertV425Company(run);
    if (flags.v435EmailDef == u"0")
        ConvertV435MailServers(run);
    // From here on no flag is tested: these steps are called on each full run.
    ConvertV435Invoices(run);
    ConvertV435InvoiceHistory(run);
    ConvertV460Contacts(run);
    ConvertV470Toolbars(run);
    ConvertV475MessageRules(run);
    ConvertV480Contacts(run);
    ConvertV480(run);
    ConvertV485(run);
    ConvertV490(run);
    ConvertV500(run);
    ConvertV505(run);
    // Has to come last, because it asks the Run which companies finished the steps above.
    StampUpgradeVersion(run);
    return 0;
}

} // namespace upgrade
