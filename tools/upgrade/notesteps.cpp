// The sales-order price fill of 2.60 and the move of the notes from plain text to HTML of 4.20.

#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/v415hv_note_memo.h"
#include "platform/rt/text.h"
#include "platform/store/condition.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tools/upgrade/conversion.h"
#include "tools/upgrade/notepage.h"
#include "tools/upgrade/progress.h"
#include "tools/upgrade/steps.h"
#include "tools/upgrade/upgraderun.h"

namespace upgrade
{

namespace
{

// Markup characters of a plain note shown as text, not taken as tags.
QString escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

QString WrapMemoInHtml(const QString &text)
{
    // Each line break becomes "<br>" and keeps its CR LF, so the page's source reads as the note
    // did; a break at the very end is only the "<br>".
    QString body = rt::clip(escapeMarkup(text));
    if (body.isEmpty())
        return QString();
    body.replace(QLatin1String("\r\n"), QLatin1String("<br>\r\n"));
    if (body.endsWith(QLatin1String("<br>\r\n")))
        body.chop(2);
    // The whole page is kept: a cut would lose the note's end and the closing tags.
    return QStringLiteral("<HTML><HEAD>\r\n<META NAME=\"GENERATOR\" Content=\"KESTROVA HTML EDITOR\">\r\n"
                          "<TITLE></TITLE></HEAD>\r\n<BODY>")
        + body + QStringLiteral("</BODY>\r\n</HTML>");
}

void ConvertV260SalesOrders(Run &run)
{
    if (!run.toDo(QStringLiteral("v260SO")))
        return;
    Progress &progress = run.progress();
    progress.open(QStringLiteral("Upgrade progress"), QStringLiteral("Updating sales order ..."), 40);
    store::Session &session = run.context().session();
    const abc::TableInfo &info = kmdata::ORDITEM::info();
    bool failed = false;
    for (const Company &company : run.companies()) {
        const QString file = Run::fileIn(company.folder, QStringLiteral("orditem.tps"));
        bool exists = false;
        const store::Error looked = store::tableExists(session, file, exists);
        if (!looked && !exists)
            continue;
        progress.setMsg1(company.name.left(40));
        // A company's lines change together or not at all.
        store::Transaction tx(session, { file });
        store::Table lines(session, info.store);
        store::Error e = looked ? looked : tx.error();
        if (!e)
            e = lines.open(file);
        std::vector<store::RowId> order;
        if (!e) {
            store::Cursor walk(lines, info.keyIndex("TRAN_NO_KEY"));
            walk.reset(store::Cursor::Forward);
            store::Row row;
            store::RowId id;
            // 33 is the end of the key; any other error leaves the lines unread.
            while ((e = walk.next(row, id)).ok())
                order.push_back(id);
            if (e.code == store::RecordNotAvailable)
                e = store::Error();
            else
                order.clear();
        }
        for (store::RowId id : order) {
            store::Row row;
            if ((e = lines.get(id, row)))
                break;
            Fields f(info, row);
            progress.setMsg2(QStringLiteral("Upgrade SalesOrder: %1 ").arg(f.number("TRAN_NO")) + f.text("PROD_CODE"));
            // Both carry four places.
            f["SYSTEM5"] = f.number("PRICE");
            if ((e = lines.update(id, row)))
                break;
            progress.yield();
        }
        if (!e)
            e = tx.commit();
        if (e) {
            // The step is not taken as done: the next run fills this company again.
            failed = true;
            run.unfinished(company);
            inform(QStringLiteral("Unable to update sales order lines.|") + company.name + u'|' + e.text());
        }
    }
    progress.close();
    if (!failed)
        run.setKey(QStringLiteral("v260SO"), QStringLiteral("1"));
}

void ConvertV420Memo(Run &run)
{
    TableConversion cv;
    cv.base = QStringLiteral("hv_note_memo");
    cv.oldLayout = &kmdata::V415HV_NOTE_MEMO::info();
    cv.newLayout = &kmdata::HV_NOTE_MEMO::info();
    cv.newExtension = QStringLiteral(".420");
    cv.oldExtension = QStringLiteral(".415");
    cv.windowText = QStringLiteral("Updating notes record...");
    cv.clearFailure = QStringLiteral("Unable to clear previous upgrade hv_note_memo.|Continue next database conversion.|");
    cv.openFailure = QStringLiteral("Unable to open hv_note_memo.|Continue next database conversion?|");
    cv.firstRename = QStringLiteral("Error in rename tps to hv_note_memo.415 .|Error:");
    cv.secondRename = QStringLiteral("Error in rename hv_note_memo.420 to tps.|Error:");
    const abc::TableInfo &oldInfo = *cv.oldLayout;
    const abc::TableInfo &newInfo = *cv.newLayout;
    cv.progressLine = [&oldInfo](std::int64_t n, std::int64_t, const store::Row &old) -> QString {
        store::Row row = old;
        return QStringLiteral("Process: %1 ").arg(n) + Fields(oldInfo, row).text("OID");
    };
    cv.copy = [&oldInfo, &newInfo](const store::Row &oldRow, store::Row &out) {
        store::Row copy = oldRow;
        Fields old(oldInfo, copy);
        Fields f(newInfo, out);
        f["TEXT_TYPE"] = QStringLiteral("H");
        f["MEMO1"] = QString();
        const QString page = WrapMemoInHtml(old.text("MEMO1"));
        // A blank note keeps a body of one zero byte, as the editor reads it.
        f["BLOB1"] = page.isEmpty() ? QByteArray(1, '\0') : page.toUtf8();
    };
    if (!convertTable(run, cv).failed)
        run.setKey(QStringLiteral("v420Memo"), QStringLiteral("1"));
}

} // namespace upgrade
