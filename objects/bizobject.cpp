/*
 * Supplies what the business objects have in common: opening tables, handing out ids, saving a row
 * and reporting failed writes. A save goes one of two ways, either whole through saveRow or, when
 * a form has set its parts, through readPart and later writePart. Failures on both ways end in
 * report(), which passes them to the reporter that was set or else to the shared error box.
 */
#include "objects/bizobject.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/recordparts.h"
#include "platform/abc/tablesupport.h"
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
    // The list is emptied before the reporter runs. A report that comes back to this object
    // meanwhile is kept as a new entry and does not disturb the loop.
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

// The hook runs after the pointer is stored, so an override that calls reporter() gets the new
// one; setParts keeps the same order.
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
    // Falls back on the global system object when SYSOBJ has not been set.
    CVQXSYSTEM &system = SYSOBJ ? *SYSOBJ : GV_CSYSTEM;
    return system.GETOID(2).str();
}

void BizObject::report(const QString &text, const store::Error &error)
{
    reporter().report(text, error);
}

// The buffer is primed or cleared before `store` runs, since afterwards it would wipe the values
// just filled in. The id is assigned last, so `store` cannot overwrite it. `oid` has to be a field
// of this buffer, because insert() is given nothing else.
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

void BizObject::setParts(abc::RecordParts *parts)
{
    m_parts = parts;
    partsChanged();
}

int BizObject::readPart(abc::FileManager &fm, const char *key, bool prime, std::function<bool()> store,
    rt::Text<32> &oid, std::function<void(bool found)> show)
{
    // Tells the caller that no parts are in use.
    if (!m_parts)
        return -1;
    abc::RecordParts::Writer writer;
    writer.fill = std::move(store);
    // Holds `fm` and `oid` by reference and runs later, so both must still exist when the part is
    // written.
    writer.fresh = [this, &fm, prime, &oid] {
        if (prime)
            fm.PRIMEFIELDS();
        else
            fm.clearBuffer();
        oid = newOid();
    };
    writer.show = std::move(show);
    // The owner's object is saved whole, as it always was: one of its rows still missing is added.
    writer.always = true;
    int part = -1;
    // Not found is a part not stored yet; any other failure leaves it unread, and the save writes it
    // whole.
    const store::Error e = m_parts->read(fm, fm.info().keyIndex(key), std::move(writer), &part);
    return e.ok() || e.code == store::RecordNotFound ? part : -1;
}

// Needs a part number that readPart returned, not -1: m_parts is used here without a null test.
std::int16_t BizObject::writePart(int part, const QString &failure)
{
    if (const store::Error e = m_parts->write(part)) {
        report(failure, e);
        return 1;
    }
    return 0;
}

bool sameKey(const QString &a, const QString &b)
{
    // "ABC  " and "abc" are the same key.
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

} // namespace kmcrm
