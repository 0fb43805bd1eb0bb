/*
 * Turns a tab-separated table of menu records into SYSCONF rows. The text comes from a resource or
 * from the caller; parseMenuSeed() reads all of it into memory before loadMenuSeed() opens the
 * file and starts a transaction, so a bad line costs no database work. Each record is looked up by
 * key and, if absent, inserted through the context's one SYSCONF buffer, which is why that buffer
 * is cleared and refilled in each round. Failures come back in two ways: `problem` for the seed's
 * text, `error` for the store.
 */
#include "sys/menu/menuseed.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/primeservices.h"
#include "platform/store/session.h"

#include <QFile>

// Q_INIT_RESOURCE has to be used outside any namespace, since it declares a function of the global
// one; that is why this helper stands before `shell`.
static void initSeedResources()
{
    Q_INIT_RESOURCE(menuseed);
}

namespace shell
{

namespace
{

// The header must equal this list, order included, and parseMenuSeed() then reads by position: 0-6
// are text, 7-11 whole numbers, 12-14 decimals. A column added or moved here needs the same change
// in those indexes and in the seed.
const QStringList kColumns = {
    QStringLiteral("CODESTR"),
    QStringLiteral("DESC1"),
    QStringLiteral("DESC2"),
    QStringLiteral("DESC3"),
    QStringLiteral("DESC4"),
    QStringLiteral("STR1"),
    QStringLiteral("STR2"),
    QStringLiteral("SYSTEM1"),
    QStringLiteral("SYSTEM2"),
    QStringLiteral("SYSTEM3"),
    QStringLiteral("SYSTEM4"),
    QStringLiteral("SYSTEM5"),
    QStringLiteral("SYSTEM8"),
    QStringLiteral("SYSTEM9"),
    QStringLiteral("SYSTEM10"),
};

const QString kMenuType = QStringLiteral("SM1");

} // namespace

QString builtInMenuSeed()
{
    initSeedResources();
    QFile file(QStringLiteral(":/kestrova/seed/menu_sm1.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

std::optional<std::vector<MenuSeedRecord>> parseMenuSeed(const QString &text, QString *problem)
{
    auto fail = [&](int line, const QString &what) -> std::optional<std::vector<MenuSeedRecord>> {
        if (problem)
            *problem = QStringLiteral("Menu seed line %1: %2").arg(line).arg(what);
        return std::nullopt;
    };
    std::vector<MenuSeedRecord> records;
    const QStringList lines = text.split(u'\n');
    bool header = true;
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Windows line ends leave a "\r" on the last field; the header would then end in
        // "SYSTEM10\r" and be refused.
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Empty lines are skipped but still counted, so the number in a message is the one a text
        // editor shows.
        if (line.isEmpty())
            continue;
        const QStringList f = line.split(u'\t');
        if (header) {
            if (f != kColumns)
                return fail(n + 1, QStringLiteral("the header does not name the menu record's fields"));
            header = false;
            continue;
        }
        // split() keeps empty fields, so a blank text column still counts towards the 15.
        if (f.size() != kColumns.size())
            return fail(n + 1, QStringLiteral("%1 fields instead of %2").arg(f.size()).arg(kColumns.size()));
        MenuSeedRecord r;
        r.CODESTR = f[0];
        r.DESC1 = f[1];
        r.DESC2 = f[2];
        r.DESC3 = f[3];
        r.DESC4 = f[4];
        r.STR1 = f[5];
        r.STR2 = f[6];
        int *numbers[] = { &r.SYSTEM1, &r.SYSTEM2, &r.SYSTEM3, &r.SYSTEM4, &r.SYSTEM5 };
        for (int i = 0; i < 5; ++i) {
            bool ok = false;
            *numbers[i] = f[7 + i].toInt(&ok);
            // An empty field fails here too: a zero has to be written out as 0.
            if (!ok)
                return fail(n + 1, kColumns[7 + i] + QStringLiteral(" is not a number"));
        }
        rt::Decimal *decimals[] = { &r.SYSTEM8, &r.SYSTEM9, &r.SYSTEM10 };
        for (int i = 0; i < 3; ++i) {
            const auto d = rt::Decimal::parse(f[12 + i]);
            if (!d)
                return fail(n + 1, kColumns[12 + i] + QStringLiteral(" is not a number"));
            *decimals[i] = *d;
        }
        if (r.CODESTR.trimmed().isEmpty())
            return fail(n + 1, QStringLiteral("no item id"));
        records.push_back(r);
    }
    // Still set only when there was no line but empty ones. A header alone is accepted and gives
    // an empty list, not a failure.
    if (header)
        return fail(1, QStringLiteral("no header"));
    return records;
}

void fillMenuRecord(kmdata::SYSCONF_Record &rec, const MenuSeedRecord &r)
{
    rec.OID = abc::primeServices().newOid();
    rec.TYPE1 = kMenuType;
    rec.CODESTR = r.CODESTR;
    rec.DESC1 = r.DESC1;
    rec.DESC2 = r.DESC2;
    rec.DESC3 = r.DESC3;
    rec.DESC4 = r.DESC4;
    rec.STR1 = r.STR1;
    rec.STR2 = r.STR2;
    // The parser checks only that the number fits an int, so the seed itself must keep SYSTEM1
    // within 0-255 and SYSTEM2 within 16 bits; 300 would be stored here as 44.
    rec.SYSTEM1 = static_cast<std::uint8_t>(r.SYSTEM1);
    rec.SYSTEM2 = static_cast<std::int16_t>(r.SYSTEM2);
    rec.SYSTEM3 = r.SYSTEM3;
    rec.SYSTEM4 = r.SYSTEM4;
    rec.SYSTEM5 = r.SYSTEM5;
    rec.SYSTEM8 = r.SYSTEM8;
    rec.SYSTEM9 = r.SYSTEM9;
    rec.SYSTEM10 = r.SYSTEM10;
}

MenuSeedResult loadMenuSeed(abc::Context &context, const QString &seedText)
{
    MenuSeedResult result;
    const auto records = parseMenuSeed(seedText, &result.problem);
    if (!records)
        return result;

    abc::FileManager &file = kmdata::Access_SYSCONF(context);
    result.error = GV_CHKOPEN.OPENFILE(file);
    if (result.error)
        return result;
    kmdata::SYSCONF_Record &rec = kmdata::SYSCONF_RECORD(context);

    store::Transaction transaction(context.session());
    if (!transaction.ok()) {
        result.error = transaction.error();
        return result;
    }
    for (const MenuSeedRecord &r : *records) {
        // Clearing comes first so that nothing of the previous record stays in the buffer; the two
        // key fields are then set for the fetch.
        file.clearBuffer();
        rec.TYPE1 = kMenuType;
        rec.CODESTR = r.CODESTR;
        if (file.fetch("PK_TYPE1").ok()) {
            ++result.kept;
            continue;
        }
        file.PRIMEFIELDS();
        // Runs after PRIMEFIELDS(), so the seed's values and the new id are the last ones written
        // before the insert.
        fillMenuRecord(rec, r);
        if (store::Error e = file.insert()) {
            result.error = e;
            result.added = 0;
            return result; // the transaction rolls back
        }
        ++result.added;
    }
    // The inserts last only once the commit succeeds, so a failed commit also takes the count back
    // to 0.
    result.error = transaction.commit();
    if (result.error)
        result.added = 0;
    return result;
}

MenuSeedResult loadMenuSeed(abc::Context &context)
{
    const QString seed = builtInMenuSeed();
    if (seed.isEmpty()) {
        MenuSeedResult result;
        result.problem = QStringLiteral("The menu seed is missing from the program.");
        return result;
    }
    return loadMenuSeed(context, seed);
}

} // namespace shell
