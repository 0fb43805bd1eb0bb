#pragma once

// The common run of every sales analysis: its options, its own work table, its page header, and the
// dispatcher procedure that prompts for it.

#include "platform/report/run.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesoptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CSALESWORKFILE;
class CVQXEXCEL;

namespace abc
{
class Context;
}

namespace report
{
class Band;
}

// A sales analysis run on the frame. It keeps the options the prompt answered (a later prompt
// never reaches it), builds its own work table under a fresh name of its own context, ends the
// run after the builder's message when the build fails (no partial totals), and removes exactly
// its work table however the run ends. An analysis adds its preparation and its rows.
class SalesAnalysis : public report::ReportProcedure
{
public:
    // `tp` is the key the work file builds; `nameWidth` how much of the company name heads the pages.
    SalesAnalysis(QString procedure, const SalesOptions &options, const RPTOPTIONGRP &record, std::uint8_t tp,
        int nameWidth);
    ~SalesAnalysis() override;

    QString procedureName() const override { return m_procedure; }
    report::Error prepare(report::RunContext &run) final;
    void openReport(report::ReportWriter &w) override;
    void kill() override;

    const SalesOptions &options() const { return m_options; }
    const SalesCriteriaLines &criteria() const { return m_lines; }
    // The run's work table (empty before the run); gone once the run has ended.
    QString workTable() const { return m_workTable; }
    // The spreadsheet object of a run that exported (null otherwise), for callers that check it.
    CVQXEXCEL *spreadsheet() const { return m_excel.get(); }
    // Runs on the worker once the empty work table is made, before it is filled (a caller that
    // watches the build: tests, the bench).
    void setBeforeBuild(std::function<void(abc::Context &)> hook) { m_beforeBuild = std::move(hook); }

    // The page header of the sales analyses: company, date, time, page, title, and the criteria
    // lines under the labels given (left column HDR1 to HDR5; right column the lines named).
    static void pageHeader(report::Band &head, int width, const QStringList &left,
        const std::vector<std::pair<QString, int>> &right, const QStringList &headings, const std::vector<int> &x);

protected:
    // After the work table is built and the criteria lines are made: the report's own summary,
    // spreadsheet and rows.
    virtual report::Error prepareSales(report::RunContext &run) = 0;
    abc::Context &db() { return *m_db; }
    CSALESWORKFILE &builder() { return *m_builder; }
    bool exporting() const { return m_options.ALL_12 == u"A"; }
    CVQXEXCEL &excel();
    QString comname() const;

private:
    QString m_procedure;
    SalesOptions m_options;
    RPTOPTIONGRP m_record;
    std::uint8_t m_tp;
    int m_nameWidth;
    SalesCriteriaLines m_lines;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
    std::shared_ptr<abc::Context> m_db;
    std::unique_ptr<CSALESWORKFILE> m_builder;
    std::unique_ptr<CVQXEXCEL> m_excel;
    QString m_workTable;
    std::function<void(abc::Context &)> m_beforeBuild;
};

// A dispatcher procedure of a sales analysis: GetSales with the analysis's caption, options bits
// and kind, its record preset to the default title; on OK the analysis `make` builds.
using SalesAnalysisMaker = std::unique_ptr<SalesAnalysis> (*)(const SalesOptions &, const RPTOPTIONGRP &);
ReportCommand salesAnalysisCommand(
    const QString &caption, const QString &title, std::int32_t options, const QString &kind, SalesAnalysisMaker make);
