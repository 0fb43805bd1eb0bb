#pragma once

#include "platform/report/error.h"
#include "platform/report/layout.h"
#include "platform/report/pagefile.h"

#include <QHash>
#include <QString>

class QFontMetricsF;

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace report
{

// One band as it was printed: on which page, with which values (Field controls under their field
// name, Total and PageNumber controls under their control name, else their field or "PAGE") and
// the texts they printed as.
struct PrintedBand {
    QString band;
    BandKind kind = BandKind::Detail;
    int page = 0;
    Values values;
    QHash<QString, QString> texts;

    Value value(const QString &name) const { return values.value(name); }
    QString text(const QString &name) const { return texts.value(name); }
};

// Hears every band the writer prints, page headers and footers included.
class BandSink
{
public:
    virtual ~BandSink() = default;
    virtual void bandPrinted(const PrintedBand &band) = 0;
};

// Keeps every printed band: what report tests assert on.
class BandLog : public BandSink
{
public:
    void bandPrinted(const PrintedBand &band) override { m_bands.push_back(band); }
    const std::vector<PrintedBand> &bands() const { return m_bands; }
    std::vector<PrintedBand> printed(const QString &band) const;
    int count(const QString &band) const;
    // The texts one field printed as in every print of a band, in order.
    QStringList texts(const QString &band, const QString &name) const;
    // Band names in print order, page headers and footers left out.
    QStringList sequence() const;
    void clear() { m_bands.clear(); }

private:
    std::vector<PrintedBand> m_bands;
};

// Takes each finished page.
class PageSink
{
public:
    virtual ~PageSink() = default;
    virtual Error pageDone(Page &&page) = 0;
};

// Writes each page as a file of its own into a spool folder: a report of thousands of pages never
// sits in memory.
class SpoolPageSink : public PageSink
{
public:
    // Told of each page once its file is complete: the file and the folder it is in.
    using Listener = std::function<void(const QString &file, const std::shared_ptr<SpoolFolder> &folder)>;

    explicit SpoolPageSink(std::shared_ptr<SpoolFolder> folder, Listener listener = {})
        : m_folder(std::move(folder))
        , m_listener(std::move(listener))
    {
    }
    Error pageDone(Page &&page) override;
    PageSet pageSet() const { return PageSet(m_folder, m_files); }

private:
    std::shared_ptr<SpoolFolder> m_folder;
    Listener m_listener;
    QStringList m_files;
};

// Keeps the pages in memory (tests, small previews).
class MemoryPageSink : public PageSink
{
public:
    Error pageDone(Page &&page) override
    {
        m_pages.push_back(std::move(page));
        return {};
    }
    const std::vector<Page> &pages() const { return m_pages; }

private:
    std::vector<Page> m_pages;
};

// Prints bands onto pages: breaks pages when the detail area is full, prints the page form, header
// and footer on every page, breaks groups when their key changes (footers with the values of the
// group's last record, headers with those of its first), keeps totals per group, page and report.
class ReportWriter
{
public:
    ReportWriter(ReportLayout &layout, PageSink &pages, BandSink *log = nullptr);
    ~ReportWriter();
    ReportWriter(const ReportWriter &) = delete;
    ReportWriter &operator=(const ReportWriter &) = delete;

    ReportLayout &layout() { return m_layout; }

    // The report's current values: its variables and the fields of the current record.
    Values &values() { return m_values; }
    void set(const QString &name, const Value &value) { m_values.insert(name, value); }
    Value get(const QString &name) const { return m_values.value(name); }

    // Prints a band by name. A detail band first closes and opens the groups whose key changed.
    // Other bands print as they are, from the report's own code (groups kept by hand).
    void print(const QString &band);
    void print(Band &band);
    // Ends the current page (the next band starts a new one).
    void pageBreak();
    // Hands on pages laid out elsewhere (a letter's rich text): the open page ends first. The log
    // hears them as one print of `band` with the current values, on the first of them.
    void addPages(std::vector<Page> pages, const QString &band);
    // Closes the open groups, prints the report footer and ends the last page. Nothing is printed
    // after it.
    Error finish();

    int pageNumber() const { return m_pageNumber; }
    int detailCount() const { return m_detailCount; }
    // The first error of the page sink; the writer stops putting pages out after it.
    Error error() const { return m_error; }

private:
    struct Accumulator {
        Value sum;
        long long count = 0;
        Value min, max;
    };

    void printBand(Band &band, const Values &values);
    void checkGroups();
    QString groupKey(const Group &g, const Values &values) const;
    void closeGroups(std::size_t fromLevel);
    void resetTotals(const QString &reset);
    void tally(const Band &band, const Values &values);
    Value totalValue(const Control &c) const;
    void refreshTotals();
    void startPage();
    void endPage();
    void place(const Band &band, const Values &values, int x, int y, Page &page, PrintedBand *record);
    int bandHeight(const Band &band, const Values &values);
    QString controlText(const Control &c, const Values &values, Value *value) const;
    QByteArray pictureData(const QString &file, const QByteArray &given = QByteArray());

    // A multi-line control's lines: bandHeight() wraps its text and place() sets the same lines.
    struct Wrapped {
        QString text;
        FontSpec font;
        int width = 0;
        QStringList lines;
        double spacing = 0;
    };
    const Wrapped &wrapped(const Control &c, const QString &text);
    const QFontMetricsF &metrics(const FontSpec &font);

    ReportLayout &m_layout;
    PageSink &m_sink;
    BandSink *m_log;
    Values m_values;
    Values m_lastValues;
    std::vector<QString> m_lastKeys;
    std::vector<QString> m_keys;
    bool m_groupsOpen = false;
    std::unique_ptr<Page> m_page;
    int m_y = 0;
    int m_acrossX = 0; // next free position of a row of side-by-side bands; 0 when no row is open
    int m_rowTop = 0;
    int m_pageNumber = 0;
    int m_detailCount = 0;
    bool m_finished = false;
    Error m_error;
    int m_totalsRevision = -1;
    std::vector<Control *> m_totalControls;
    std::map<const Control *, Accumulator> m_totals;
    QHash<QString, QByteArray> m_pictures;
    std::unordered_map<const Control *, Wrapped> m_wrapped;
    std::vector<std::pair<FontSpec, std::unique_ptr<QFontMetricsF>>> m_metrics;
};

} // namespace report
