// The previewer's "Send fax": the fax program's check, the number picked from a contact, the fax
// list of page bitmaps handed to a stand-in fax program, and the purge of old fax lists.
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "platform/report/fax.h"
#include "reports/frame/previewer.h"
#include "tests/reports/frame/pages_fixture.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

namespace
{

class FaxPages : public LookupInstallation
{
protected:
    QTemporaryDir tmp;
    CRPTPREVIEWER p;

    void SetUp() override
    {
        LookupInstallation::SetUp();
        // The fax folder does not belong to tmp, so what an earlier test left there would still be
        // present; the first test below also needs the folder to be absent at the start.
        QDir(report::faxFolder()).removeRecursively();
        p.IMAGEQUEUE = previewer_test::makePages(2);
        p.INIT();
    }
    void TearDown() override
    {
        // The program path is kept outside the fixture, so it is cleared here; otherwise a later
        // test would be pointed at a script in a temporary folder that is gone.
        rt::setProgramPath(QStringLiteral("faxdispatch"), QString());
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // Spreads one contact over two tables: the name goes to KM_CONTACT and the fax number to
    // HV_COMM, tied together by SOID, which holds the contact's OID as text. A null fax still
    // gives a HV_COMM record, just without a number. A failed ASSERT leaves only this helper, so
    // the calling test runs on, already marked as failed.
    void addContact(const QString &name, const QString &fax)
    {
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
        auto &kmc = kmdata::KM_CONTACT_RECORD(ctx);
        contacts.PRIMEFIELDS();
        kmc.OID = GV_CSYSTEM.GETOID(2);
        // The id is the first three characters, "Ann" for "Ann Full", so two names that begin
        // alike would get the same one.
        kmc.ID_NO = name.left(3);
        kmc.NAME1 = name;
        kmc.LAST_NAME = name;
        kmc.SRC_MODULE = "MCR";
        kmc.ENTERED_BY = "OTHER";
        ASSERT_TRUE(contacts.insert().ok());
        abc::FileManager &comm = kmdata::Access_HV_COMM(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(comm).ok());
        auto &hvm = kmdata::HV_COMM_RECORD(ctx);
        comm.PRIMEFIELDS();
        hvm.OID = GV_CSYSTEM.GETOID(2);
        hvm.SOID = kmc.OID.str();
        hvm.TYPE1 = "COMM";
        hvm.SRC_MODULE = "MCR";
        hvm.FAX1 = fax;
        ASSERT_TRUE(comm.insert().ok());
    }

    // Has to be called before FAXPAGES, since it only registers what to do once the contact window
    // opens. The name is captured by value because the handler runs after this method has
    // returned.
    void pick(const QString &name)
    {
        windows.on("Valid_ContactFax", [name](ui::WindowManager &w) {
            EXPECT_GE(highlightRow(lookup(w), 0, name), 0);
            EXPECT_TRUE(w.press("OK"));
        });
    }

    // The stand-in fax program: its argument count and arguments to args.txt, then each bitmap the
    // list names, checked readable, to pages.txt.
    void standIn()
    {
        const QString script = tmp.filePath(QStringLiteral("faxdispatch"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The arguments go to a ".part" file that is renamed as the very last step, so once
        // args.txt exists, pages.txt is finished too. Each argument is put in brackets, which
        // makes an empty one visible as "[]".
        f.write(QStringLiteral("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > '%1.part'\n"
                               "while read p; do [ -r \"$p\" ] && echo \"$p\"; done < \"$1\" > '%2'\n"
                               "mv '%1.part' '%1'\n")
                    .arg(tmp.filePath(QStringLiteral("args.txt")), tmp.filePath(QStringLiteral("pages.txt")))
                    .toUtf8());
        // Closing writes out the buffered text and gives up the write handle before the script is
        // run.
        f.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        rt::setProgramPath(QStringLiteral("faxdispatch"), script);
    }
    // What the stand-in wrote, once it has (it runs beside the previewer).
    QStringList written(const char *name)
    {
        // Waits for args.txt whichever file is asked for, at most 100 times 50 ms, or 5 seconds.
        // After that a file that cannot be opened gives an empty list, so the caller's comparison
        // fails instead of hanging. An args.txt from an earlier run would end the wait at once,
        // which is why the test removes it between runs.
        QFile f(tmp.filePath(QString::fromLatin1(name)));
        for (int i = 0; i < 100 && !QFile::exists(tmp.filePath(QStringLiteral("args.txt"))); ++i)
            QThread::msleep(50);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
};

TEST_F(FaxPages, WithoutTheFaxProgramNothingIsAskedOrWritten)
{
    // No file of this name was created in tmp, so the check for the program has to fail before a
    // contact window opens; that is why no pick() is registered.
    rt::setProgramPath(QStringLiteral("faxdispatch"), tmp.filePath(QStringLiteral("nofax")));
    p.FAXPAGES();
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown().last().text,
        QStringLiteral("Fax add-on accessory not install.|You can download it from our web site."));
    EXPECT_EQ(messages.shown().last().title, QStringLiteral("Message"));
    EXPECT_TRUE(windows.opened().isEmpty()) << "no contact is asked for";
    EXPECT_FALSE(QDir(report::faxFolder()).exists());
}

TEST_F(FaxPages, TheContactsNumberGoesWithTheListOfPageBitmapsAndOldListsArePurged)
{
    standIn();
    addContact(QStringLiteral("Ann Full"), QStringLiteral("03 555-12/7"));
    const QDir fax(report::faxFolder());
    QDir().mkpath(fax.path());
    const QString old = fax.filePath(QStringLiteral("fax42.txt"));
    const QString oldBitmap = fax.filePath(QStringLiteral("c42171.bmp"));
    for (const QString &path : { oldBitmap, old }) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (path == old)
            f.write(oldBitmap.toUtf8() + '\n');
        // The text has to reach the file before its time is set back two days; written later, on
        // closing, it would move the modification time to now again.
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
    }
    const QString today = fax.filePath(QStringLiteral("fax43.txt"));
    // An empty list dated now: it differs from fax42.txt in age, and it has to survive the purge.
    QFile(today).open(QIODevice::WriteOnly);

    pick(QStringLiteral("Ann Full"));
    p.FAXPAGES();
    EXPECT_EQ(windows.opened(), QStringList({ "Valid_ContactFax" }));
    EXPECT_TRUE(messages.shown().isEmpty());
    ASSERT_FALSE(p.TEXTFILENAME.isEmpty());
    // The first line is the argument count. "03 555-12/7" loses its space and hyphen and arrives
    // as "0355512/7".
    EXPECT_EQ(written("args.txt"), QStringList({ "2", "[" + p.TEXTFILENAME + "]", "[0355512/7]" }))
        << "the number keeps its digits and its / only";
    const QStringList bitmaps = written("pages.txt");
    ASSERT_EQ(bitmaps.size(), 2);
    for (const QString &b : bitmaps)
        EXPECT_FALSE(QImage(b, "BMP").isNull()) << b.toStdString();
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_FALSE(QFile::exists(oldBitmap));
    EXPECT_TRUE(QFile::exists(today));

    // No number picked: the fax program still starts, with an empty number.
    QFile::remove(tmp.filePath(QStringLiteral("args.txt")));
    addContact(QStringLiteral("Bob Bare"), QString());
    pick(QStringLiteral("Bob Bare"));
    p.FAXPAGES();
    // The count stays 2: the empty number is passed as an argument of its own and not dropped.
    EXPECT_EQ(written("args.txt"), QStringList({ "2", "[" + p.TEXTFILENAME + "]", "[]" }));

    // A number the fax program cannot dial is refused, as the mass fax refuses it: nothing starts.
    QFile::remove(tmp.filePath(QStringLiteral("args.txt")));
    addContact(QStringLiteral("Cat Letters"), QStringLiteral("555-CALL"));
    pick(QStringLiteral("Cat Letters"));
    p.FAXPAGES();
    ASSERT_FALSE(messages.shown().isEmpty());
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Fax number 555-CALL cannot be dialled."));
    // The fax program runs beside the test, so its absence only means something after it has had
    // time to write args.txt.
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("args.txt"))));
}

} // namespace
