#pragma once

// The report engine. Three parts, kept apart:
//
//   configuration  ReportLayout: page setup, bands (page header/footer/form, nested groups with
//                  headers and footers, details, report footer) and their controls (texts, fields
//                  with pictures, totals, page numbers, lines, boxes, images). Any property may
//                  change between prints; controls may be created at run time (numbered from 200).
//   computation    ReportProcedure + runReport(): preparation, a RowSource, takeRecord() per row,
//                  Progress with Cancel, "No Records", clean-up whatever happens. ReportWriter keeps
//                  the values, breaks groups, sums totals; a BandSink (BandLog) hears every band
//                  with its values, which is what report tests assert on.
//   drawing        Page (thousandths of an inch) spooled one file a page (PageSet), drawn by
//                  drawPage() on any QPainter, written as PDF, HTML, text and pictures (output.h).
//
// A report, in short:
//
//   class R_Sales_Com_Summary : public report::ReportProcedure {
//   public:
//       explicit R_Sales_Com_Summary(SalesOptions options);      // the prompt's answer
//       QString procedureName() const override { return QStringLiteral("R_Sales_Com_Summary"); }
//       report::ReportLayout &layout() override { return m_layout; } // built in the constructor
//       report::Error prepare(report::RunContext &run) override;   // work table, summary lines
//       report::RowSource &rows() override { return m_lines; }     // ListSource<Line>
//       void openReport(report::ReportWriter &w) override         // pictures from the options
//       {
//           m_layout.control(QStringLiteral("QTY"))->picture = QStringLiteral("@n-_12.") + places;
//       }
//       void takeRecord(report::ReportWriter &w) override
//       {
//           const Line &l = m_lines.current();
//           w.set(QStringLiteral("QACC_NAME"), l.name);
//           w.set(QStringLiteral("TOT"), l.inv + l.dn + l.cn + l.cs);
//           w.print(QStringLiteral("detail"));
//       }
//   };
//
//   // prompt on the GUI thread; cancelled: nothing more
//   auto options = askSales(...);
//   if (!options) return;
//   R_Sales_Com_Summary report(*options);
//   report::Progress progress;                 // the progress window observes it and cancels it
//   report::RunResult r = report::runReport(report, progress);   // on a worker thread
//   // r.status: Completed (r.pages to the previewer), NoRecords (show r.message), Cancelled, Failed

#include "platform/report/error.h"
#include "platform/report/format.h"
#include "platform/report/layout.h"
#include "platform/report/library.h"
#include "platform/report/output.h"
#include "platform/report/page.h"
#include "platform/report/pagefile.h"
#include "platform/report/pageselect.h"
#include "platform/report/render.h"
#include "platform/report/run.h"
#include "platform/report/sortorder.h"
#include "platform/report/value.h"
#include "platform/report/writer.h"
