// The conversions of old layouts: the sales-order prices, the notes to HTML, and the address,
// invoice and activity layouts of 5.00 and 5.05.

#include "tests/tools/upgradefixture.h"

#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/v415hv_note_memo.h"
#include "data/dictionary/tables/v495hva.h"
#include "data/dictionary/tables/v500km_act.h"
#include "data/dictionary/tables/v500let.h"
#include "data/dictionary/tables/v500wlet.h"
#include "data/dictionary/tables/wletrans.h"
#include "tools/upgrade/notepage.h"
#include "platform/rt/process.h"
#include "sys/login.h"
#include "tools/upgrade/steps.h"

namespace
{

using upgrade::Fields;

// The text expected in front of each page body, CR LF line ends included. Pages are compared as a
// whole, so a change in the frame shows up as well as one in the body.
const QString kHead = QStringLiteral("<HTML><HEAD>\r\n<META NAME=\"GENERATOR\" Content=\"KESTROVA HTML EDITOR\">\r\n"
                                     "<TITLE></TITLE></HEAD>\r\n<BODY>");
const QString kTail = QStringLiteral("</BODY>\r\n</HTML>");

TEST(NotePage, PlainTextBecomesAnEscapedPageKeptWhole)
{
    // 64003 characters with a mark at the very end: if the text were cut anywhere, "END" would be
    // missing from the page.
    const QString longText = QString(64000, u'x') + QStringLiteral("END");
    struct Case {
        QString text, body;
    } cases[] = {
        { QStringLiteral("A\r\nB"), QStringLiteral("A<br>\r\nB") },
        { QStringLiteral("A\r\n"), QStringLiteral("A<br>") },
        { QStringLiteral("   "), QString() },
        { QString(), QString() },
        { QStringLiteral("a<b & <script>x</script>"), QStringLiteral("a&lt;b &amp; &lt;script&gt;x&lt;/script&gt;") },
        { QStringLiteral("line  "), QStringLiteral("line") },
        { longText, longText },
    };
    // A note that is empty or blank gives no page at all, not a frame with nothing in it, so an
    // empty body has its own check. A line end at the close of the text keeps its break and loses
    // the CR LF: "A\r\n" gives "A<br>".
    for (const Case &c : cases) {
        const QString page = upgrade::WrapMemoInHtml(c.text);
        if (c.body.isEmpty())
            EXPECT_TRUE(page.isEmpty()) << c.text.left(20).toStdString();
        else
            EXPECT_EQ(page, kHead + c.body + kTail) << c.text.left(20).toStdString();
    }
}

// Runs the steps directly on the Run that tool() returns or through the program's driver, and adds
// checks on the log record of a company and on repeating a step.
class Conversions : public UpgradeInstallation
{
protected:
    bool logged(const QString &code, const char *key)
    {
        // Action 0 is a look-up and writes nothing, so asking does not change the log that is
        // being checked.
        return upgrade::WriteUpgradeLog(tool(), 0, folderOf(code), QString::fromLatin1(key)) == 1;
    }
    // A second run of a step changes nothing.
    void expectRepeatChangesNothing(void (*step)(upgrade::Run &))
    {
        const QString once = dump();
        // The Run is dropped so that tool() hands out a new one. The second pass then depends on
        // what is on disk, as a later start of the program would, and not on what the first pass
        // remembered.
        m_run.reset();
        step(tool());
        expectSame(once, dump(), "second run");
    }

};

TEST_F(Conversions, NotesBecomeHtmlPagesAndABlankNoteOneZeroByte)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    const abc::TableInfo &old = kmdata::V415HV_NOTE_MEMO::info();
    const auto note = [](const char *oid, const char *text) {
        // The pointers are captured by value, but the text behind them is not copied. The
        // arguments must live until makeTable() has filled the record, as string literals do.
        return [=](Fields &f) {
            f["OID"] = QString::fromLatin1(oid);
            f["SOID"] = QStringLiteral("S") + QString::fromLatin1(oid);
            f["TEXT_TYPE"] = QStringLiteral("T");
            f["MEMO_TYPE"] = std::int64_t(1);
            f["SYSTEM4"] = QStringLiteral("keep");
            f["MEMO1"] = QString::fromUtf8(text);
        };
    };
    // The first note has both a line break and markup in it, the second nothing but blanks, so one
    // file covers the page and the empty case.
    makeTable(old, fileOf(code, QStringLiteral("hv_note_memo.tps")), { note("N1", "A\r\nB<b>"), note("N2", "  ") });
    setKey(QStringLiteral("v420Memo"), QStringLiteral("0"));
    ASSERT_EQ(run({ QStringLiteral("conv=kb420") }), 0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    const abc::TableInfo &now = kmdata::HV_NOTE_MEMO::info();
    std::vector<store::Row> got = rows(now, fileOf(code, QStringLiteral("hv_note_memo.tps")));
    ASSERT_EQ(got.size(), 2u);
    Fields a(now, got[0]), blank(now, got[1]);
    EXPECT_EQ(a.text("TEXT_TYPE"), u"H");
    EXPECT_EQ(a.text("SYSTEM4"), u"keep");
    // The text has moved from the memo to BLOB1. Leaving it in MEMO1 as well would keep two
    // versions of one note.
    EXPECT_TRUE(a.text("MEMO1").isEmpty());
    // The expected body shows both changes at once: the line break becomes a tag, while the "<b>"
    // the user typed is escaped and stays visible as text.
    EXPECT_EQ(QString::fromUtf8(store::asBytes(a["BLOB1"])), kHead + QStringLiteral("A<br>\r\nB&lt;b&gt;") + kTail);
    EXPECT_EQ(blank.text("TEXT_TYPE"), u"H");
    // WrapMemoInHtml() gives an empty text for a blank note, and the conversion stores a single
    // zero byte in its place. The record itself is kept, so no note disappears.
    EXPECT_EQ(store::asBytes(blank["BLOB1"]), QByteArray(1, '\0'));
    EXPECT_EQ(rows(old, fileOf(code, QStringLiteral("hv_note_memo.415"))).size(), 2u) << "the old file is kept";
    EXPECT_EQ(key(QStringLiteral("v420Memo")), u"1");

    // Again: every company meets the new layout and the key stays set.
    const QString once = dump();
    ASSERT_EQ(run({ QStringLiteral("conv=kb420") }), 0);
    expectSame(once, dump());
    EXPECT_EQ(key(QStringLiteral("v420Memo")), u"1");
}

TEST_F(Conversions, SalesOrderLinesGainTheirPriceOnce)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    const abc::TableInfo &info = kmdata::ORDITEM::info();
    const QString file = fileOf(code, QStringLiteral("orditem.tps"));
    // Both lines belong to order 7 and differ in NUM, so a step that found its records by the
    // order number alone would mix up their prices.
    makeTable(info, file,
        { [](Fields &f) {
             f["TRAN_NO"] = std::int64_t(7);
             f["NUM"] = std::int64_t(1);
             f["PROD_CODE"] = QStringLiteral("P1");
             f["PRICE"] = std::int64_t(123456); // 12.3456
         },
            [](Fields &f) {
                f["TRAN_NO"] = std::int64_t(7);
                f["NUM"] = std::int64_t(2);
                f["PROD_CODE"] = QStringLiteral("P2");
                f["PRICE"] = std::int64_t(50000);
            } });
    setKey(QStringLiteral("v260SO"), QString());
    upgrade::ConvertV260SalesOrders(tool());
    std::vector<store::Row> got = rows(info, file);
    ASSERT_EQ(got.size(), 2u);
    // PRICE is copied into SYSTEM5 as the same whole number, without scaling: 123456, which is
    // 12.3456 with four places, stays 123456.
    EXPECT_EQ(Fields(info, got[0]).number("SYSTEM5"), 123456);
    EXPECT_EQ(Fields(info, got[1]).number("SYSTEM5"), 50000);
    // A field the step has no business with is read back too, to show that the record was updated
    // in place and not rewritten without its other values.
    EXPECT_EQ(Fields(info, got[1]).text("PROD_CODE"), u"P2");
    EXPECT_EQ(key(QStringLiteral("v260SO")), u"1");

    // Done: a changed price is not copied again.
    Fields(info, got[0])["PRICE"] = std::int64_t(1);
    {
        // The block ends the life of this table before the step below opens the same file again.
        store::Table t(ctx.session(), info.store);
        ASSERT_TRUE(t.open(file).ok());
        // Record 1 is the first line, the one held in got[0], whose price has just been set to 1.
        ASSERT_TRUE(t.update(1, got[0]).ok());
    }
    upgrade::ConvertV260SalesOrders(tool());
    // SYSTEM5 still has the first price although PRICE is now 1. A second copy would have
    // overwritten it with 1, and the original value would be lost.
    EXPECT_EQ(Fields(info, rows(info, file)[0]).number("SYSTEM5"), 123456);
}

TEST_F(Conversions, ASalesOrderFileThatCannotBeReadLeavesTheStepToDo)
{
    const QString code = oldDatabase(QStringLiteral("Odd"));
    // A file under a layout the step does not know.
    makeTable(kmdata::V495HVA::info(), fileOf(code, QStringLiteral("orditem.tps")), {});
    // The file made above has an address layout under the name of the order lines, so the step
    // finds a file that it cannot open as its own.
    setKey(QStringLiteral("v260SO"), QStringLiteral("0"));
    upgrade::ConvertV260SalesOrders(tool());
    ASSERT_EQ(boxes.count(), 1);
    // The message names the company by its title, "Odd", and not by its folder code, so that the
    // user can tell which one needs attention.
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to update sales order lines.|Odd|")));
    EXPECT_EQ(key(QStringLiteral("v260SO")), u"0") << "not reported as done";
    // The Run remembers the failure for this company as well, so that it does not pass as upgraded
    // when the other steps have gone through.
    EXPECT_FALSE(tool().finished(upgrade::Company { code, {}, {}, {} }));
}

TEST_F(Conversions, AddressesKeepTheirCityAndTimesInTheWiderLayout)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    // The city has exactly 20 characters, so losing even one in the copy would show. The two times
    // end in 1, which would reveal a value that had been rounded or moved into the wrong field.
    makeTable(kmdata::V495HVA::info(), fileOf(code, QStringLiteral("hv_address.tps")),
        { [](Fields &f) {
            f["OID"] = QStringLiteral("A1");
            f["SOID"] = QStringLiteral("C1");
            f["TYPE1"] = QStringLiteral("Main");
            f["CITY"] = QStringLiteral("Llanfairpwllgwyngyll"); // 20
            f["TIME_ENTERED"] = std::int64_t(360001);
            f["TIME_UPDATED"] = std::int64_t(720001);
        } });
    upgrade::ConvertV500(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    const abc::TableInfo &now = kmdata::HV_ADDRESS::info();
    std::vector<store::Row> got = rows(now, fileOf(code, QStringLiteral("hv_address.tps")));
    ASSERT_EQ(got.size(), 1u);
    Fields a(now, got[0]);
    EXPECT_EQ(a.text("CITY"), u"Llanfairpwllgwyngyll");
    EXPECT_EQ(a.number("TIME_ENTERED"), 360001);
    EXPECT_EQ(a.number("TIME_UPDATED"), 720001);
    // The record in the company's log is the proof that this file is done. The repeat below has to
    // find it and leave the file alone.
    EXPECT_TRUE(logged(code, "v500caddr"));
    EXPECT_EQ(key(QStringLiteral("v500All")), u"0") << "the log guards each company, the key stays";
    expectRepeatChangesNothing(&upgrade::ConvertV500);
}

// Builds records in the 5.00 layouts. Each helper returns a function that fills one record, so a
// test can list its file contents in a line or two.
class Version505 : public Conversions
{
protected:
    static std::function<void(Fields &)> header(int tranNo, const char *docNo)
    {
        // The document number is captured as a pointer, so it must outlive the returned function;
        // the tests pass string literals.
        return [=](Fields &f) {
            f["TRAN_NO"] = std::int64_t(tranNo);
            f["DOC_NO"] = QString::fromLatin1(docNo);
            f["OID"] = QStringLiteral("O") + QString::fromLatin1(docNo);
            // The amount is the same in each header, so records are told apart by DOC_NO, and the
            // amount shows that ordinary fields are carried over.
            f["AMOUNT"] = std::int64_t(12345);
        };
    }
    static std::function<void(Fields &)> activity(const char *oid, const char *module, const char *device, const QString &comments)
    {
        return [=](Fields &f) {
            f["OID"] = QString::fromLatin1(oid);
            f["SRC_MODULE"] = QString::fromLatin1(module);
            f["COMM_DEV"] = QString::fromLatin1(device);
            f["COMMENTS"] = comments;
            // These two values come back as the reminder date and time after the conversion.
            f["ACTIVITY_DATE"] = std::int64_t(80123);
            f["ACTIVITY_TIME"] = std::int64_t(4500001);
        };
    }
};

TEST_F(Version505, InvoiceHeadersKeepEachTransactionNumberOnceAndGainCommissionFields)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    // The third header repeats transaction number 1 under another document number. The new file
    // can take that number once, so one of the two has to stay behind.
    makeTable(kmdata::V500LET::info(), fileOf(code, QStringLiteral("letrans.tps")),
        { header(1, "INV1"), header(2, "INV2"), header(1, "DUP1") });
    upgrade::ConvertV505(tool());
    // This is a notice and not a failure: it names the company, the file that still has the record
    // and the repeated number. The conversion goes on and is logged as done.
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral(
        "Old: these records repeat a number already converted and are kept only in letrans.500:|1") });
    const abc::TableInfo &now = kmdata::LETRANS::info();
    std::vector<store::Row> got = rows(now, fileOf(code, QStringLiteral("letrans.tps")));
    // Three records went in and two come out. INV2 stands between the two that collide, which
    // shows that the copy goes on after a repeated number.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Fields(now, got[0]).text("DOC_NO"), u"INV1") << "the first in record order wins";
    EXPECT_EQ(Fields(now, got[1]).text("DOC_NO"), u"INV2");
    EXPECT_EQ(Fields(now, got[1]).number("AMOUNT"), 12345);
    // The commission fields have no source in the old layout and must start out as zero and empty,
    // not with leftovers from a neighbouring field.
    EXPECT_EQ(Fields(now, got[1]).number("COMM_AMT"), 0);
    EXPECT_TRUE(Fields(now, got[1]).text("COLL_CODE").isEmpty());
    EXPECT_EQ(rows(kmdata::V500LET::info(), fileOf(code, QStringLiteral("letrans.500"))).size(), 3u)
        << "the duplicate stays in the kept file";
    EXPECT_TRUE(logged(code, "v505invhdr"));
    expectRepeatChangesNothing(&upgrade::ConvertV505);
}

TEST_F(Version505, HistoryWithRecordsIsConvertedAndAnEmptyOneSetAside)
{
    const QString full = oldDatabase(QStringLiteral("Full"));
    const QString empty = oldDatabase(QStringLiteral("Empty"));
    // One company has a history record and the other an empty file, as the step treats the two
    // differently.
    makeTable(kmdata::V500WLET::info(), fileOf(full, QStringLiteral("wletrans.tps")), { header(5, "H5") });
    makeTable(kmdata::V500WLET::info(), fileOf(empty, QStringLiteral("wletrans.tps")), {});
    upgrade::ConvertV505(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    const abc::TableInfo &now = kmdata::WLETRANS::info();
    std::vector<store::Row> got = rows(now, fileOf(full, QStringLiteral("wletrans.tps")));
    ASSERT_EQ(got.size(), 1u) << "readable under the current layout";
    EXPECT_EQ(Fields(now, got[0]).text("DOC_NO"), u"H5");
    EXPECT_EQ(Fields(now, got[0]).number("AMOUNT"), 12345);
    int error = -1;
    // The returned rows are not used: an empty file and one that failed to open both give none.
    // The error code tells them apart, and 0 means the file is there under its old layout.
    rows(kmdata::V500WLET::info(), fileOf(empty, QStringLiteral("wletrans.500")), &error);
    EXPECT_EQ(error, 0) << "the empty history is set aside";
    // The company also has a history file that opens under the current layout, so setting the old
    // one aside does not leave a gap.
    rows(now, fileOf(empty, QStringLiteral("wletrans.tps")), &error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(logged(full, "v505hist"));
    // The empty history is logged as well, so the next run does not start on it again.
    EXPECT_TRUE(logged(empty, "v505hist"));
}

TEST_F(Version505, ActivitiesMoveTheirCommentsIntoTheMemoAndGainASubjectAndReminder)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    // 105 characters, longer than a subject can be, so the cut of the subject and the full length
    // of the memo can both be seen.
    const QString longComments = QString(100, u'c') + QStringLiteral(" tail");
    // The two records differ in module because the subject has two sources. For "TDO" it is taken
    // from COMM_DEV, for "MCR" from the start of the comments.
    makeTable(kmdata::V500KM_ACT::info(), fileOf(code, QStringLiteral("km_act.tps")),
        { activity("T1", "TDO", "Call the bank about the overdraft", QStringLiteral("Bring the statements")),
            activity("M1", "MCR", "Phone", longComments) });
    upgrade::ConvertV505(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    const abc::TableInfo &now = kmdata::KM_ACT::info();
    std::vector<store::Row> got = rows(now, fileOf(code, QStringLiteral("km_act.tps")));
    ASSERT_EQ(got.size(), 2u);
    Fields todo(now, got[0]), call(now, got[1]);
    EXPECT_EQ(todo.text("SUBJECT1"), u"Call the bank about the overdraft");
    EXPECT_EQ(todo.text("COMMENTS"), u"Bring the statements");
    // The subject is the first 80 of the 105 characters. "Phone" in COMM_DEV is not used here,
    // unlike in the TDO record.
    EXPECT_EQ(call.text("SUBJECT1"), longComments.left(80));
    // The comments keep their full length, so shortening the subject loses nothing.
    EXPECT_EQ(call.text("COMMENTS"), longComments);
    // The reminder takes over the date and time of the activity, 80123 and 4500001, in both kinds
    // of record. Progress and billing had no value before and start at zero and empty.
    for (Fields *f : { &todo, &call }) {
        EXPECT_EQ(f->number("REMINDER_DATE"), 80123);
        EXPECT_EQ(f->number("REMINDER_TIME"), 4500001);
        EXPECT_EQ(f->number("PERCENT_COMPLETE"), 0);
        EXPECT_TRUE(f->text("BILLING_INFO").isEmpty());
    }
    EXPECT_TRUE(logged(code, "v505km_act"));
    expectRepeatChangesNothing(&upgrade::ConvertV505);
}

TEST_F(Version505, AFailedCompanyStaysUnconvertedAndUnloggedWhileTheNextConverts)
{
    // The failing company is created first, so the other one shows that the step goes on after an
    // error.
    const QString failing = oldDatabase(QStringLiteral("Failing"));
    const QString done = oldDatabase(QStringLiteral("Done"));
    for (const QString &code : { failing, done })
        makeTable(kmdata::V500KM_ACT::info(), fileOf(code, QStringLiteral("km_act.tps")),
            { activity("A1", "MCR", "", QStringLiteral("x")), activity("A2", "MCR", "", QStringLiteral("y")) });
    const QString failingFolder = folderOf(failing);
    upgrade::setAppendFault([failingFolder](const QString &file, std::int64_t n) {
        // Both conditions are needed: the folder keeps the fault away from the second company, and
        // the number breaks off the copy of a file with two records.
        return file.startsWith(failingFolder) && n == 1 ? store::Error::of(store::FileSystemError) : store::Error();
    });
    upgrade::ConvertV505(tool());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to create record.|Continue next database conversion.|")));
    // Both records can still be read under the old layout, so the new file had not yet taken the
    // place of the old one when the error came.
    EXPECT_EQ(rows(kmdata::V500KM_ACT::info(), fileOf(failing, QStringLiteral("km_act.tps"))).size(), 2u);
    EXPECT_FALSE(logged(failing, "v505km_act"));
    EXPECT_EQ(rows(kmdata::KM_ACT::info(), fileOf(done, QStringLiteral("km_act.tps"))).size(), 2u);
    EXPECT_TRUE(logged(done, "v505km_act"));
    // The failure is remembered for this company, while the log record of the other shows that
    // each is judged on its own.
    EXPECT_FALSE(tool().finished(upgrade::Company { failing, {}, {}, {} }));
}

TEST_F(Version505, TheKeySetByHandStopsEveryStepOf505)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    makeTable(kmdata::V500LET::info(), fileOf(code, QStringLiteral("letrans.tps")), { header(1, "INV1") });
    // The step itself leaves this key at "0", so a "1" comes from outside. It overrides the logs:
    // the company has an old file and no record, and would otherwise be converted.
    setKey(QStringLiteral("v505All"), QStringLiteral("1"));
    upgrade::ConvertV505(tool());
    EXPECT_EQ(openCode(kmdata::V500LET::info(), fileOf(code, QStringLiteral("letrans.tps"))), 0);
    EXPECT_FALSE(logged(code, "v505invhdr"));
}

} // namespace

namespace
{

// What a login on data of an earlier version comes to: the program it starts brings every old file
// of the company to the current layouts, and the company is then of this version.
TEST_F(Conversions, ALoginBringsACompanyOfOldLayoutsToTheCurrentOnes)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    // Each file gets one record in its old layout, so a count of one under the new layout later
    // shows that it was converted and that nothing was lost or doubled.
    makeTable(kmdata::V415HV_NOTE_MEMO::info(), fileOf(code, QStringLiteral("hv_note_memo.tps")),
        { [](Fields &f) {
            f["OID"] = QStringLiteral("N1");
            f["SOID"] = QStringLiteral("C1");
            f["MEMO1"] = QStringLiteral("Call back");
        } });
    makeTable(kmdata::V495HVA::info(), fileOf(code, QStringLiteral("hv_address.tps")),
        { [](Fields &f) { f["OID"] = QStringLiteral("A1"); } });
    makeTable(kmdata::V500KM_ACT::info(), fileOf(code, QStringLiteral("km_act.tps")),
        { [](Fields &f) {
            f["OID"] = QStringLiteral("T1");
            f["COMMENTS"] = QStringLiteral("Meet");
        } });
    makeTable(kmdata::V500LET::info(), fileOf(code, QStringLiteral("letrans.tps")),
        { [](Fields &f) {
            f["TRAN_NO"] = std::int64_t(1);
            f["OID"] = QStringLiteral("I1");
        } });
    rt::setProgramPath(QStringLiteral("upgrade"), QStringLiteral(KM_UPGRADE_PROGRAM));
    // The older version is stamped after the old files are in place. Without it the login would
    // find current data and start no program.
    olderData(QStringLiteral("4.30"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CheckDataUpgrade();
    // The one message is the login's own; the program it starts runs as a separate process and
    // does not write to this list.
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("New Kestrova version detected. Data upgrade require.") });
    for (const auto &[info, file] : { std::pair { &kmdata::HV_NOTE_MEMO::info(), "hv_note_memo.tps" },
             std::pair { &kmdata::HV_ADDRESS::info(), "hv_address.tps" }, std::pair { &kmdata::KM_ACT::info(), "km_act.tps" },
             std::pair { &kmdata::LETRANS::info(), "letrans.tps" } }) {
        // Set anew for each file, so that a 0 from the file before cannot stand in for one that
        // was not read.
        int error = -1;
        EXPECT_EQ(rows(*info, fileOf(code, QString::fromLatin1(file)), &error).size(), 1u) << file;
        EXPECT_EQ(error, 0) << file;
    }
    // The stamp was written by the other process, so this check reads what is really on disk. It
    // needs each of the four files to have come through, since one failed step would hold it back.
    EXPECT_TRUE(upgrade::isCurrent(tool(), folderOf(code)));
    EXPECT_EQ(key(QStringLiteral("LastUpgradeVer")), u"5.10");
}

} // namespace
