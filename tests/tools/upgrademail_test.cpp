// The conversions of 4.80 and 4.85: contacts and the work-group mail store.

#include "tests/tools/upgradefixture.h"

#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/dictionary/tables/v475kmc.h"
#include "data/dictionary/tables/v475km_recmath.h"
#include "data/dictionary/tables/v480km_recmail.h"
#include "data/kmoption.h"
#include "tools/upgrade/mailsteps.h"
#include "tools/upgrade/steps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

using upgrade::Fields;

// Two pure helpers, the sender address parser and the attachment path check, are tried against
// tables of cases, and three conversions are run on table files in a scratch installation. The
// MailStore tests share one path: SetUp makes an old database and its attachment folder, makeTable
// writes records in the older layout, the conversion runs through tool(), and the file is read
// back in the current layout. The two mail conversions are then run again, and a dump of the
// installation must come out unchanged.
TEST(MailFrom, TheAddressIsBetweenTheFirstBrackets)
{
    // Text without brackets is taken whole as the address, while an opening bracket that is not
    // closed gives an empty one. In "x > y <z>" the first closing bracket, at index 2, stands
    // before the first opening one, at index 6, so the result is empty and "z" is not picked up.
    struct Case {
        const char *from, *address;
    } cases[] = { { "Ann Lee <ann@example.com>", "ann@example.com" }, { "bob@example.com", "bob@example.com" },
        { "Broken <no-end", "" }, { "x > y <z>", "" }, { "", "" } };
    for (const Case &c : cases)
        EXPECT_EQ(upgrade::mailFromAddress(QString::fromLatin1(c.from)), QString::fromLatin1(c.address)) << c.from;
}

class MailStore : public UpgradeInstallation
{
protected:
    // The base set-up has to come first, since the database and the option that names the
    // attachment folder belong to the installation it starts. The folder is created here because
    // writeFile opens files without making their directories.
    void SetUp() override
    {
        UpgradeInstallation::SetUp();
        code = oldDatabase(QStringLiteral("Old"));
        folder = GV_CKMOPTION.attachmentFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // An ASSERT in a helper leaves only the helper, so after a failed open the test is marked
    // failed but still runs on.
    void writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // True when the log call, made with 0 as its second argument, answers 1 for this key in the
    // folder of the converted database.
    bool logged(const char *key)
    {
        return upgrade::WriteUpgradeLog(tool(), 0, folderOf(code), QString::fromLatin1(key)) == 1;
    }
    // The attachment records: SOID and TYPE1 to content.
    QMap<QString, QByteArray> contents()
    {
        // The key also carries FILE_NAME, so two files of one message and type stay apart. A
        // record without a file name ends in a slash, as in "M1/W/". Records with equal keys would
        // fall together here, so this map cannot show duplicates.
        QMap<QString, QByteArray> out;
        const abc::TableInfo &info = kmdata::KM_RECMATH::info();
        for (store::Row &r : rows(info, fileOf(code, QStringLiteral("km_recmath.tps")))) {
            Fields f(info, r);
            out.insert(f.text("SOID") + u'/' + f.text("TYPE1") + u'/' + f.text("FILE_NAME"), store::asBytes(f["FILE_BLOB"]));
        }
        return out;
    }

    QString code, folder;
};

TEST(AttachmentPath, OnlyARegularFileInsideTheFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/attachments");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    // The third file lies beside the root, not in it, and really exists, so its refusals below
    // come from where it is and not from its absence.
    const QStringList files = { root + QStringLiteral("/a.txt"), root + QStringLiteral("/sub/b.txt"),
        dir.path() + QStringLiteral("/secret") };
    for (const QString &p : files) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The link's own name is inside the root but its target is outside, so comparing the path text
    // alone would let it through.
    QFile::link(dir.path() + QStringLiteral("/secret"), root + QStringLiteral("/link"));
    struct Case {
        QString name;
        bool allowed;
    } cases[] = { { QStringLiteral("a.txt"), true }, { QStringLiteral("sub/b.txt"), true },
        { QStringLiteral("../secret"), false }, { dir.path() + QStringLiteral("/secret"), false },
        { QStringLiteral("link"), false }, { QStringLiteral("sub"), false }, { QStringLiteral("missing"), false },
        { QString(), false } };
    for (const Case &c : cases)
        EXPECT_EQ(!upgrade::attachmentPath(root, c.name).isEmpty(), c.allowed) << c.name.toStdString();
}

TEST_F(MailStore, ContactsGainTheirNewFieldsAndAContactFileOf480IsLeftAlone)
{
    // This second database gets no contact file in the 4.75 layout, unlike the first, so one run
    // meets both situations.
    const QString other = oldDatabase(QStringLiteral("Current"));
    makeTable(kmdata::V475KMC::info(), fileOf(code, QStringLiteral("km_contact.tps")),
        { [](Fields &f) {
            f["OID"] = QStringLiteral("K1");
            f["ID_NO"] = QStringLiteral("C1");
            f["NAME1"] = QStringLiteral("Kay Lee");
        } });
    upgrade::ConvertV480Contacts(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    std::vector<store::Row> got = rows(kmdata::KM_CONTACT::info(), fileOf(code, QStringLiteral("km_contact.tps")));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Fields(kmdata::KM_CONTACT::info(), got[0]).text("NAME1"), u"Kay Lee");
    EXPECT_TRUE(logged("v480contact"));
    EXPECT_FALSE(upgrade::WriteUpgradeLog(tool(), 0, folderOf(other), QStringLiteral("v480contact")) == 1)
        << "a file already of 4.80 is skipped without a record";
}

TEST_F(MailStore, RawMessagesAndAttachedFilesBecomeAttachmentRecordsOnce)
{
    writeFile(folder + QStringLiteral("/quote.pdf"), "PDF");
    writeFile(QFileInfo(folder).path() + QStringLiteral("/private.txt"), "SECRET");
    // The captures are by value because the returned filler runs inside makeTable, after this
    // lambda's parameters are gone.
    const auto attachment = [](const char *oid, const char *soid, const char *type, const QString &name) {
        return [=](Fields &f) {
            f["OID"] = QString::fromLatin1(oid);
            f["SOID"] = QString::fromLatin1(soid);
            f["TYPE1"] = QString::fromLatin1(type);
            f["FILE_NAME"] = name;
            f["FILE_ATTACH"] = name;
        };
    };
    // The four records cover a blank type with a present file, a file that does not exist, a
    // relative path climbing out of the folder, and an absolute path to that same outside file.
    makeTable(kmdata::V475KM_RECMATH::info(), fileOf(code, QStringLiteral("km_recmath.tps")),
        { attachment("A1", "M1", "", QStringLiteral("quote.pdf")), attachment("A2", "M1", "E", QStringLiteral("gone.doc")),
            attachment("A3", "M2", "A", QStringLiteral("../private.txt")),
            attachment("A4", "M2", "A", QFileInfo(folder).path() + QStringLiteral("/private.txt")) });
    makeTable(kmdata::KM_RECMSRC::info(), fileOf(code, QStringLiteral("km_recmsrc.tps")),
        { [](Fields &f) {
             f["OID"] = QStringLiteral("M1");
             f["WHOLE_MESSAGE"] = QByteArray("From: a\r\n\r\nbody");
         },
            [](Fields &f) {
                f["OID"] = QStringLiteral("M2");
                f["WHOLE_MESSAGE"] = QByteArray("raw two");
            } });
    upgrade::ConvertV480(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    const QMap<QString, QByteArray> got = contents();
    EXPECT_EQ(got.value(QStringLiteral("M1/A/quote.pdf")), "PDF") << "a blank type is an attached file";
    // The key is checked first because value() also gives an empty array for a key that is absent.
    EXPECT_TRUE(got.contains(QStringLiteral("M1/E/gone.doc")));
    EXPECT_TRUE(got.value(QStringLiteral("M1/E/gone.doc")).isEmpty()) << "a missing file leaves the record";
    EXPECT_TRUE(got.value(QStringLiteral("M2/A/../private.txt")).isEmpty()) << "outside the folder: not read";
    // Going through the whole map catches the outside file's content under whatever key it might
    // land, including that of the absolute path.
    for (auto it = got.begin(); it != got.end(); ++it)
        EXPECT_NE(it.value(), "SECRET") << it.key().toStdString();
    EXPECT_EQ(got.value(QStringLiteral("M1/W/")), "From: a\r\n\r\nbody");
    EXPECT_EQ(got.value(QStringLiteral("M2/W/")), "raw two");
    EXPECT_TRUE(logged("v480recmath"));
    EXPECT_TRUE(logged("v480recmsrc"));
    EXPECT_TRUE(logged("v480attach"));

    const QString once = dump();
    // Resetting m_run keeps the second conversion from going on with what the first one left in
    // it.
    m_run.reset();
    upgrade::ConvertV480(tool());
    expectSame(once, dump(), "second run");
}

TEST_F(MailStore, ReceivedMailGainsItsSenderAddressKeepsItsRecipientsAndItsBodiesBecomeRecords)
{
    const auto mail = [](const char *oid, const char *from, const QByteArray &html, const QByteArray &text) {
        return [=](Fields &f) {
            f["OID"] = QString::fromLatin1(oid);
            f["MAIL_FROM"] = QString::fromLatin1(from);
            f["SUBJ"] = QStringLiteral("Hello");
            f["TO_LIST"] = QStringLiteral("me@example.com");
            f["CC_LIST"] = QStringLiteral("boss@example.com");
            f["BCC_LIST"] = QStringLiteral("file@example.com");
            // The stored bytes run past the real body and only the length field tells where it
            // ends: "<p>hi</p>" is stored as 13 bytes with a length of 9. For M2 the field holds
            // just "JUNK" with length 0, which must count as no HTML body.
            f["MESSAGE_HTML"] = html + QByteArray("JUNK");
            f["MESSAGE_HTML_LEN"] = std::int64_t(html.size());
            f["MESSAGE_TEXT"] = text;
            f["MESSAGE_TEXT_LEN"] = std::int64_t(text.size());
        };
    };
    makeTable(kmdata::V480KM_RECMAIL::info(), fileOf(code, QStringLiteral("km_recmail.tps")),
        { mail("M1", "Ann <ann@example.com>", "<p>hi</p>", "hi"), mail("M2", "bob@example.com", "", "plain") });
    upgrade::ConvertV485(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    const abc::TableInfo &info = kmdata::KM_RECMAIL::info();
    std::vector<store::Row> got = rows(info, fileOf(code, QStringLiteral("km_recmail.tps")));
    ASSERT_EQ(got.size(), 2u);
    Fields ann(info, got[0]);
    EXPECT_EQ(ann.text("MAIL_FROM_ADDR"), u"ann@example.com");
    EXPECT_EQ(Fields(info, got[1]).text("MAIL_FROM_ADDR"), u"bob@example.com");
    EXPECT_EQ(ann.text("TO_LIST"), u"me@example.com");
    EXPECT_EQ(ann.text("CC_LIST"), u"boss@example.com");
    EXPECT_EQ(ann.text("BCC_LIST"), u"file@example.com");
    QStringList order;
    const abc::TableInfo &att = kmdata::KM_RECMATH::info();
    // A list is used here instead of contents() because it keeps record order and would show a
    // duplicate. Two mails give three records, HTML before text, as M2 has no HTML body.
    for (store::Row &r : rows(att, fileOf(code, QStringLiteral("km_recmath.tps")))) {
        Fields f(att, r);
        order << f.text("SOID") + u'/' + f.text("TYPE1") + u'/' + QString::fromUtf8(store::asBytes(f["FILE_BLOB"]));
    }
    EXPECT_EQ(order, (QStringList { QStringLiteral("M1/H/<p>hi</p>"), QStringLiteral("M1/T/hi"), QStringLiteral("M2/T/plain") }));
    EXPECT_TRUE(logged("v485wmail"));

    const QString once = dump();
    m_run.reset();
    upgrade::ConvertV485(tool());
    expectSame(once, dump(), "second run");
}

} // namespace
