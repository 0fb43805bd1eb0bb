#pragma once

// The criteria runs that write: a mailing list or a member group filled from a contact selection,
// and the contact or company marks set to exactly a selection.

#include "objects/filters/selectionrun.h"
#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace abc
{
class Context;
}

namespace store
{
struct Error;
}

namespace kmrpta
{

// The callers hand the target as "name##**thread": the name, and the thread told when the run ends
// (0 when the text holds none). Split at the first marker, so a name that fills the argument keeps
// the thread behind it.
struct CriteriaTarget {
    QString name;
    int thread = 0;
};
CriteriaTarget splitCriteriaTarget(const QString &argument);

enum class EntryTable { MailList, MemberGroup };

// Adds an entry for every contact of the work rows (WKMTMP1 as `db` names it), in file order, a
// slice per unit: a contact already there is passed over by the unique key, any other refusal is
// handed to `report` (the add-error text with the contact's name, and the error) once its slice is
// written, and the run goes on.
class EntryAdding : public kmcrm::SelectionRun
{
public:
    using Report = std::function<void(const QString &text, const store::Error &error)>;
    EntryAdding(abc::Context &db, EntryTable table, const QString &targetOid, Report report, int slice = 4000);
    ~EntryAdding() override;
    EntryAdding(const EntryAdding &) = delete;
    EntryAdding &operator=(const EntryAdding &) = delete;

    bool step(kmcrm::RunMonitor &monitor) override;
    std::int16_t finish() override { return m_failed ? 1 : 0; }

    std::int64_t added() const { return m_added; }

private:
    struct Reader;
    bool start(kmcrm::RunMonitor &monitor);
    bool fail(kmcrm::RunMonitor &monitor, const QString &file, const QString &error);

    abc::Context &m_db;
    EntryTable m_table;
    QString m_target;
    Report m_report;
    int m_slice;
    std::unique_ptr<Reader> m_reader;
    std::int64_t m_read = 0;
    std::int64_t m_added = 0;
    bool m_failed = false;
    bool m_done = false;
};

// The dispatcher's procedures of the criteria runs: 100 (mailing list), 104 (member group), 101
// (contact marks) and 130 (company marks).
ReportCommand criteriaCommand(std::int16_t code);

} // namespace kmrpta
