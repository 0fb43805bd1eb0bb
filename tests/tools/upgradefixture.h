#pragma once

// An installation made by the first start, with company databases that hold files of earlier
// versions, for the upgrade tool's tests.

#include "tests/sys/sysfixture.h"

#include "data/dictionary/tables/ctrlcode.h"
#include "platform/abc/tablesupport.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "sys/databases.h"
#include "sys/dataversion.h"
#include "tools/upgrade/conversion.h"
#include "tools/upgrade/upgraderun.h"

#include <QDirIterator>

#include <sqlite3.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class UpgradeInstallation : public Installation
{
protected:
    void TearDown() override { upgrade::setAppendFault(nullptr); }

    QString ini() const { return GV_CSYSTEM.KM.INIFILE.str(); }
    QString key(const QString &name) const
    {
        return rt::readIni(ini(), QStringLiteral("Kestrova_Upgrade"), name, QStringLiteral("<none>"));
    }
    void setKey(const QString &name, const QString &value)
    {
        EXPECT_TRUE(rt::writeIni(ini(), QStringLiteral("Kestrova_Upgrade"), name, value).ok());
    }
    // The section as the first start leaves it, less the keys a test wants missing.
    void clearSection()
    {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList kept;
        bool inSection = false;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            if (line.startsWith(u'['))
                inSection = line.trimmed().compare(QLatin1String("[Kestrova_Upgrade]"), Qt::CaseInsensitive) == 0;
            if (!inSection)
                kept << line;
        }
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kept.join(u'\n').toUtf8());
    }

    // Data of an earlier version: their mark and this workstation's say `version`.
    void olderData(const QString &version)
    {
        setKey(QStringLiteral("LastUpgradeVer"), version);
        ASSERT_FALSE(kmsys::stampDataVersion(ctx, version));
    }

    int run(const QStringList &arguments = {}) { return upgrade::RunUpgrade(arguments); }
    // A run of the tool for calling its steps one by one; reset `m_run` for the next run.
    upgrade::Run &tool()
    {
        if (!m_run)
            m_run = std::make_unique<upgrade::Run>();
        return *m_run;
    }
    std::unique_ptr<upgrade::Run> m_run;

    // A database of an earlier version: in USER_COM, with a folder and no VERSION in its log.
    QString oldDatabase(const QString &name)
    {
        QString code;
        EXPECT_TRUE(kmsys::addDatabase(ctx, name, &code).ok());
        kmdata::Access_CTRLCODE(ctx).close();
        store::Table log(ctx.session(), kmdata::CTRLCODE::info().store);
        EXPECT_TRUE(log.open(folderOf(code) + QStringLiteral("/ctrlcode.tps")).ok());
        EXPECT_TRUE(log.empty().ok());
        return code;
    }
    QString folderOf(const QString &code) const { return kmsys::databaseFolder(code); }
    QString fileOf(const QString &code, const QString &file) const { return folderOf(code) + u'/' + file; }

    // Creates a table under a layout and adds rows made by `fill` (a row of the layout's blanks).
    void makeTable(const abc::TableInfo &info, const QString &path,
        const std::vector<std::function<void(upgrade::Fields &)>> &fills)
    {
        store::Table t(ctx.session(), info.store);
        ASSERT_TRUE(t.create(path).ok()) << path.toStdString();
        ASSERT_TRUE(t.open(path).ok());
        for (const auto &fill : fills) {
            store::Row row = blank(info);
            upgrade::Fields f(info, row);
            fill(f);
            ASSERT_TRUE(t.insert(row).ok());
        }
    }
    static store::Row blank(const abc::TableInfo &info) { return upgrade::blankRecord(info); }
    // Every record of a table under a layout, in record order; an empty list and the open's error
    // otherwise.
    std::vector<store::Row> rows(const abc::TableInfo &info, const QString &path, int *error = nullptr)
    {
        std::vector<store::Row> out;
        store::Table t(ctx.session(), info.store);
        const store::Error e = t.open(path);
        if (error)
            *error = e.code;
        if (e)
            return out;
        store::RowId highest = 0;
        EXPECT_TRUE(t.highestRowId(highest).ok());
        std::vector<store::RowId> ids;
        EXPECT_TRUE(t.rowsMeeting(store::Condition(), 0, highest, ids).ok());
        for (store::RowId id : ids) {
            store::Row r;
            EXPECT_TRUE(t.get(id, r).ok());
            out.push_back(r);
        }
        return out;
    }
    int openCode(const abc::TableInfo &info, const QString &path)
    {
        store::Table t(ctx.session(), info.store);
        return t.open(path).code;
    }

    // Two dumps alike; otherwise the lines that differ.
    static void expectSame(const QString &before, const QString &after, const char *what = "")
    {
        const QStringList a = before.split(u'\n');
        const QStringList b = after.split(u'\n');
        QStringList gone, come;
        for (const QString &l : a)
            if (!b.contains(l))
                gone << l;
        for (const QString &l : b)
            if (!a.contains(l))
                come << l;
        EXPECT_TRUE(gone.isEmpty() && come.isEmpty() && a == b)
            << what << "\nno longer there:\n" << gone.join(u'\n').toStdString() << "\nnew:\n"
            << come.join(u'\n').toStdString();
    }

    // Every row of every database of the installation, as text: what a run must leave alone.
    QString dump()
    {
        QStringList out;
        QDirIterator it(install(), { QStringLiteral("kestrova.db") }, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &file : files) {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            store::registerCollation(db);
            QStringList tables;
            sqlite3_stmt *s = nullptr;
            sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW)
                tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
            for (const QString &t : tables) {
                const QByteArray sql = "SELECT * FROM \"" + t.toUtf8() + "\" ORDER BY rowid";
                sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
                while (sqlite3_step(s) == SQLITE_ROW) {
                    QStringList cells;
                    for (int c = 0; c < sqlite3_column_count(s); ++c)
                        cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
                    out << file.mid(install().size()) + u':' + t + u':' + cells.join(u'|');
                }
                sqlite3_finalize(s);
            }
            sqlite3_close(db);
        }
        return out.join(u'\n');
    }
};
