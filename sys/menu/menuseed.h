#pragma once

#include "platform/rt/decimal.h"
#include "platform/store/error.h"

#include <QString>

#include <optional>
#include <vector>

namespace abc
{
class Context;
}
namespace kmdata
{
struct SYSCONF_Record;
}

// The installation's menu: the "SM1" records that the first start writes into SYSCONF, kept as
// a tab-separated table (one record per line under a header naming the fields).
namespace shell
{

struct MenuSeedRecord {
    QString CODESTR;
    QString DESC1;
    QString DESC2;
    QString DESC3;
    QString DESC4;
    QString STR1;
    QString STR2;
    int SYSTEM1 = 0;
    int SYSTEM2 = 0;
    int SYSTEM3 = 0;
    int SYSTEM4 = 0;
    int SYSTEM5 = 0;
    rt::Decimal SYSTEM8;
    rt::Decimal SYSTEM9;
    rt::Decimal SYSTEM10;
};

struct [[nodiscard]] MenuSeedResult {
    int added = 0;
    int kept = 0;
    // A seed that cannot be read is refused whole; nothing is written then.
    QString problem;
    store::Error error;
    bool ok() const { return problem.isEmpty() && error.ok(); }
};

// The menu seed built into the program.
QString builtInMenuSeed();
// The records of a seed table; nothing, with the line and what is wrong in `problem`, when a line
// does not read.
std::optional<std::vector<MenuSeedRecord>> parseMenuSeed(const QString &text, QString *problem = nullptr);

// Fills a cleared SYSCONF buffer with the seed record `r` as a new "SM1" record with a new id.
void fillMenuRecord(kmdata::SYSCONF_Record &rec, const MenuSeedRecord &r);

// Writes the seed's records into SYSCONF of `context` as type "SM1", in one transaction. A record
// that SYSCONF already holds by its key (type and item id) is left as it is, so a second run
// changes nothing and the installation's own changes stay.
MenuSeedResult loadMenuSeed(abc::Context &context, const QString &seedText);
MenuSeedResult loadMenuSeed(abc::Context &context);

} // namespace shell
