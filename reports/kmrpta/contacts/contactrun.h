#pragma once

// The run every contact and company report shares: the selection method, the criteria prompt and
// the selection into work tables (on the run's window context), then the report itself on its
// worker, reading the work tables through a context of its own in the order of a key built for the
// run, and removing them when it goes, whatever happened.

#include "objects/filters/criteria.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "reports/frame/reportframe.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace abc
{
class Context;
class FileManager;
struct TableInfo;
} // namespace abc

namespace ui
{
class WindowContext;
}

namespace kmrpta
{

// The work tables of one selection and the report choices of its criteria record. The tables (and
// their folder) are removed when this goes.
class SelectionTables
{
public:
    SelectionTables(const QString &rows, const QString &userRows, const kmcrm::ReportSettings &settings,
        std::function<void()> remove);
    ~SelectionTables();
    SelectionTables(const SelectionTables &) = delete;
    SelectionTables &operator=(const SelectionTables &) = delete;

    const QString rows; // WKMTMP1 or WKMTMP4
    const QString userRows; // WKMTMP2 or WKMTMP5
    const kmcrm::ReportSettings settings;

private:
    std::function<void()> m_remove;
};

// How a report calls its criteria prompt.
struct PromptCall {
    std::int16_t mode = 0;
    std::int32_t options = 3; // priming and the "Report Title:" field
    QString title;
    bool userRows = false; // the user-field rows are written too (BUILDWKMTMP2 / BUILDWKMTMP5)
    QString subtitle = {}; // what the prompt heads with its mode's heading (a list's name)
    bool notes = false; // the catalogue offers the notes (ADDCONTACTNOTES / ADDCOMPANYNOTES)
};

// The method, the prompt and the selection: null when the method window was closed, the prompt
// cancelled or the selection cancelled or failed (the work tables are removed then). Range based runs
// the criteria prompt and selection; filter based the saved-filter prompt and the filter's run.
std::unique_ptr<SelectionTables> promptContacts(ui::WindowContext &context, const PromptCall &call);
std::unique_ptr<SelectionTables> promptCompanies(ui::WindowContext &context, const PromptCall &call);

// The user-field rows' key build, by its failure text: the index message of the detail reports, or
// the one of the custom lists and labels.
inline const QString kIndexMayBeWrong = QStringLiteral("Index build failed. Some result may not be correct.");
inline const QString kIndexUnbuilt = QStringLiteral("Unable to build index file");

// A contact or company report over a selection's work tables.
class SelectionReport : public report::ReportProcedure
{
public:
    struct Shape {
        QString procedure; // "R_ContactDetail"
        const abc::TableInfo *rows = nullptr;
        const abc::TableInfo *userRows = nullptr; // null: the user-field rows are not read
        QString userKey; // the user-field rows' key ("CONTACT_OID_IX")
        QString userKeyField; // its field ("CONTACT_OID")
        QString indexFailure; // its failure text
        bool promptOrder = false; // the record's R_RPTORDER when not blank, else the fallback
        QString fallbackOrder; // "+wkmtmp1:name1"
        QStringList orderFields; // what R_RPTORDER may name
    };
    SelectionReport(Shape shape, std::unique_ptr<SelectionTables> tables, report::PageSetup page);
    ~SelectionReport() override;

    QString procedureName() const override { return m_shape.procedure; }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void kill() override;

    const SelectionTables &tables() const { return *m_tables; }

protected:
    // Once the tables are open: what the report opens besides (code tables, the catalogue).
    virtual report::Error prepareMore(abc::Context &) { return {}; }
    // The page header of the lists: company name, title, "Date:", "Time:", the page number; its height.
    report::Band &standardHeader(int height, int width);
    // "Total No of Records:" with RECCOUNT.
    void recordCountFooter(int width);

    abc::Context &db() { return *m_db; }
    abc::FileManager &rowTable();
    abc::FileManager *userTable() { return m_userTable; }
    // Reads the user-field row of `oid` by its key: false (the buffer cleared) when there is none.
    bool readUserRow(const QString &oid);
    // Reads every user-field row of `oid` in turn, `take` called on each.
    void forEachUserRow(const QString &oid, const std::function<void()> &take);

    report::ReportLayout m_layout;
    std::int32_t m_count = 0; // RECCOUNT

private:
    Shape m_shape;
    std::unique_ptr<SelectionTables> m_tables;
    std::unique_ptr<abc::Context> m_db;
    abc::FileManager *m_userTable = nullptr;
    KeyOrderRows m_rows;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
};

} // namespace kmrpta
