#include "objects/bizobject.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

namespace kmcrm
{

namespace
{

class ErrorBox : public ErrorReporter
{
public:
    void report(const QString &text, const store::Error &error) override
    {
        // The box shows the current file error: make it the one being reported.
        abc::setLastFileError(error);
        GV_CTERMS.ERRMSG(2, text);
    }
};

} // namespace

ErrorReporter &errorBoxReporter()
{
    static ErrorBox box;
    return box;
}

void CollectedErrors::report(const QString &text, const store::Error &error)
{
    m_entries.push_back({ text, error });
}

QStringList CollectedErrors::texts() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        out << e.text;
    return out;
}

void CollectedErrors::forwardTo(ErrorReporter &reporter)
{
    std::vector<Entry> entries;
    entries.swap(m_entries);
    for (const Entry &e : entries)
        reporter.report(e.text, e.error);
}

BizObject::BizObject(abc::Context &context)
    : m_context(context)
{
}

BizObject::~BizObject() = default;

void BizObject::setReporter(ErrorReporter *reporter)
{
    m_reporter = reporter;
    reporterChanged();
}

ErrorReporter &BizObject::reporter() const
{
    return m_reporter ? *m_reporter : errorBoxReporter();
}

bool BizObject::openTable(abc::FileManager &file)
{
    return GV_CHKOPEN.OPENFILE(file, QStringLiteral("S")).ok();
}

QString BizObject::newOid()
{
    CVQXSYSTEM &system = SYSOBJ ? *SYSOBJ : GV_CSYSTEM;
    return system.GETOID(2).str();
}

void BizObject::report(const QString &text, const store::Error &error)
{
    reporter().report(text, error);
}

std::int16_t BizObject::saveRow(abc::FileManager &fm, bool found, bool prime, const std::function<void()> &store,
    rt::Text<32> &oid, const QString &failure)
{
    store::Error e;
    if (found) {
        store();
        e = fm.update();
    } else {
        if (prime)
            fm.PRIMEFIELDS();
        else
            fm.clearBuffer();
        store();
        oid = newOid();
        e = fm.insert();
    }
    if (e.ok())
        return 0;
    report(failure, e);
    return 1;
}

bool sameKey(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

} // namespace kmcrm
