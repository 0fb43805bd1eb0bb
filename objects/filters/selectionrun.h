#pragma once

// The contact and company selection runs, driven a batch at a time by the window that shows their
// progress: by the criteria a prompt filled (SELECTCONTACTS, SELECTCOMPANIES) and by a saved filter
// (APPLYFILTER). The filter run also gives the saved filters' Count its numbers, writing nothing.

#include <QString>

#include <cstdint>
#include <memory>

class CCONTACTCRITERIA;
class CCOMPANYCRITERIA;

namespace abc
{
struct TableInfo;
}

namespace kmcrm
{

class FieldCatalogue;

// What a run tells the window that drives it.
class RunMonitor
{
public:
    virtual ~RunMonitor() = default;
    virtual void setRange(std::int64_t total) = 0;
    virtual void setValue(std::int64_t done) = 0;
    virtual void setText(const QString &line) = 0;
    // The run's failure, shown when it ends.
    virtual void fail(const QString &message) = 0;
};

// A run in batches: step() until it answers false, then finish().
class SelectionRun
{
public:
    virtual ~SelectionRun() = default;
    // The next batch; false when nothing is left or the run failed (told to the monitor).
    virtual bool step(RunMonitor &monitor) = 0;
    // Keeps the rows written so far: 0, or 1 when the run failed or its rows could not be kept.
    virtual std::int16_t finish() = 0;
};

extern const QString kStatementError;

// Loads and checks a saved filter's statement and evaluates it once on blank work rows: 0 or 1
// usable, 2 an error in the statement, -1 refused by the statement check (its message shown).
std::int16_t testStatement(
    FieldCatalogue &catalogue, const QString &filterOid, const abc::TableInfo &rows, const abc::TableInfo &userRows);

// Takes the contact in the KM_CONTACT buffer into the criteria object with its addresses and
// company, asks VALIDATERECORD when `validate`, loads its communications and e-mail addresses and
// appends its work rows (the user-field row when BUILDWKMTMP2 is 1): 1 written, 0 dropped, -1 a
// write failed.
std::int16_t takeContact(CCONTACTCRITERIA &criteria, bool validate);

// The criteria runs: fresh work tables, then the records of the criteria's range in the order of
// SETKEY, each asked VALIDATERECORD; 40 contacts (35 companies) written per batch. Nothing when the
// run cannot start (reported through the criteria's reporter).
std::unique_ptr<SelectionRun> contactSelection(CCONTACTCRITERIA &criteria);
std::unique_ptr<SelectionRun> companySelection(CCOMPANYCRITERIA &criteria);

// The filter run (APPLYFILTER): every record of the table, whatever its source module, evaluated
// against the saved filter. The lines SQL can state run as one query per slice of the table; the
// rows it leaves are loaded with their satellites into work rows and evaluated one by one. With
// `write` the kept rows go into fresh work tables; without, the run only counts.
class FilterRun : public SelectionRun
{
public:
    FilterRun(CCONTACTCRITERIA &criteria, bool write);
    FilterRun(CCOMPANYCRITERIA &criteria, bool write);
    ~FilterRun() override;
    FilterRun(const FilterRun &) = delete;
    FilterRun &operator=(const FilterRun &) = delete;

    // Builds the catalogue, loads and checks the statement and tries it on empty rows (refusals
    // shown): 0, or 1 when it cannot run.
    std::int16_t start(const QString &filterOid);
    bool step(RunMonitor &monitor) override;
    std::int16_t finish() override;

    bool failed() const;
    std::int64_t examined() const;
    // The records the statement keeps.
    std::int64_t satisfying() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Runs a selection to its end without a window; `goOn` hears the progress line after each batch
// and answers false to stop (the rows written so far are kept). 0 complete, 1 stopped or failed.
std::int16_t runToEnd(SelectionRun &run, const std::function<bool(const QString &line)> &goOn);

} // namespace kmcrm
