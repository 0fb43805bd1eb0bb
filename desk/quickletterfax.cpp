/*
 * Logs the faxing of a quick letter to a set of contacts, then merges and faxes the letter one
 * contact at a time. logSending() starts a new sending and resendRows() takes up an earlier one;
 * both give back Recipient rows that are already in the log. faxRecipients() works through those
 * rows and marks each log record by its logOid, where status '2' stands for not sent and '1' for
 * sent. Records travel through the context's file buffers, so a buffer is cleared and its key
 * fields set before a fetch.
 */
#include "desk/quickletterfax.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/reports/mailmerge.h"
#include "objects/lists/listtools.h"
#include "objects/mail/mailmsg.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/fax.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "reports/frame/previewer.h"

#include <QPageSize>
#include <QPrinter>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace kmdata;

namespace faxletters
{

namespace
{

bool sameKey(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// The driver's own text follows in brackets only when there is one, so a message never ends in an
// empty "()".
QString noteText(const store::Error &e)
{
    return e.driverText.isEmpty() ? e.text() : e.text() + QStringLiteral(" (") + e.driverText + u')';
}

} // namespace

PaperSize printerPaper()
{
    QPrinter printer;
    const QString chosen = setupPrinterName();
    if (!chosen.isEmpty())
        printer.setPrinterName(chosen);
    // A width of 0 or less means the paper code gave no size. The fallback is in thousandths of an
    // inch: 8500 by 11000 is 8.5 by 11 inches.
    const PaperSize size = CRPTTITLE::PAPERSIZE(printer.pageLayout().pageSize().windowsId(), 0);
    return size.width > 0 ? size : PaperSize { 8500, 11000 };
}

// The paper size must already be set in the group, because the body is what the margins leave of
// it. Negative margins are refused separately: they would enlarge the body and so pass the size
// test.
bool marginsFit(const mailmerge::PrintGroup &print)
{
    const report::Rect body = mailmerge::detailArea(print);
    return print.top >= 0 && print.bottom >= 0 && print.left >= 0 && print.right >= 0 && body.width > 0
        && body.height > 0;
}

// An empty result covers both a file that cannot be opened and a note without a body row, so a
// caller cannot tell the two apart.
QByteArray letterText(abc::Context &db, const QString &noteOid)
{
    abc::FileManager &bodies = Access_HV_NOTE_MEMO(db);
    if (GV_CHKOPEN.OPENFILE(bodies))
        return QByteArray();
    HV_NOTE_MEMO_Record &memo = HV_NOTE_MEMO_RECORD(db);
    bodies.clearBuffer();
    memo.SOID = noteOid;
    memo.MEMO_TYPE = 1;
    return bodies.fetch("PK_SOID").ok() ? QByteArray(memo.BLOB1) : QByteArray();
}

Sending logSending(
    abc::Context &db, const QString &listOid, const QString &letterOid, const QStringList &contacts, int faxChoice)
{
    Sending out;
    abc::FileManager &notes = Access_HV_NOTES(db);
    abc::FileManager &bodies = Access_HV_NOTE_MEMO(db);
    abc::FileManager &log = Access_KM_MLOG(db);
    abc::FileManager &comms = Access_HV_COMM(db);
    if (GV_CHKOPEN.OPENFILE(notes) || GV_CHKOPEN.OPENFILE(bodies) || GV_CHKOPEN.OPENFILE(log)
        || GV_CHKOPEN.OPENFILE(comms)) {
        out.failure = QStringLiteral("Unable to add record to log(1).");
        return out;
    }
    HV_NOTES_Record &n = HV_NOTES_RECORD(db);
    HV_NOTE_MEMO_Record &memo = HV_NOTE_MEMO_RECORD(db);
    KM_MLOG_Record &row = KM_MLOG_RECORD(db);
    HV_COMM_Record &comm = HV_COMM_RECORD(db);

    // The numbers are read before the unit: a long list must not hold the log's lock meanwhile.
    std::vector<Recipient> rows;
    // Every contact gets a row here, even one without a communication record; its number then
    // stays blank. The log OID is left blank too, until the row is written below.
    rows.reserve(std::size_t(contacts.size()));
    for (const QString &contact : contacts) {
        comms.clearBuffer();
        comm.SOID = contact;
        comm.TYPE1 = "COMM";
        comm.SRC_MODULE = "MCR";
        QString number;
        if (comms.fetch("PK_SOID").ok())
            number = rt::clip(faxChoice == 2 ? comm.FAX2.str() : comm.FAX1.str());
        rows.push_back({ number, QString(), rt::clip(contact), QStringLiteral("2") });
    }

    // The unit covers all three files written below, so the log note, the body copy and the
    // recipient rows are committed or rolled back together.
    store::Transaction unit(db.session(), { notes.fileName(), bodies.fileName(), log.fileName() });
    store::Error e = unit.error();
    if (e)
        out.failure = QStringLiteral("Unable to add record to log(1).|") + noteText(e);
    notes.clearBuffer();
    n.OID = letterOid;
    if (!e && notes.fetch("PK_OID").ok() == false) {
        out.failure = QStringLiteral("No quick letter record.|") + QStringLiteral("Record not found.");
        return out;
    }
    const QString sendOid = GV_CSYSTEM.GETOID(2).str();
    if (!e) {
        // The buffer still holds the letter just fetched. Only the fields set here change, so the
        // insert makes a copy that keeps the rest, such as the subject a re-fax window shows.
        // Clearing the buffer at this point would lose them.
        n.OID = sendOid;
        n.NOTE_MODULE = kLogModule;
        n.NEXT_LEVEL = listOid;
        n.CREATED_BY = GV_CSYSTEM.UP.USERID;
        n.LAST_UPDATED_BY = GV_CSYSTEM.UP.USERID;
        n.DATE_CREATED = rt::today();
        n.DATE_LAST_UPDATED = rt::today();
        n.TIME_CREATED = rt::clockNow();
        n.TIME_LAST_UPDATED = rt::clockNow();
        e = notes.insert();
        if (e)
            out.failure = QStringLiteral("Unable to add record to log(1).|") + noteText(e);
    }
    if (!e) {
        bodies.clearBuffer();
        memo.SOID = letterOid;
        memo.MEMO_TYPE = 1;
        // A letter without a body row is no error: the sending is logged without a body copy. When
        // there is one, the copy gets an OID of its own and hangs on the log note through SOID.
        if (bodies.fetch("PK_SOID").ok()) {
            memo.OID = GV_CSYSTEM.GETOID(2);
            memo.SOID = sendOid;
            e = bodies.insert();
            if (e)
                out.failure = QStringLiteral("Unable to add record to log(2).|") + noteText(e);
        }
    }
    for (Recipient &r : rows) {
        if (e)
            break;
        log.clearBuffer();
        // The OID is kept in the returned row as well, since faxRecipients() finds the log record
        // by it when it marks the result.
        r.logOid = GV_CSYSTEM.GETOID(2).str();
        row.OID = r.logOid;
        row.SOID = sendOid;
        row.CONTACT_PERSON = r.contact;
        row.EMAIL_ADDR = r.number;
        row.STAT = "2";
        row.SYSTEM1 = "F";
        // The remark is 2 for a blank number and 0 otherwise. A number that is present but cannot
        // be dialled is only found out during the run, which then sets 3.
        row.SYSTEM2 = r.number.isEmpty() ? 2 : 0;
        e = log.insert();
        if (e)
            out.failure = QStringLiteral("Unable to add record to km_mlog|") + noteText(e);
    }
    if (!e) {
        e = unit.commit();
        if (e)
            out.failure = QStringLiteral("Unable to add record to log(1).|") + noteText(e);
    }
    // out.oid is still blank here, and that is how the caller knows that nothing was logged.
    if (e) {
        unit.rollback();
        return out;
    }
    out.oid = sendOid;
    out.rows = std::move(rows);
    return out;
}

std::vector<Recipient> resendRows(
    abc::Context &db, const QString &sendOid, const QStringList &contacts, int faxChoice, QString *failure)
{
    std::vector<Recipient> rows;
    abc::FileManager &log = Access_KM_MLOG(db);
    abc::FileManager &comms = Access_HV_COMM(db);
    if (GV_CHKOPEN.OPENFILE(log) || GV_CHKOPEN.OPENFILE(comms)) {
        if (failure)
            *failure = QStringLiteral("Unable to add record to km_mlog");
        return rows;
    }
    CMAILMSG mail(db);
    mail.INIT(GV_CSYSTEM);
    mail.LOADLOG(sendOid);
    QSet<QString> logged;
    // Logged rows keep the number stored with them; faxChoice counts only for contacts added
    // below. The set holds contact keys clipped and in upper case, so "ab1 " in the log matches
    // "AB1" in the list.
    for (const CMAILMSG::LogEntry &e : mail.LOGQ()) {
        rows.push_back({ rt::clip(e.EMAIL), rt::clip(e.ACTOID), rt::clip(e.CONTOID), rt::clip(e.STAT) });
        logged.insert(rt::clip(e.CONTOID).toUpper());
    }
    std::vector<Recipient> added;
    HV_COMM_Record &comm = HV_COMM_RECORD(db);
    for (const QString &contact : contacts) {
        if (logged.contains(rt::clip(contact).toUpper()))
            continue;
        comms.clearBuffer();
        comm.SOID = contact;
        comm.TYPE1 = "COMM";
        comm.SRC_MODULE = "MCR";
        QString number;
        if (comms.fetch("PK_SOID").ok())
            number = rt::clip(faxChoice == 2 ? comm.FAX2.str() : comm.FAX1.str());
        added.push_back({ number, GV_CSYSTEM.GETOID(2).str(), rt::clip(contact), QStringLiteral("2") });
    }
    // With no new contact there is no write and no unit; the logged rows are just sorted and
    // returned.
    if (!added.empty()) {
        KM_MLOG_Record &row = KM_MLOG_RECORD(db);
        store::Transaction unit(db.session(), { log.fileName() });
        store::Error e = unit.error();
        for (const Recipient &r : added) {
            if (e)
                break;
            log.clearBuffer();
            row.OID = r.logOid;
            row.SOID = sendOid;
            row.CONTACT_PERSON = r.contact;
            row.EMAIL_ADDR = r.number;
            row.STAT = "2";
            row.SYSTEM1 = "F";
            e = log.insert();
        }
        if (!e)
            e = unit.commit();
        if (e) {
            unit.rollback();
            if (failure)
                *failure = QStringLiteral("Unable to add record to km_mlog|") + noteText(e);
            // The logged rows are dropped as well, so a failed write leads to no faxing at all
            // rather than to a partial run.
            return {};
        }
        rows.insert(rows.end(), added.begin(), added.end());
    }
    // The sort is stable, so rows of the same contact stay in the order in which they were loaded.
    std::stable_sort(rows.begin(), rows.end(),
        [](const Recipient &a, const Recipient &b) { return a.contact.compare(b.contact, Qt::CaseInsensitive) < 0; });
    return rows;
}

namespace
{

// The row becomes '1' unless it already is; nothing else of it changes.
// Changes a recipient row not yet sent; nothing when it is gone or sent meanwhile.
void changeUnsent(abc::Context &db, const QString &logOid, const std::function<void(KM_MLOG_Record &)> &change)
{
    abc::FileManager &log = Access_KM_MLOG(db);
    KM_MLOG_Record &row = KM_MLOG_RECORD(db);
    store::Transaction unit(db.session(), { log.fileName() });
    if (unit.error())
        return;
    log.clearBuffer();
    row.OID = logOid;
    // The caller's rows are a snapshot taken before the run, so the record is read again inside
    // the unit. One that has become '1' in the meantime must not be changed back or given a
    // remark.
    if (!log.fetch("PK_OID").ok() || rt::clip(row.STAT.str()) == QLatin1String("1"))
        return;
    change(row);
    // The commit is tried only when the update gave no error; a failure of either rolls the change
    // back.
    if (log.update() || unit.commit())
        unit.rollback();
}

} // namespace

FaxRun faxRecipients(abc::Context &db, const QByteArray &rtf, const mailmerge::PrintGroup &print,
    const std::vector<Recipient> &rows, const FaxProgress &progress)
{
    FaxRun run;
    if (GV_CHKOPEN.OPENFILE(Access_KM_MLOG(db)))
        return run;
    const int count = int(rows.size());
    for (int i = 0; i < count; ++i) {
        const Recipient &r = rows[std::size_t(i)];
        // The callback gets a number counted from 1 over all rows, including those skipped below.
        // A false answer ends the run before this row is handled; rows marked earlier keep their
        // marks, as each has its own unit.
        if (progress && !progress(i + 1, count))
            break;
        if (r.stat == QLatin1String("1"))
            continue;
        const QString number = report::dialledFaxNumber(r.number);
        if (number.isEmpty()) {
            ++run.badNumbers;
            // Blank and undiallable numbers are both counted, but only the latter get the remark
            // here. A blank one keeps the remark its record already has.
            if (!r.number.trimmed().isEmpty())
                changeUnsent(db, r.logOid, [](KM_MLOG_Record &row) { row.SYSTEM2 = kUndiallableNumber; });
            continue;
        }
        // Each report is built for a single contact, so the pages handed to the fax program hold
        // that recipient's letter only.
        std::unique_ptr<report::ReportProcedure> letter
            = mailmerge::makeMailMergeRtfReport(QStringList { r.contact }, rtf, print);
        report::Progress quiet;
        report::RunResult result = report::runReport(*letter, quiet);
        // A letter that was not completed or has no pages counts neither as faxed nor as a bad
        // number. Its record is left unchanged, so a re-fax tries it again.
        if (result.status != report::RunResult::Status::Completed || result.pages.isEmpty())
            continue;
        CRPTPREVIEWER fax;
        const QString answer = fax.MASSFAX(result.pages, number);
        // Only the first character of the answer decides. For anything not starting with '0' the
        // record keeps its status and stays open for a re-fax.
        if (answer.startsWith(u'0')) {
            changeUnsent(db, r.logOid, [](KM_MLOG_Record &row) { row.STAT = "1"; });
            ++run.faxed;
        }
    }
    return run;
}

// With badNumbers at 3 the line reads "Fax process done. Skipped for a blank or undiallable fax
// number: 3."; with 0 only the first sentence remains.
QString faxDoneText(const FaxRun &run)
{
    const QString done = QStringLiteral("Fax process done.");
    if (run.badNumbers == 0)
        return done;
    return done + QStringLiteral(" Skipped for a blank or undiallable fax number: ") + QString::number(run.badNumbers)
        + u'.';
}

} // namespace faxletters
