#include "tests/sys/sysfixture.h"

#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sys_function.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "sys/lookups/printforms.h"
#include "sys/admin/rightstree.h"
#include "sys/users.h"
#include "sys/checkaccess.h"
#include "sys/login.h"
#include "sys/seedsync.h"
#include "tests/support/testserver.h"

#include <QHash>
#include <QRect>
#include <QSet>

#include <functional>

namespace
{

// The rows of a seed text whose first field (joined with the second by "/" for templates) is kept.
QString keepRows(const QString &text, const std::function<bool(const QStringList &)> &keep)
{
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    QStringList out { lines.takeFirst() };
    for (const QString &line : lines)
        if (keep(line.split(u'\t')))
            out << line;
    return out.join(u'\n') + u'\n';
}

// The seed of the version before the record of seeded keys: the built-in seed cut to the keys of
// its baseline, so what this version adds is what a real older installation lacks.
kmsys::SeedTexts olderSeed()
{
    kmsys::SeedTexts seed = kmsys::builtInSeed();
    QSet<QString> base;
    QHash<QString, QString> names;
    for (const QString &line : seed.baseline.split(u'\n', Qt::SkipEmptyParts).mid(1)) {
        const QStringList f = line.split(u'\t');
        base.insert(f.value(0) + u':' + f.value(1));
        if (f.value(0) == u"FN")
            names.insert(f.value(1), f.value(2));
    }
    seed.functions = keepRows(seed.functions, [&](const QStringList &f) { return base.contains(u"FN:" + f.at(0)); });
    // With the texts as that version had them.
    QStringList lines = seed.functions.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QStringList f = lines.at(i).split(u'\t');
        f[1] = names.value(f.at(0));
        lines[i] = f.join(u'\t');
    }
    seed.functions = lines.join(u'\n') + u'\n';
    seed.templates = keepRows(
        seed.templates, [&](const QStringList &f) { return base.contains(u"AN:" + f.at(0) + u'/' + f.at(1)); });
    seed.currencies = keepRows(seed.currencies, [&](const QStringList &f) { return base.contains(u"CU:" + f.at(0)); });
    seed.countries = keepRows(seed.countries, [&](const QStringList &f) { return base.contains(u"CO:" + f.at(0)); });
    // No print-form types or standard fields.
    seed.formTypes = keepRows(seed.formTypes, [](const QStringList &) { return false; });
    seed.formFields = keepRows(seed.formFields, [](const QStringList &) { return false; });
    return seed;
}

class SeedSync : public Installation
{
protected:
    // Installation's first start is made again from `seed` in a fresh folder.
    void startFrom(const kmsys::SeedTexts &seed)
    {
        ASSERT_TRUE(m_old.isValid());
        EXPECT_TRUE(rt::writeIni(kmdata::startupIniPath(), QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), m_old.path()).ok());
        if (installation.server()) {
            // On the server the older installation needs a database of its own, as it has a folder.
            m_oldServer = std::make_unique<testsupport::TestDatabase>(testsupport::testServerFile());
            QFile service(QDir::homePath() + QStringLiteral("/.pg_service.conf"));
            ASSERT_TRUE(service.open(QIODevice::Append));
            ASSERT_GT(service.write(m_oldServer->serviceSection()), 0);
            service.close();
            EXPECT_TRUE(rt::writeIni(kmdata::startupIniPath(), QStringLiteral("STARTUP"), QStringLiteral("PG_SERVICE"),
                QString::fromLatin1(m_oldServer->name()))
                            .ok());
        }
        GV_CSYSTEM.INIT();
        kmsys::firstStart(seed);
    }

    // Deletes the records of a type from SYSCONF or SYSDEF.
    template <class R> void removeType(abc::FileManager &file, const char *type)
    {
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = file.rec<R>();
        file.clearBuffer();
        rec.TYPE1 = type;
        file.setFrom(file.info().keyIndex("PK_TYPE1"), 1);
        QStringList oids;
        while (file.next().ok() && rec.TYPE1.str() == QLatin1String(type))
            oids << rec.OID.str();
        for (const QString &oid : oids) {
            file.clearBuffer();
            rec.OID = oid;
            ASSERT_TRUE(file.fetch("PK_OID").ok());
            ASSERT_TRUE(file.remove().ok());
        }
    }
    // An installation made before the record of seeded keys has none, nor rate records.
    void forgetSeededKeys()
    {
        removeType<kmdata::SYSCONF_Record>(kmdata::Access_SYSCONF(ctx), "SK1");
        removeType<kmdata::SYSDEF_Record>(kmdata::Access_SYSDEF(ctx), "SY4");
    }

    QString oidOf(const QString &id)
    {
        abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(users).ok());
        auto &usy = users.rec<kmdata::USER_SYS_Record>();
        users.clearBuffer();
        usy.ID_NO = id;
        return users.fetch("PK_ID_NO").ok() ? usy.OID.str() : QString();
    }

    // A user's answer for a right as stored: "Yes", "No" or "-" without a row; or the right's text.
    QString stored(const QString &userOid, int right, bool text = false)
    {
        abc::FileManager &rights = kmdata::Access_USER_ACCESS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(rights).ok());
        auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
        rights.clearBuffer();
        use.SOID = userOid;
        use.FUNC_NO = right;
        if (!rights.fetch("PK_SOID").ok())
            return QStringLiteral("-");
        return text ? use.FUNC_NAME.str() : use.ALLOW.str();
    }

    bool hasCurrency(const QString &code)
    {
        abc::FileManager &cur = kmdata::Access_CURRENCY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(cur).ok());
        cur.clearBuffer();
        cur.rec<kmdata::CURRENCY_Record>().CURRENCY = code;
        return cur.fetch("CURRENCY_KEY").ok();
    }

    // The rate record's rate, or -1 without one.
    double rate(const QString &code)
    {
        abc::FileManager &def = kmdata::Access_SYSDEF(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(def).ok());
        auto &rec = def.rec<kmdata::SYSDEF_Record>();
        def.clearBuffer();
        rec.TYPE1 = "SY4";
        rec.CODESTR = code;
        return def.fetch("PK_TYPE1").ok() ? rec.SYSTEM9.value().toDouble() : -1;
    }

    bool hasCountry(const QString &code)
    {
        abc::FileManager &c = kmdata::Access_HV_COUNTRY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(c).ok());
        c.clearBuffer();
        c.rec<kmdata::HV_COUNTRY_Record>().COUNTRY_CODE = code;
        return c.fetch("PK_COUNTRY_CODE").ok();
    }

    QString functionName(int no)
    {
        abc::FileManager &fn = kmdata::Access_SYS_FUNCTION(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fn).ok());
        fn.clearBuffer();
        fn.rec<kmdata::SYS_FUNCTION_Record>().FUNC_NO = no;
        return fn.fetch("FUNC_NO_KEY").ok() ? fn.rec<kmdata::SYS_FUNCTION_Record>().FUNC_NAME.str() : QString();
    }

    // Counts of every table the seed writes, to see that a start changed nothing.
    QList<std::int64_t> counts()
    {
        return { count(kmdata::Access_SYS_FUNCTION(ctx)), count(kmdata::Access_USER_ACCESS(ctx)),
            count(kmdata::Access_SYS_ANO1(ctx)), count(kmdata::Access_CURRENCY(ctx)), count(kmdata::Access_SYSDEF(ctx)),
            count(kmdata::Access_HV_COUNTRY(ctx)), count(kmdata::Access_SYSCONF(ctx)) };
    }

    // The older installation's own changes: a currency code renamed, a country deleted, a right and
    // a number-series template renamed; and an ordinary user and a second administrator.
    void changeLikeAUser()
    {
        abc::FileManager &cur = kmdata::Access_CURRENCY(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(cur).ok());
        cur.clearBuffer();
        cur.rec<kmdata::CURRENCY_Record>().CURRENCY = "RM";
        ASSERT_TRUE(cur.fetch("CURRENCY_KEY").ok());
        cur.rec<kmdata::CURRENCY_Record>().CURRENCY = "MYR";
        ASSERT_TRUE(cur.update().ok());

        abc::FileManager &c = kmdata::Access_HV_COUNTRY(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(c).ok());
        c.clearBuffer();
        c.rec<kmdata::HV_COUNTRY_Record>().COUNTRY_CODE = "SG";
        ASSERT_TRUE(c.fetch("PK_COUNTRY_CODE").ok());
        ASSERT_TRUE(c.remove().ok());

        abc::FileManager &fn = kmdata::Access_SYS_FUNCTION(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fn).ok());
        fn.clearBuffer();
        fn.rec<kmdata::SYS_FUNCTION_Record>().FUNC_NO = 1000;
        ASSERT_TRUE(fn.fetch("FUNC_NO_KEY").ok());
        fn.rec<kmdata::SYS_FUNCTION_Record>().FUNC_NAME = "Our contacts";
        ASSERT_TRUE(fn.update().ok());
        fn.clearBuffer();
        fn.rec<kmdata::SYS_FUNCTION_Record>().FUNC_NO = 2311;
        ASSERT_TRUE(fn.fetch("FUNC_NO_KEY").ok());
        fn.rec<kmdata::SYS_FUNCTION_Record>().FUNC_NAME = "Mail centre";
        ASSERT_TRUE(fn.update().ok());

        m_clerk = addUser("CLERK", "pw");
        m_boss = addUser("BOSS", "pw", 1);
        for (const QString &oid : { m_clerk, m_boss })
            ASSERT_EQ(kmsys::createUserRights(ctx, oid, false).error.code, 0);
        m_wren = oidOf(QStringLiteral("WREN"));
        ASSERT_FALSE(m_wren.isEmpty());
        m_oldFunctions = count(kmdata::Access_SYS_FUNCTION(ctx));
        m_oldAccess = count(kmdata::Access_USER_ACCESS(ctx));
        ASSERT_EQ(functionName(2310), QStringLiteral("Workgroup e-mail client (thread number t"));
    }

    // What this version brings to an older installation, and what it must leave alone.
    void expectBroughtIn()
    {
        // Rights the windows check, with the answers by the kind of user.
        for (int right : { 1010, 1250, 2016, 4421, 10121, 20002 }) {
            EXPECT_FALSE(functionName(right).isEmpty()) << right;
            EXPECT_EQ(stored(m_wren, right), u"Yes") << right;
            EXPECT_EQ(stored(m_boss, right), u"Yes") << right;
            EXPECT_EQ(stored(m_clerk, right), u"No") << right;
        }
        const std::int64_t added = count(kmdata::Access_SYS_FUNCTION(ctx)) - m_oldFunctions;
        EXPECT_GT(added, 200);
        EXPECT_EQ(count(kmdata::Access_USER_ACCESS(ctx)) - m_oldAccess, 3 * added);
        // The user's changes stay.
        EXPECT_EQ(functionName(1000), QStringLiteral("Our contacts"));
        EXPECT_EQ(functionName(2311), QStringLiteral("Mail centre"));
        // A text an earlier seed cut is put right where it was never changed.
        EXPECT_EQ(functionName(2310), QStringLiteral("Workgroup e-mail client"));
        EXPECT_EQ(stored(m_clerk, 2310, true), QStringLiteral("Workgroup e-mail client"));
        EXPECT_FALSE(hasCurrency(QStringLiteral("RM")));
        EXPECT_TRUE(hasCurrency(QStringLiteral("MYR")));
        EXPECT_FALSE(hasCountry(QStringLiteral("SG")));
        EXPECT_EQ(stored(m_clerk, 1000), u"Yes") << "an older right keeps the answer the user form gave";
        EXPECT_EQ(rate(QStringLiteral("USD")), 1.0);

        // A second start changes nothing.
        const auto before = counts();
        const kmsys::SeedSyncResult again = kmsys::syncSeed(ctx);
        EXPECT_TRUE(again.ok());
        EXPECT_EQ(again.added, 0);
        EXPECT_EQ(again.accessRows, 0);
        EXPECT_EQ(counts(), before);
    }

    QTemporaryDir m_old;
    std::unique_ptr<testsupport::TestDatabase> m_oldServer;
    QString m_clerk, m_boss, m_wren;
    std::int64_t m_oldFunctions = 0;
    std::int64_t m_oldAccess = 0;
};

TEST_F(SeedSync, AnInstallationOfTheVersionBeforeGainsTheNewRowsOnceAndKeepsItsOwnChanges)
{
    startFrom(olderSeed());
    forgetSeededKeys();
    EXPECT_TRUE(functionName(1010).isEmpty());
    changeLikeAUser();

    // The next start runs the check after the login.
    CheckDataUpgrade();
    expectBroughtIn();
    // The currencies that are there get their rate records; a renamed one gets none.
    EXPECT_EQ(rate(QStringLiteral("GBP")), 1.0);
    EXPECT_EQ(rate(QStringLiteral("RM")), -1.0);
    EXPECT_EQ(rate(QStringLiteral("MYR")), -1.0);
}

TEST_F(SeedSync, ASeededKeyIsNeverWrittenAgainAndNewTemplatesCurrenciesCountriesAndMenusArrive)
{
    kmsys::SeedTexts older = olderSeed();
    auto drop = [](const QString &text, const QString &key) {
        return keepRows(text, [&](const QStringList &f) { return f.at(0) != key && f.value(1) != key; });
    };
    older.templates = drop(older.templates, QStringLiteral("ARB"));
    older.currencies = drop(older.currencies, QStringLiteral("GBP"));
    older.countries = drop(older.countries, QStringLiteral("GB"));
    const QStringList menuLines = older.menu.split(u'\n', Qt::SkipEmptyParts);
    const QString lastMenu = menuLines.last().section(u'\t', 0, 0);
    older.menu = menuLines.mid(0, menuLines.size() - 1).join(u'\n') + u'\n';
    startFrom(older);
    changeLikeAUser();
    EXPECT_FALSE(hasCurrency(QStringLiteral("GBP")));

    const kmsys::SeedSyncResult r = kmsys::syncSeed(ctx);
    ASSERT_TRUE(r.ok()) << r.problem.toStdString() << r.error.text().toStdString();
    EXPECT_EQ(r.accessRows, count(kmdata::Access_USER_ACCESS(ctx)) - m_oldAccess);
    expectBroughtIn();
    EXPECT_TRUE(hasCurrency(QStringLiteral("GBP")));
    EXPECT_EQ(rate(QStringLiteral("GBP")), 1.0);
    EXPECT_TRUE(hasCountry(QStringLiteral("GB")));
    abc::FileManager &sa1 = kmdata::Access_SYS_ANO1(ctx);
    sa1.clearBuffer();
    sa1.rec<kmdata::SYS_ANO1_Record>().COMPANY = "999";
    sa1.rec<kmdata::SYS_ANO1_Record>().SRC_MODULE = "ARB";
    ASSERT_TRUE(sa1.fetch("SRC_MODULE_KEY").ok());
    EXPECT_EQ(sa1.rec<kmdata::SYS_ANO1_Record>().TOKEN.str(), QStringLiteral("@kIV######k"));
    abc::FileManager &conf = kmdata::Access_SYSCONF(ctx);
    conf.clearBuffer();
    conf.rec<kmdata::SYSCONF_Record>().TYPE1 = "SM1";
    conf.rec<kmdata::SYSCONF_Record>().CODESTR = lastMenu;
    EXPECT_TRUE(conf.fetch("PK_TYPE1").ok()) << lastMenu.toStdString();

    // Deleted after it was seeded here: it stays deleted.
    ASSERT_TRUE(sa1.fetch("SRC_MODULE_KEY").ok());
    ASSERT_TRUE(sa1.remove().ok());
    EXPECT_EQ(kmsys::syncSeed(ctx).added, 0);
    EXPECT_FALSE(sa1.fetch("SRC_MODULE_KEY").ok());
}

TEST_F(SeedSync, ThePrintFormFieldsReachAnOlderInstallationByKeyAndAChangedFieldStays)
{
    startFrom(olderSeed());
    abc::FileManager &types = kmdata::Access_SYSSTDFM(ctx);
    abc::FileManager &fields = kmdata::Access_SYSSTDFL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(types).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fields).ok());
    EXPECT_EQ(count(fields), 0);
    auto &sfl = fields.rec<kmdata::SYSSTDFL_Record>();
    auto find = [&](int type, const char *name) {
        fields.clearBuffer();
        sfl.FORMTYPE = static_cast<std::int16_t>(type);
        sfl.FLDNAME = name;
        return fields.fetch("FORMTYPE_KEY").ok();
    };
    // A standard field the installation already holds, as its user changed it.
    fields.clearBuffer();
    sfl.FORMTYPE = 10;
    sfl.FLDNAME = "Qty";
    sfl.XPOS = rt::Decimal(1234);
    ASSERT_TRUE(fields.insert().ok());

    const kmsys::SeedSyncResult r = kmsys::syncSeed(ctx);
    ASSERT_TRUE(r.ok()) << r.problem.toStdString() << r.error.text().toStdString();
    EXPECT_EQ(count(types), 14);
    for (int type : { 10, 11, 12, 13 })
        for (const char *name : { "DocumentNo", "Amount", "BillTotalWithTax", "CurrencyWordLine3", "_RB_DETAILAREA",
                 "_RB_DETAILLINE" })
            EXPECT_TRUE(find(type, name)) << type << name;
    for (const char *name : { "ReceiptNo", "PaymentforLine", "ReceiptTotal", "BillAddrStatePCode" })
        EXPECT_TRUE(find(19, name)) << name;
    ASSERT_TRUE(find(10, "Qty"));
    EXPECT_EQ(sfl.XPOS.value().toDouble(), 1234.0);
    ASSERT_TRUE(find(10, "DetailedDesc"));
    EXPECT_EQ(sfl.SYSTEM4, 2);

    // A form made from them carries every standard field with its item line.
    CREATEFORMRECORD(ctx, 10, QStringLiteral("INVOICE"));
    abc::FileManager &controls = kmdata::Access_SYSCTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(controls).ok());
    std::int64_t standard = 0;
    fields.clearBuffer();
    sfl.FORMTYPE = 10;
    fields.setFrom(fields.info().keyIndex("FORMTYPE_KEY"), 1);
    while (fields.next().ok() && sfl.FORMTYPE == 10)
        ++standard;
    EXPECT_EQ(count(controls), standard);
    auto &scn = controls.rec<kmdata::SYSCTRL_Record>();
    controls.clearBuffer();
    scn.FLDNAME = "DetailedDesc";
    ASSERT_TRUE(controls.fetch("FLDNAME_KEY").ok());
    EXPECT_EQ(scn.SYSTEM4, 2);

    // Deleted after it was seeded here: it stays deleted.
    ASSERT_TRUE(find(19, "ChequeNo"));
    ASSERT_TRUE(fields.remove().ok());
    EXPECT_EQ(kmsys::syncSeed(ctx).added, 0);
    EXPECT_FALSE(find(19, "ChequeNo"));
}

TEST_F(SeedSync, ASeedThatDoesNotReadWritesNothing)
{
    kmsys::SeedTexts seed = kmsys::builtInSeed();
    seed.functions += QStringLiteral("77777\n");
    forgetSeededKeys();
    const auto before = counts();
    const kmsys::SeedSyncResult r = kmsys::syncSeed(ctx, seed);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.problem.startsWith(QStringLiteral("Seed sys_function.tsv line "))) << r.problem.toStdString();
    EXPECT_EQ(counts(), before);
}

TEST_F(SeedSync, EveryRightStandsInTheTreeUnderAMenuBranchAndThePreinstalledAccountPassesIt)
{
    const QString wren = oidOf(QStringLiteral("WREN"));
    const std::vector<kmsys::RightEntry> rows = kmsys::loadUserRights(ctx, wren);
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()), count(kmdata::Access_SYS_FUNCTION(ctx)));
    const std::vector<kmsys::RightEntry> tree = kmsys::buildRightsTree(rows);
    EXPECT_EQ(tree.size(), rows.size()) << "a right outside every branch is not shown";

    // The pre-installed account passes every right on its own rows, not as a built-in id.
    GV_CSYSTEM.UP.USERID = "WREN";
    for (int right : { 2310, 10263, 20000 })
        EXPECT_TRUE(accessGranted(CHECKACCESS2(wren, right))) << right;
}

// A form made from any type's standard fields prints legibly: no two of its printed texts (active
// data fields, strings and memos) overlap; each lies on the page, an item line's inside the item
// area and a label's inside the label; nothing else prints into the item area. The section
// outlines name their sections, so the designer can change the item area.
TEST_F(SeedSync, EveryStandardFormPrintsItsTextsApartAndOnThePage)
{
    const kmsys::SeedSyncResult seeded = kmsys::syncSeed(ctx);
    ASSERT_TRUE(seeded.ok()) << seeded.problem.toStdString();
    abc::FileManager &types = kmdata::Access_SYSSTDFM(ctx);
    abc::FileManager &forms = kmdata::Access_SYSFORM(ctx);
    abc::FileManager &controls = kmdata::Access_SYSCTRL(ctx);
    for (abc::FileManager *file : { &types, &forms, &controls })
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*file).ok());
    QList<std::int16_t> typeList;
    auto &sfm = types.rec<kmdata::SYSSTDFM_Record>();
    types.clearBuffer();
    types.setFrom(types.info().keyIndex("FORMTYPE_KEY"), 1);
    while (types.next().ok())
        typeList.append(sfm.FORMTYPE);
    ASSERT_GE(typeList.size(), 14);

    struct Text {
        QString name;
        QRect at;
        int section;
    };
    int withTexts = 0;
    for (const std::int16_t type : typeList) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(addStandardForm(ctx, type, QStringLiteral("Legible")).ok());
        auto &sfd = forms.rec<kmdata::SYSFORM_Record>();
        forms.clearBuffer();
        sfd.FORMTYPE = type;
        sfd.FORMNAME = "Legible";
        ASSERT_TRUE(forms.fetch("FORMTYPE_KEY").ok());
        const rt::Decimal form = sfd.TRAN_NO.value();

        std::vector<Text> texts;
        std::optional<QRect> area, label;
        auto &scn = controls.rec<kmdata::SYSCTRL_Record>();
        controls.clearBuffer();
        scn.TRAN_NO = form;
        controls.setFrom(controls.info().keyIndex("TRAN_NO_KEY"), 1);
        while (controls.next().ok() && scn.TRAN_NO.value() == form) {
            const QString name = rt::clip(scn.FLDNAME.str());
            const QRect at(int(scn.XPOS.value().toDouble()), int(scn.YPOS.value().toDouble()), scn.WIDTH, scn.HEIGHT);
            if (name == u"_RB_DETAILAREA") {
                EXPECT_EQ(scn.RPTSEC, 6);
                area = at;
            } else if (name == u"_RB_DETAILLINE") {
                EXPECT_EQ(scn.RPTSEC, 4);
            } else if (name == u"_PAPERSIZE") {
                label = QRect(0, 0, int(scn.XPOS.value().toDouble()), int(scn.YPOS.value().toDouble()));
            } else if (scn.STAT == 1 && (scn.FLDTYPE == 1 || scn.FLDTYPE == 2 || scn.FLDTYPE == 5)) {
                texts.push_back({ name, at, scn.RPTSEC });
            }
        }
        if (!texts.empty())
            ++withTexts;
        const QRect page(0, 0, 8500, 11000);
        for (const Text &t : texts) {
            SCOPED_TRACE(t.name.toStdString());
            EXPECT_GT(t.at.width(), 0);
            EXPECT_GT(t.at.height(), 0);
            const QRect inside = label ? *label : (area && t.section == 4 ? *area : page);
            EXPECT_TRUE(inside.contains(t.at)) << "outside its page, item area or label";
            if (area && !label && t.section != 4)
                EXPECT_FALSE(area->intersects(t.at)) << "prints into the item area";
        }
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(texts[i].at.intersects(texts[j].at))
                    << texts[i].name.toStdString() << " over " << texts[j].name.toStdString();
    }
    EXPECT_GE(withTexts, 11) << "the types with standard fields";
}

// An installation seeded before the standard fields were laid out apart holds them at their first
// places: each field still there moves once to its new place, one whose place was changed since
// stays, and a later start moves none again.
TEST_F(SeedSync, StandardFieldsAtTheirFirstPlacesMoveApartOnce)
{
    kmsys::SeedTexts first = kmsys::builtInSeed();
    const QStringList moves = first.formFieldPlaces.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(moves.size(), 1);
    QHash<QString, QStringList> firstPlaces;
    for (const QString &line : moves.mid(1)) {
        const QStringList f = line.split(u'\t');
        firstPlaces.insert(f.at(0) + u'/' + f.at(1), f);
    }
    QStringList lines = first.formFields.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QStringList f = lines.at(i).split(u'\t');
        const auto it = firstPlaces.constFind(f.at(0) + u'/' + f.at(1));
        if (it == firstPlaces.cend())
            continue;
        for (int c = 0; c < 5; ++c)
            f[9 + c] = it->at(2 + c);
        lines[i] = f.join(u'\t');
    }
    first.formFields = lines.join(u'\n') + u'\n';
    first.formFieldPlaces = moves.at(0) + u'\n';
    startFrom(first);

    abc::FileManager &fields = kmdata::Access_SYSSTDFL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fields).ok());
    auto &sfl = fields.rec<kmdata::SYSSTDFL_Record>();
    auto find = [&](const char *name) {
        fields.clearBuffer();
        sfl.FORMTYPE = 10;
        sfl.FLDNAME = QString::fromLatin1(name);
        return fields.fetch("FORMTYPE_KEY").ok();
    };
    auto place = [&](const char *name) -> QList<int> {
        if (!find(name))
            return {};
        return { int(sfl.XPOS.value().toDouble()), int(sfl.YPOS.value().toDouble()), int(sfl.WIDTH), int(sfl.HEIGHT),
            int(sfl.RPTSEC) };
    };
    EXPECT_EQ(place("VatNo"), (QList<int> { 500, 3350, 3300, 170, 2 }));
    // The user's own place for one of them.
    ASSERT_TRUE(find("Qty"));
    sfl.XPOS = rt::Decimal(1234);
    ASSERT_TRUE(fields.update().ok());

    const kmsys::SeedSyncResult moved = kmsys::syncSeed(ctx);
    ASSERT_TRUE(moved.ok()) << moved.problem.toStdString() << moved.error.text().toStdString();
    EXPECT_EQ(place("VatNo"), (QList<int> { 500, 3180, 3300, 170, 2 }));
    EXPECT_EQ(place("ItemNo"), (QList<int> { 300, 3880, 300, 160, 4 }));
    EXPECT_EQ(place("_RB_DETAILAREA"), (QList<int> { 0, 3880, 8500, 4724, 6 }));
    EXPECT_EQ(place("Qty"), (QList<int> { 1234, 0, 450, 160, 4 }));
    EXPECT_EQ(place("Title"), (QList<int> { 5200, 300, 3000, 300, 2 })) << "a field that never moved";

    // Put back at its first place by hand, a field stays there.
    ASSERT_TRUE(find("VatNo"));
    sfl.YPOS = rt::Decimal(3350);
    ASSERT_TRUE(fields.update().ok());
    ASSERT_TRUE(kmsys::syncSeed(ctx).ok());
    EXPECT_EQ(place("VatNo"), (QList<int> { 500, 3350, 3300, 170, 2 }));
}

} // namespace

namespace
{

// An installation seeded before two entries of the Receivables menu were given letters of their own
// takes the new captions once where they are still the first ones; a caption the user gave stays.
TEST_F(SeedSync, MenuEntriesStillShowingTheirFirstCaptionsTakeTheNewOnesOnce)
{
    kmsys::SeedTexts first = kmsys::builtInSeed();
    QHash<QString, QString> firstCaptions;
    for (const QString &line : first.menuCaptions.split(u'\n', Qt::SkipEmptyParts).mid(1))
        firstCaptions.insert(line.section(u'\t', 0, 0), line.section(u'\t', 1, 1));
    ASSERT_EQ(firstCaptions.value(QStringLiteral("004755")), QStringLiteral("R&eceipts"));
    QStringList lines = first.menu.split(u'\n');
    for (QString &line : lines) {
        QStringList f = line.split(u'\t');
        if (f.size() > 2 && firstCaptions.contains(f.at(0))) {
            f[2] = firstCaptions.value(f.at(0));
            line = f.join(u'\t');
        }
    }
    first.menu = lines.join(u'\n');
    first.menuCaptions = first.menuCaptions.section(u'\n', 0, 0) + u'\n';
    startFrom(first);

    abc::FileManager &menus = kmdata::Access_SYSCONF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(menus).ok());
    auto &rec = menus.rec<kmdata::SYSCONF_Record>();
    const auto read = [&](const char *code) {
        menus.clearBuffer();
        rec.TYPE1 = "SM1";
        rec.CODESTR = QString::fromLatin1(code);
        return menus.fetch("PK_TYPE1").ok();
    };
    const auto caption = [&](const char *code) { return read(code) ? rec.DESC2.str() : QString(); };
    const auto setCaption = [&](const char *code, const char *text) {
        ASSERT_TRUE(read(code));
        rec.DESC2 = QString::fromLatin1(text);
        ASSERT_TRUE(menus.update().ok());
    };
    EXPECT_EQ(caption("004755"), QStringLiteral("R&eceipts"));
    setCaption("004754", "Our &credits");

    ASSERT_TRUE(kmsys::syncSeed(ctx).ok());
    EXPECT_EQ(caption("004755"), QStringLiteral("&Receipts"));
    EXPECT_EQ(caption("004754"), QStringLiteral("Our &credits"));

    // Once given, never again: the user's return to the first caption stays.
    setCaption("004755", "R&eceipts");
    ASSERT_TRUE(kmsys::syncSeed(ctx).ok());
    EXPECT_EQ(caption("004755"), QStringLiteral("R&eceipts"));
}

} // namespace
