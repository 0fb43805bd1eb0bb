// Documents linked to contacts and companies, and opening them.
#include "tests/support/crmfixture.h"

#include "objects/documents/doclink.h"
#include "platform/rt/process.h"

#include <QDeadlineTimer>
#include <QThread>

using namespace kmdata;

namespace
{

class DocLinks : public testsupport::CrmTest
{
protected:
    std::unique_ptr<CDOCLINKOBJ> make()
    {
        auto o = std::make_unique<CDOCLINKOBJ>(*ctx);
        EXPECT_EQ(o->INIT(GV_CSYSTEM), 0);
        return o;
    }
    QString addDoc(const char *desc, const char *file, const char *createdBy, std::int16_t access,
        const QString &contact = QString())
    {
        abc::FileManager &fm = opened(Access_KM_DOCS(*ctx));
        fm.PRIMEFIELDS();
        KM_DOCS_Record &d = KM_DOCS_RECORD(*ctx);
        d.DESC1 = desc;
        d.FILE_NAME = file;
        d.CREATED_BY = createdBy;
        d.ACCESS1 = access;
        d.CONTACT_OID = contact;
        EXPECT_TRUE(fm.insert().ok());
        return d.OID;
    }
    void link(std::int16_t type, const QString &doc, const QString &company)
    {
        abc::FileManager &fm = opened(Access_KM_LINK(*ctx));
        fm.clearBuffer();
        KM_LINK_RECORD(*ctx).TYPE1 = type;
        KM_LINK_RECORD(*ctx).OID1 = doc;
        KM_LINK_RECORD(*ctx).OID2 = company;
        ASSERT_TRUE(fm.insert().ok());
    }
    static QStringList files(const std::vector<CDOCLINKOBJ::Entry> &q)
    {
        QStringList out;
        for (const auto &e : q)
            out << e.FILE_NAME.str();
        return out;
    }
    // Waits (at most ten seconds) for a started program to leave its file.
    static QString waitForFile(const QString &path)
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QFile f(path);
            if (f.exists() && f.open(QIODevice::ReadOnly)) {
                const QByteArray text = f.readAll();
                if (text.endsWith('\n') || text.isEmpty())
                    return QString::fromUtf8(text);
            }
            QThread::msleep(20);
        }
        return QStringLiteral("<nothing>");
    }
};

TEST_F(DocLinks, AnOrdinaryUserSeesNoOtherUsersPrivateDocuments)
{
    addDoc("public", "c-public.pdf", "BOB", 0, "CONTACT");
    addDoc("bob's", "b-bob-private.pdf", "BOB", 1, "CONTACT");
    addDoc("mine", "a-alice-private.pdf", "ALICE", 1, "CONTACT");
    addDoc("another contact's", "d.pdf", "ALICE", 0, "OTHER");
    auto o = make();
    const struct {
        std::int16_t userType;
        QStringList seen;
    } cases[] = {
        { 101, { "a-alice-private.pdf", "c-public.pdf" } },
        { 1, { "a-alice-private.pdf", "b-bob-private.pdf", "c-public.pdf" } },
        { 0, { "a-alice-private.pdf", "b-bob-private.pdf", "c-public.pdf" } },
    };
    for (const auto &c : cases) {
        GV_CSYSTEM.UP.USER_TYPE = c.userType;
        o->CONTACTDOCQ.clear();
        o->LOADCONTACTDOCS("CONTACT");
        EXPECT_EQ(files(o->CONTACTDOCQ), c.seen) << c.userType;
    }
    // Loading again without emptying the list lists everything twice.
    o->LOADCONTACTDOCS("CONTACT");
    EXPECT_EQ(o->CONTACTDOCQ.size(), 6u);
    EXPECT_TRUE(o->CONTACTDOCQ[0].KM_LINK_OID1.isBlank());
}

TEST_F(DocLinks, ACompanysDocumentsComeThroughItsType100Links)
{
    const QString quote = addDoc("quote", "quote.pdf", "BOB", 0);
    const QString letter = addDoc("letter", "letter.rtf", "BOB", 0);
    const QString hidden = addDoc("hidden", "hidden.pdf", "BOB", 1);
    const QString otherKind = addDoc("other kind", "other.pdf", "BOB", 0);
    link(100, quote, "COMPANY");
    link(100, letter, "COMPANY");
    link(100, hidden, "COMPANY");
    link(100, "GONE", "COMPANY");
    link(101, otherKind, "COMPANY");
    link(100, addDoc("elsewhere", "elsewhere.pdf", "BOB", 0), "OTHER COMPANY");

    auto o = make();
    o->COMPANYDOCQ.push_back({});
    o->LOADCOMPANYDOCS("COMPANY");
    EXPECT_EQ(files(o->COMPANYDOCQ), QStringList({ "letter.rtf", "quote.pdf" }));
    EXPECT_EQ(o->COMPANYDOCQ[1].KM_LINK_OID1.str(), quote);
    // The dangling link stays.
    EXPECT_EQ(count(Access_KM_LINK(*ctx)), 6);
}

TEST_F(DocLinks, AProgramGetsTheFileAsItsOneArgument)
{
    auto o = make();
    // A name that a shell would split and run.
    const QString file = dir.filePath(QStringLiteral("odd name; touch pwned.txt"));
    ASSERT_EQ(o->OPENDOCUMENT(QStringLiteral("/usr/bin/touch"), file, 1, nullptr), 0);
    EXPECT_NE(waitForFile(file), QStringLiteral("<nothing>"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned.txt"))));

    // A bare program name is looked up on the search path.
    const QString second = dir.filePath(QStringLiteral("second.txt"));
    ASSERT_EQ(o->OPENDOCUMENT(QStringLiteral("touch  "), second, 1, nullptr), 0);
    EXPECT_NE(waitForFile(second), QStringLiteral("<nothing>"));

    EXPECT_EQ(o->OPENDOCUMENT(QStringLiteral("no-such-program-here"), second, 1, nullptr), 1);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Unable to open the document.|")));
}

TEST_F(DocLinks, DocumentsAndWebAddressesOpenThroughTheDesktop)
{
    // The desktop's opener, replaced by a script that writes down its arguments.
    const QString out = dir.filePath(QStringLiteral("opened.txt"));
    const QString script = dir.filePath(QStringLiteral("opener.sh"));
    QFile s(script);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1.part'; done\nmv '%1.part' '%1'\n")
            .arg(out)
            .toUtf8());
    s.close();
    s.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rt::setProgramPath(QStringLiteral("xdg-open"), script);

    auto o = make();
    const QString doc = dir.filePath(QStringLiteral("letter $(id).rtf"));
    QFile d(doc);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.close();
    ASSERT_EQ(o->OPENDOCUMENT(QString(), doc, 0, nullptr), 0);
    EXPECT_EQ(waitForFile(out), doc + u'\n');
    QFile::remove(out);

    // A stored way of "use a program" with no program named goes to the desktop too, as the
    // forms' "Open" asks it.
    for (const QString &blank : { QString(), QStringLiteral("   ") }) {
        ASSERT_EQ(o->OPENDOCUMENT(blank, doc, 1, nullptr), 0);
        EXPECT_EQ(waitForFile(out), doc + u'\n');
        QFile::remove(out);
    }
    EXPECT_EQ(messages.count(), 0);

    const QString web = QStringLiteral("https://example.com/a?b=1;c=2");
    ASSERT_EQ(o->OPENDOCUMENT(QStringLiteral("ignored"), web, 0, nullptr), 0);
    EXPECT_EQ(waitForFile(out), web + u'\n');

    // A missing document is told, not handed on.
    EXPECT_EQ(o->OPENDOCUMENT(QString(), dir.filePath(QStringLiteral("missing.pdf")), 0, nullptr), 1);
    EXPECT_EQ(messages.count(), 1);
}

} // namespace
