/*
 * Sorts receivables document codes into nine overlapping kinds from fixed lists, tells on which
 * account side a document's total stands, and opens the two ledger tables; the code lookups use no
 * table, so they need no INIT.
 */
#include "objects/documents/ardockinds.h"

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "platform/abc/filemanager.h"

#include <array>

namespace
{

// The codes of kinds 1 to 9.
constexpr std::array<const char *, 9> kKinds = {
    "ARB ACS ADN ACN",
    "ARB ACS ADN ACN ARL ARM",
    "ARB ACS ADN ACN ARL ARM ARR",
    "ARB ACS ADN ACN ARL ARM ARR ARO",
    "ARR ARO",
    "ARB ACS ADN ARL",
    "ARB ACS ADN ACN ARR",
    "ARL ARM",
    "ACN ARM",
};

} // namespace

CLEDGERTRAN::CLEDGERTRAN(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CLEDGERTRAN::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    const bool ok = openTable(kmdata::Access_LETRANS(context()));
    // LETXSUB is tried only after LETRANS has opened.
    return ok && openTable(kmdata::Access_LETXSUB(context())) ? 0 : 1;
}

std::int16_t CLEDGERTRAN::ISDOCKIND(const QString &documentCode, std::uint8_t kind)
{
    if (kind < 1 || kind > kKinds.size())
        return 0;
    const QString code = rt::clip(documentCode);
    if (code.isEmpty() || code.contains(u' '))
        return 0;
    // Whole codes are compared, case included: kind 5 splits into "ARR" and "ARO", so "ARR "
    // (clipped) gives 1 while "AR" and "arr" give 0.
    return QString::fromLatin1(kKinds[kind - 1]).split(u' ').contains(code) ? 1 : 0;
}

QString CLEDGERTRAN::ARSIDE(const QString &documentCode)
{
    const QString code = rt::clip(documentCode);
    return code == u"ACN" || code == u"ARM" ? QStringLiteral("C") : QStringLiteral("D");
}

QString CLEDGERTRAN::APSIDE(const QString &documentCode)
{
    const QString code = rt::clip(documentCode);
    return code == u"CDN" || code == u"CRL" ? QStringLiteral("D") : QStringLiteral("C");
}
