// The conversions of 4.80 and 4.85: the contacts' new fields, and the work-group mail store, whose
// raw messages, attached files and message bodies all become attachment records.

#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/dictionary/tables/v475kmc.h"
#include "data/dictionary/tables/v475km_recmath.h"
#include "data/dictionary/tables/v480km_recmail.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/rt/text.h"
#include "platform/store/condition.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tools/upgrade/conversion.h"
#include "tools/upgrade/mailsteps.h"
#include "tools/upgrade/progress.h"
#include "tools/upgrade/steps.h"
#include "tools/upgrade/upgraderun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace upgrade
{

namespace
{

const QString kMailTitle = QStringLiteral("Upgrade work group email");

// Whether the attachment records hold one of this type for a message.
bool hasRecord(store::Table &attachments, const QString &message, const char *type)
{
    const abc::TableInfo &info = kmdata::KM_RECMATH::info();
    store::Row want = blankRecord(info), row;
    Fields w(info, want);
    w["SOID"] = message;
    w["TYPE1"] = QString::fromLatin1(type);
    store::RowId id;
    return attachments.fetch(info.keyIndex("DK_SOID"), want, row, id).ok();
}

// Adds an attachment record of a message holding this content, unless one of the type is there.
store::Error addContent(store::Table &attachments, const QString &message, const char *type, const QByteArray &content)
{
    if (hasRecord(attachments, message, type))
        return store::Error();
    const abc::TableInfo &info = kmdata::KM_RECMATH::info();
    store::Row row = blankRecord(info);
    Fields f(info, row);
    f["OID"] = GV_CSYSTEM.GETOID(2).str();
    f["SOID"] = message;
    f["TYPE1"] = QString::fromLatin1(type);
    f["BLOB_SIZE"] = std::int64_t(content.size());
    f["FILE_BLOB"] = content;
    return attachments.insert(row);
}

enum PassOutcome { Done, Skip, Failed, Stop };

// Opens a file of the mail store for a pass: a file of another layout passes the company by unless
// `mustOpen`; any other error asks whether to go on with the next company.
PassOutcome openForPass(store::Table &table, const QString &path, const QString &name, bool mustOpen = false)
{
    const store::Error e = table.open(path);
    if (!e)
        return Done;
    if (e.code == store::InvalidRecordDeclaration && !mustOpen)
        return Skip;
    return ask(QStringLiteral("Unable to open %1.|Continue next database conversion?|").arg(name) + e.text()) ? Failed : Stop;
}

// Every record of a file in record order with its progress line, a yield every 20; `each` returns
// false to end the company's pass.
template <typename Each>
bool eachRecord(Progress &progress, store::Table &table, const abc::TableInfo &info, Each each)
{
    store::RowId highest = 0;
    std::vector<store::RowId> ids;
    store::Error e = table.highestRowId(highest);
    if (!e)
        e = table.rowsMeeting(store::Condition(), 0, highest, ids);
    if (e) {
        // A pass over some of the records would be logged as done.
        inform(QStringLiteral("Unable to read the records.|Continue next database conversion.|") + e.text());
        return false;
    }
    std::int64_t n = 0;
    for (store::RowId id : ids) {
        store::Row row;
        if (table.get(id, row))
            continue;
        Fields f(info, row);
        progress.setMsg2(QStringLiteral("Process: %1/%2 ").arg(n).arg(ids.size()) + f.text("OID"));
        if (++n % 20 == 0)
            progress.yield();
        if (!each(id, row, f))
            return false;
    }
    return true;
}

// One pass of the mail store over the companies whose log does not hold `logKey` yet.
template <typename Work>
void mailPass(Run &run, const QString &title, const QString &logKey, const QString &logText, Work work)
{
    Progress &progress = run.progress();
    progress.setMsg1(title);
    store::Session &session = run.context().session();
    for (const Company &company : run.companies()) {
        const QString attachments = Run::fileIn(company.folder, QStringLiteral("km_recmath.tps"));
        bool exists = false;
        if (store::Error e = store::tableExists(session, attachments, exists)) {
            run.unfinished(company);
            if (!ask(QStringLiteral("Unable to open km_recmath.|Continue next database conversion?|") + e.text()))
                break;
            continue;
        }
        if (!exists)
            continue;
        if (WriteUpgradeLog(run, 0, company.folder, logKey) == 1)
            continue;
        progress.setMsg1(company.name + u' ' + attachments);
        // A company's records and its log record are one unit.
        store::Transaction tx(session, { attachments });
        PassOutcome outcome = Done;
        if (!tx.ok())
            outcome = ask(QStringLiteral("Unable to open km_recmath.|Continue next database conversion?|") + tx.error().text())
                ? Failed
                : Stop;
        else
            outcome = work(company, attachments);
        if (outcome == Done && WriteUpgradeLog(run, 1, company.folder, logKey, logText) == 0 && tx.commit().ok())
            continue;
        if (outcome == Skip)
            continue;
        run.unfinished(company);
        if (outcome == Stop)
            break;
    }
}

} // namespace

QString mailFromAddress(const QString &mailFrom)
{
    const qsizetype open = mailFrom.indexOf(u'<');
    if (open < 0)
        return mailFrom;
    const qsizetype close = mailFrom.indexOf(u'>');
    if (close > open)
        return mailFrom.mid(open + 1, close - open - 1);
    return QString();
}

QString attachmentPath(const QString &folder, const QString &fileName)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString name = rt::clip(fileName).left(300);
    if (root.isEmpty() || name.isEmpty())
        return QString();
    const QFileInfo info(QDir(root).filePath(name));
    const QString path = info.canonicalFilePath();
    // Only a regular file that resolves inside the attachment folder: a name of an old record is
    // not trusted to stay there.
    if (path.isEmpty() || !info.isFile() || !path.startsWith(root + u'/'))
        return QString();
    return path;
}

void ConvertV480Contacts(Run &run)
{
    TableConversion cv = loggedConversion(QStringLiteral("km_contact"), kmdata::V475KMC::info(), kmdata::KM_CONTACT::info(),
        QStringLiteral(".480"), QStringLiteral(".475"), QStringLiteral("Upgrade progress"),
        QStringLiteral("Updating contact record..."), QStringLiteral("v480contact"), QStringLiteral("v480km_contact"), "ID_NO");
    const abc::TableInfo &oldInfo = *cv.oldLayout;
    cv.progressLine = [&oldInfo](std::int64_t n, std::int64_t, const store::Row &old) -> QString {
        store::Row row = old;
        return QStringLiteral("Process: %1 ").arg(n) + Fields(oldInfo, row).text("ID_NO");
    };
    // The new fields start blank and 0, as the blank record holds them.
    convertTable(run, cv);
}

void ConvertV480(Run &run)
{
    if (!run.toDo(QStringLiteral("v480All")))
        return;
    TableConversion cv = loggedConversion(QStringLiteral("km_recmath"), kmdata::V475KM_RECMATH::info(),
        kmdata::KM_RECMATH::info(), QStringLiteral(".480"), QStringLiteral(".475"), QStringLiteral("Upgrade progress"),
        kMailTitle, QStringLiteral("v480recmath"), QStringLiteral("v480km_recmath"), "OID");
    cv.copy = [](const store::Row &, store::Row &out) {
        Fields f(kmdata::KM_RECMATH::info(), out);
        if (f.text("TYPE1").isEmpty())
            f["TYPE1"] = QStringLiteral("A");
    };
    convertTable(run, cv);

    Progress &progress = run.progress();
    progress.open(QStringLiteral("Upgrade progress"), QStringLiteral("Updating record..."));
    store::Session &session = run.context().session();
    const abc::TableInfo &src = kmdata::KM_RECMSRC::info();
    const abc::TableInfo &att = kmdata::KM_RECMATH::info();
    // The raw messages, each kept whole as a "W" record beside its message.
    mailPass(run, kMailTitle + QStringLiteral(" (2)"), QStringLiteral("v480recmsrc"), QStringLiteral("v480km_recmsrc"),
        [&](const Company &company, const QString &attachmentsFile) {
            const QString sourceFile = Run::fileIn(company.folder, QStringLiteral("km_recmsrc.tps"));
            bool exists = false;
            if (store::Error e = store::tableExists(session, sourceFile, exists))
                return ask(QStringLiteral("Unable to open km_recmsrc.|Continue next database conversion?|") + e.text())
                    ? Failed
                    : Stop;
            if (!exists)
                return Skip;
            if (WriteUpgradeLog(run, 0, company.folder, QStringLiteral("v480recmath")) != 1)
                return Skip;
            store::Table sources(session, src.store), attachments(session, att.store);
            PassOutcome opened = openForPass(sources, sourceFile, QStringLiteral("km_recmsrc"));
            if (opened == Done)
                opened = openForPass(attachments, attachmentsFile, QStringLiteral("km_recmath"), true);
            if (opened != Done)
                return opened;
            const bool done = eachRecord(progress, sources, src, [&](store::RowId, store::Row &, Fields &f) {
                const store::Error e = addContent(attachments, f.text("OID"), "W", store::asBytes(f["WHOLE_MESSAGE"]));
                if (e)
                    inform(QStringLiteral("Unable to create record.|Continue next database conversion.|") + e.text());
                return !e;
            });
            return done ? Done : Failed;
        });
    // The attached files, loaded from the attachment folder into their records.
    const QString folder = GV_CKMOPTION.attachmentFolder();
    mailPass(run, kMailTitle + QStringLiteral(" (3)"), QStringLiteral("v480attach"), QStringLiteral("v480EmailAtachment"),
        [&](const Company &, const QString &attachmentsFile) {
            store::Table attachments(session, att.store);
            if (const PassOutcome opened = openForPass(attachments, attachmentsFile, QStringLiteral("km_recmath")); opened != Done)
                return opened;
            const bool done = eachRecord(progress, attachments, att, [&](store::RowId id, store::Row &row, Fields &f) {
                const QString type = f.text("TYPE1");
                if ((type != u"A" && type != u"E") || f.text("FILE_NAME").isEmpty() || f.number("BLOB_SIZE") != 0)
                    return true;
                const QString path = attachmentPath(folder, f.text("FILE_NAME"));
                QFile file(path);
                if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
                    return true;
                const QByteArray content = file.readAll();
                f["FILE_BLOB"] = content;
                f["BLOB_SIZE"] = std::int64_t(content.size());
                const store::Error e = attachments.update(id, row);
                if (e)
                    inform(QStringLiteral("Unable to upgrade record.|Continue next database conversion.|") + e.text());
                return !e;
            });
            return done ? Done : Failed;
        });
    progress.close();
}

void ConvertV485(Run &run)
{
    if (!run.toDo(QStringLiteral("v485All")))
        return;
    TableConversion cv = loggedConversion(QStringLiteral("km_recmail"), kmdata::V480KM_RECMAIL::info(),
        kmdata::KM_RECMAIL::info(), QStringLiteral(".485"), QStringLiteral(".480"), QStringLiteral("Upgrade progress"),
        kMailTitle, QStringLiteral("v485wmail"), QStringLiteral("v485km_recmail"), "OID");
    store::Session &session = run.context().session();
    auto attachments = std::make_shared<std::unique_ptr<store::Table>>();
    // Why the company's bodies have no file to go to: told once its first message is in.
    auto unmade = std::make_shared<store::Error>();
    cv.beforeCopy = [&session, attachments, unmade](const Company &company) {
        const QString file = Run::fileIn(company.folder, QStringLiteral("km_recmath.tps"));
        *attachments = std::make_unique<store::Table>(session, kmdata::KM_RECMATH::info().store);
        *unmade = (*attachments)->createMissing(file);
        if (*unmade || (*attachments)->open(file))
            attachments->reset();
    };
    cv.afterCopy = [attachments] { attachments->reset(); };
    const abc::TableInfo &oldInfo = *cv.oldLayout;
    // The received mail keeps its address lists (copied by label): without them every received
    // message would lose its recipients.
    cv.copy = [&oldInfo](const store::Row &oldRow, store::Row &out) {
        store::Row copy = oldRow;
        Fields old(oldInfo, copy);
        Fields f(kmdata::KM_RECMAIL::info(), out);
        f["MAIL_FROM_ADDR"] = mailFromAddress(old.text("MAIL_FROM"));
    };
    // The bodies follow the message once it is in; a repeated run finds them and adds none. A body
    // that cannot be written stops the company's copy: no message is converted without it.
    const QString createFailure = QStringLiteral("Unable to create record.|Continue next database conversion.|");
    cv.keep = [&oldInfo, attachments, unmade, createFailure](const store::Row &oldRow, bool appended) {
        if (appended && *unmade) {
            inform(createFailure + unmade->text());
            return false;
        }
        if (!appended || !*attachments)
            return true;
        store::Row copy = oldRow;
        Fields old(oldInfo, copy);
        const QString message = old.text("OID");
        const std::int64_t htmlLength = old.number("MESSAGE_HTML_LEN");
        const std::int64_t textLength = old.number("MESSAGE_TEXT_LEN");
        store::Error e;
        if (htmlLength > 0)
            e = addContent(**attachments, message, "H", store::asBytes(old["MESSAGE_HTML"]).left(htmlLength));
        if (!e && textLength > 0)
            e = addContent(**attachments, message, "T", store::asBytes(old["MESSAGE_TEXT"]).left(textLength));
        if (e)
            inform(createFailure + e.text());
        return !e;
    };
    convertTable(run, cv);
}

} // namespace upgrade
