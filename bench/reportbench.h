#pragma once

// What the report benches share: a run timed in two parts (the figures: preparing, reading and
// choosing the rows; the pages: bands, totals and page files), the printed figures checked against
// the bare statements' own, and the pages to PDF against QPdfWriter alone writing the same text.

#include "bench/benchaim.h"
#include "platform/report/output.h"
#include "platform/report/render.h"
#include "platform/report/run.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace reportbench
{

// Nanoseconds spent inside the calls it wraps.
struct Clock {
    qint64 ns = 0;
    template <class F> auto operator()(F f)
    {
        QElapsedTimer t;
        t.start();
        struct Add {
            Clock &c;
            QElapsedTimer &t;
            ~Add() { c.ns += t.nsecsElapsed(); }
        } add { *this, t };
        return f();
    }
    double ms() const { return double(ns) / 1e6; }
};

// A report with the time of its figures kept apart: prepare(), every step to the next row and the
// choice of a row count as figures; the bands each row prints and the page files are the rest.
class Timed : public report::ReportProcedure
{
public:
    explicit Timed(report::ReportProcedure &inner)
        : m_inner(inner)
        , m_rows(*this)
    {
    }
    QString procedureName() const override { return m_inner.procedureName(); }
    report::ReportLayout &layout() override { return m_inner.layout(); }
    report::Error prepare(report::RunContext &run) override
    {
        return figures([&] { return m_inner.prepare(run); });
    }
    report::RowSource &rows() override { return m_rows; }
    void openReport(report::ReportWriter &w) override { m_inner.openReport(w); }
    bool validateRecord() override
    {
        return figures([&] { return m_inner.validateRecord(); });
    }
    void takeRecord(report::ReportWriter &w) override { m_inner.takeRecord(w); }
    void endReport(report::ReportWriter &w) override { m_inner.endReport(w); }
    void kill() override { m_inner.kill(); }

    Clock figures;

private:
    class Rows : public report::RowSource
    {
    public:
        explicit Rows(Timed &owner)
            : m_owner(owner)
        {
        }
        report::Error open() override
        {
            return m_owner.figures([&] { return m_owner.m_inner.rows().open(); });
        }
        bool next() override
        {
            return m_owner.figures([&] { return m_owner.m_inner.rows().next(); });
        }
        report::Error error() const override { return m_owner.m_inner.rows().error(); }
        long long rowCount() const override { return m_owner.m_inner.rows().rowCount(); }
        int percentDone() const override { return m_owner.m_inner.rows().percentDone(); }

    private:
        Timed &m_owner;
    };

    report::ReportProcedure &m_inner;
    Rows m_rows;
};

struct Run {
    report::RunResult result;
    double figuresMs = 0; // preparing, reading and choosing the rows
    double pagesMs = 0; // the bands, totals and page files
    double totalMs = 0;
    double firstPageMs = -1; // runShown(): the first page drawn as the previewer draws it
    bool completed() const { return result.status == report::RunResult::Status::Completed; }
};

// The run's times from its clock and its timed figures; says so when it did not complete.
inline Run &finished(Run &out, const QElapsedTimer &t, const Timed &timed)
{
    out.totalMs = double(t.nsecsElapsed()) / 1e6;
    out.figuresMs = timed.figures.ms();
    out.pagesMs = out.totalMs - out.figuresMs;
    if (!out.completed())
        std::printf("the report did not complete: %s\n", qPrintable(out.result.message.text));
    return out;
}

// Runs the report, timing its figures apart from its pages.
inline Run run(report::ReportProcedure &procedure, report::Progress &progress, report::BandSink *log = nullptr)
{
    Timed timed(procedure);
    Run out;
    QElapsedTimer t;
    t.start();
    out.result = report::runReport(timed, progress, log);
    return finished(out, t, timed);
}

// Runs the report as the report frame does, on a worker whose pages the previewer shows as they
// come: the time until its first page is read from its file and drawn as the previewer draws it,
// then the run to its end, its figures timed apart.
inline Run runShown(report::ReportProcedure &procedure, report::BandSink *log = nullptr)
{
    Timed timed(procedure);
    Run out;
    QElapsedTimer t;
    t.start();
    report::LiveRun live(timed, nullptr, log);
    live.start();
    while (live.pageCount() == 0 && !live.ended())
        QThread::usleep(200);
    if (live.pageCount() > 0) {
        if (const report::Result<report::Page> first = live.pages().page(0); first.ok()) {
            QImage image(850, 1100, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            report::drawPage(p, *first, QRectF(0, 0, 850, 1100));
        }
        out.firstPageMs = double(t.nsecsElapsed()) / 1e6;
    }
    out.result = live.wait();
    return finished(out, t, timed);
}

// A figure in hundredths (amounts) or ten-thousandths (quantities) for exact comparison.
inline long long scaled(double v, int places = 2)
{
    return std::llround(v * std::pow(10.0, places));
}
// A stored decimal (kept as a whole number of its field's `stored` places) to `places`, as read
// from a bare statement's column.
inline long long stored(sqlite3_stmt *s, int column, int storedPlaces, int places = 2)
{
    return std::llround(double(sqlite3_column_int64(s, column)) / std::pow(10.0, storedPlaces - places));
}
inline long long scaled(const report::Value &v, int places = 2)
{
    return std::llround(v.number().toDouble() * std::pow(10.0, places));
}

// Lines of figures by a key: what the bare statements found and what the report printed.
using Figures = std::map<QString, std::vector<long long>>;

// Compares every line the bare statements gave with the printed one; prints the outcome, loudly when
// they differ, and answers whether they agree.
inline bool check(const char *what, const Figures &bare, const Figures &printed)
{
    int differ = 0;
    auto show = [&](const QString &key, const std::vector<long long> *b, const std::vector<long long> *p) {
        if (++differ > 5)
            return;
        auto text = [](const std::vector<long long> *v) {
            QString s;
            if (!v)
                return QStringLiteral("(none)");
            for (long long x : *v)
                s += QString::number(x) + QLatin1Char(' ');
            return s.trimmed();
        };
        std::printf("  %s: bare [%s], printed [%s]\n", qPrintable(key), qPrintable(text(b)), qPrintable(text(p)));
    };
    for (const auto &[key, values] : bare) {
        auto it = printed.find(key);
        if (it == printed.end())
            show(key, &values, nullptr);
        else if (it->second != values)
            show(key, &values, &it->second);
    }
    for (const auto &[key, values] : printed)
        if (!bare.count(key))
            show(key, nullptr, &values);
    if (differ || bare.empty())
        std::printf("*** FIGURES DIFFER: %s: %d of %zu bare lines and %zu printed lines disagree ***\n", what, differ,
            bare.size(), printed.size());
    else
        std::printf("figures checked: %s: all %zu lines agree with the bare statements\n", what, bare.size());
    return differ == 0 && !bare.empty();
}

// The reference: QPdfWriter alone drawing the pages' texts in their fonts where they stand, with
// their lines and boxes.
inline double qpdfWriter(const std::vector<report::Page> &pages, const QString &path)
{
    QElapsedTimer t;
    t.start();
    QPdfWriter writer(path);
    writer.setResolution(1000); // page units are thousandths of an inch
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    // Each font and its metrics made once, and set only when the run's font changes.
    QHash<QString, std::pair<QFont, QFontMetricsF>> fonts;
    const std::pair<QFont, QFontMetricsF> *current = nullptr;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const report::Page &page = pages[i];
        writer.setPageSize(QPageSize(QSizeF(page.width / 1000.0, page.height / 1000.0), QPageSize::Inch));
        if (i == 0)
            p.begin(&writer);
        else
            writer.newPage();
        current = nullptr;
        for (const report::BoxItem &b : page.boxes)
            p.drawRect(QRect(b.box.x, b.box.y, b.box.width, b.box.height));
        for (const report::LineItem &l : page.lines)
            p.drawLine(l.x1, l.y1, l.x2, l.y2);
        for (const report::TextRun &r : page.texts) {
            const QString key = r.font.family + QLatin1Char('/') + QString::number(r.font.size) + QLatin1Char('/')
                + QString::number(r.font.style);
            auto f = fonts.find(key);
            if (f == fonts.end()) {
                QFont font(r.font.family);
                font.setPixelSize(r.font.size * 1000 / 72);
                font.setBold(r.font.bold());
                font.setItalic(r.font.italic());
                f = fonts.insert(key, { font, QFontMetricsF(font, &writer) });
            }
            if (current != &*f) {
                p.setFont(f->first);
                current = &*f;
            }
            const QFontMetricsF &m = f->second;
            const double x = r.box.x + report::alignedOffset(r.align, r.box.width, m.horizontalAdvance(r.text));
            p.drawText(QPointF(x, r.box.y + m.ascent()), r.text);
        }
    }
    p.end();
    return double(t.nsecsElapsed()) / 1e6;
}

// The report's pages to PDF (the previewer's output) against QPdfWriter alone writing the same text.
inline void pdf(const char *figure, const report::PageSet &pages)
{
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    const report::Error e = report::writePdf(pages, dir.filePath(QStringLiteral("report.pdf")), QStringLiteral("bench"));
    const double ours = double(t.nsecsElapsed()) / 1e6;
    if (e) {
        std::printf("%s: the PDF was not written: %s\n", figure, qPrintable(e.text));
        return;
    }
    std::vector<report::Page> loaded;
    for (int i = 0; i < pages.count(); ++i)
        if (const auto page = pages.page(i); page.ok())
            loaded.push_back(*page);
    const double reference = qpdfWriter(loaded, dir.filePath(QStringLiteral("reference.pdf")));
    benchaim::ratioTo(figure, ours, "QPdfWriter alone", reference, benchaim::kPdf);
}

// Prints the run's parts and its figures against the bare statements' time.
inline void printRun(const char *figure, const Run &r, double bareMs)
{
    std::printf("  run %.1f ms: figures (preparing, reading and choosing the rows) %.1f ms, pages %.1f ms (%d pages)\n",
        r.totalMs, r.figuresMs, r.pagesMs, r.result.pages.count());
    benchaim::ratio(figure, r.figuresMs, bareMs, benchaim::kReport);
}

} // namespace reportbench
