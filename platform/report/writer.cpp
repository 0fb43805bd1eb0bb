/*
 * Lays bands out on pages: print() sends a band to printBand(), which measures it, breaks the page
 * when it no longer fits, adds it to the totals and places its controls. A detail band first goes
 * through checkGroups(), which may print group footers and headers by the same route. Finished
 * pages go to the page sink until a first error is kept in m_error, and the optional log hears
 * each band as it is printed. Callers fill the current values before each print() and end with
 * finish(), which closes the groups and the last page. The sinks' own methods stand at the top.
 */
#include "platform/report/writer.h"

#include "platform/report/fonts.h"
#include "platform/report/format.h"
#include "platform/report/wrap.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QTextBoundaryFinder>

#include <cmath>

namespace report
{

namespace
{

// Ends each field's part of a group key, so that the fields "ab", "c" and the fields "a", "bc"
// give different keys.
const QChar kKeySeparator(0x1F);

// Orders two values for the Minimum and Maximum totals: negative, zero or positive, as
// QString::compare gives it.
int compareValues(const Value &a, const Value &b)
{
    if (a.isNumeric() && b.isNumeric())
        return compare(a.number(), b.number());
    // Two dates or two times compare by their whole numbers. Texts and mixed kinds fall through to
    // a comparison of their plain text, where a text "10" comes before a whole number 5.
    if (a.kind() == b.kind() && a.kind() != Value::Kind::Text)
        return a.integer() < b.integer() ? -1 : (a.integer() > b.integer() ? 1 : 0);
    return QString::compare(a.toString(), b.toString());
}

} // namespace

// ---- sinks

std::vector<PrintedBand> BandLog::printed(const QString &band) const
{
    std::vector<PrintedBand> out;
    for (const PrintedBand &b : m_bands)
        if (b.band == band)
            out.push_back(b);
    return out;
}

int BandLog::count(const QString &band) const
{
    int n = 0;
    for (const PrintedBand &b : m_bands)
        n += b.band == band;
    return n;
}

// A print of the band that has no such name still adds an empty string, so the list's positions
// match those of printed().
QStringList BandLog::texts(const QString &band, const QString &name) const
{
    QStringList out;
    for (const PrintedBand &b : m_bands)
        if (b.band == band)
            out << b.texts.value(name);
    return out;
}

QStringList BandLog::sequence() const
{
    QStringList out;
    for (const PrintedBand &b : m_bands)
        if (b.kind != BandKind::PageHeader && b.kind != BandKind::PageFooter && b.kind != BandKind::PageForm)
            out << b.band;
    return out;
}

// Files are numbered from 1 by the count already written. A failed write returns before the file
// is recorded, so neither m_files nor the listener gets a file that was not completed.
Error SpoolPageSink::pageDone(Page &&page)
{
    const QString path = m_folder->pagePath(int(m_files.size()) + 1);
    if (Error e = writePageFile(path, page))
        return e;
    m_files << path;
    if (m_listener)
        m_listener(path, m_folder);
    return {};
}

// ---- writer

ReportWriter::ReportWriter(ReportLayout &layout, PageSink &pages, BandSink *log)
    : m_layout(layout)
    , m_sink(pages)
    , m_log(log)
{
}

// Defined here, where QFontMetricsF is a complete type: the header only declares it, and m_metrics
// owns its objects through unique_ptr.
ReportWriter::~ReportWriter() = default;

// An unknown name becomes the report's error unless an earlier one is held; from then on endPage()
// and addPages() hand nothing more to the page sink.
void ReportWriter::print(const QString &band)
{
    if (Band *b = m_layout.band(band))
        print(*b);
    else if (!m_error)
        m_error = makeError(
            QStringLiteral("The report has no band named \"") + band + QStringLiteral("\"."), QStringLiteral("Error"));
}

void ReportWriter::print(Band &band)
{
    if (m_finished)
        return;
    // The order matters: checkGroups() needs m_lastValues to still hold the previous record for
    // the group footers, so the current values are copied there only after the band has printed.
    if (band.kind == BandKind::Detail) {
        checkGroups();
        printBand(band, m_values);
        m_lastValues = m_values;
        ++m_detailCount;
        return;
    }
    printBand(band, m_values);
}

// Without an open page nothing happens, so two calls in a row leave no blank page.
void ReportWriter::pageBreak()
{
    if (m_page)
        endPage();
}

// A second call prints nothing and returns the same error. Group footers are printed only if a
// detail band has opened the groups; a report footer is printed even without details and then
// starts a page itself.
Error ReportWriter::finish()
{
    if (m_finished)
        return m_error;
    if (m_groupsOpen)
        closeGroups(0);
    m_groupsOpen = false;
    if (Band *footer = m_layout.reportFooterBand())
        printBand(*footer, m_values);
    if (m_page)
        endPage();
    m_finished = true;
    return m_error;
}

// The group's own key function wins over its field list. Otherwise each field adds its text
// without trailing blanks, so "AB" and "AB  " stay in one group.
QString ReportWriter::groupKey(const Group &g, const Values &values) const
{
    if (g.key)
        return g.key(values);
    QString key;
    for (const QString &f : g.fields) {
        const Value v = values.value(f);
        // Fixed-width texts break on their clipped value.
        QString part = v.kind() == Value::Kind::Text ? v.text() : v.toString();
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        key += part + kKeySeparator;
    }
    return key;
}

void ReportWriter::checkGroups()
{
    std::deque<Group> &groups = m_layout.groups();
    std::vector<QString> &keys = m_keys; // kept between records for its room
    keys.clear();
    for (const Group &g : groups)
        keys.push_back(groupKey(g, m_values));
    // The outermost level to break; the number of groups means that no key has changed.
    std::size_t from = groups.size();
    if (!m_groupsOpen) {
        from = 0;
        m_groupsOpen = true;
    } else {
        // Brings both lists to one length, so that the comparison stays in bounds if the layout
        // has gained groups since the last record.
        m_lastKeys.resize(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The first changed level breaks all levels inside it too, even when their own keys
            // are equal. With three groups and a change at level 1, footers print for 2 and 1,
            // then headers for 1 and 2.
            if (keys[i] != m_lastKeys[i]) {
                from = i;
                break;
            }
        }
        if (from < groups.size())
            closeGroups(from);
    }
    for (std::size_t i = from; i < groups.size(); ++i)
        if (groups[i].header)
            printBand(*groups[i].header, m_values);
    // The new keys become the last ones, and the old list's storage is reused for the next record.
    std::swap(m_lastKeys, keys);
}

// Runs from the innermost group out to fromLevel. Each footer prints before its group's totals are
// reset, as it may show them, and takes the values of the record before the break.
void ReportWriter::closeGroups(std::size_t fromLevel)
{
    std::deque<Group> &groups = m_layout.groups();
    for (std::size_t i = groups.size(); i-- > fromLevel;) {
        if (groups[i].footer)
            printBand(*groups[i].footer, m_lastValues);
        resetTotals(groups[i].name);
    }
}

// Collects the Total controls again only when the layout's revision has changed. The list holds
// pointers into the layout's bands, so a change to them must show in the revision.
void ReportWriter::refreshTotals()
{
    if (m_totalsRevision == m_layout.revision())
        return;
    m_totalsRevision = m_layout.revision();
    m_totalControls.clear();
    for (Band &b : m_layout.bands())
        for (Control &c : b.controls())
            if (c.kind == ControlKind::Total)
                m_totalControls.push_back(&c);
}

// Drops the accumulators of the totals whose reset name matches, a group's name or the page's. The
// next tally starts them again from a count of 0.
void ReportWriter::resetTotals(const QString &reset)
{
    refreshTotals();
    for (Control *c : m_totalControls)
        if (c->reset == reset)
            m_totals.erase(c);
}

void ReportWriter::tally(const Band &band, const Values &values)
{
    refreshTotals();
    for (Control *c : m_totalControls) {
        // A total without a tally list counts detail bands; one with a list counts just the bands
        // named there.
        const bool counts = c->tally.isEmpty() ? band.kind == BandKind::Detail : c->tally.contains(band.name);
        if (!counts)
            continue;
        Accumulator &acc = m_totals[c];
        const Value v = values.value(c->field);
        // Raised before the comparisons below: a count of 1 marks the first value, which is taken
        // as it is instead of being compared with an empty one.
        ++acc.count;
        if (c->total == TotalKind::Count)
            continue;
        // Each kind keeps only what it shows: the sum (and the average from it), or the least or
        // the greatest value.
        if (c->total == TotalKind::Minimum) {
            if (acc.count == 1 || compareValues(v, acc.min) < 0)
                acc.min = v;
        } else if (c->total == TotalKind::Maximum) {
            if (acc.count == 1 || compareValues(v, acc.max) > 0)
                acc.max = v;
        } else {
            acc.sum = addValues(acc.sum, v);
        }
    }
}

// A total that has tallied nothing since its reset has no accumulator and shows 0.
Value ReportWriter::totalValue(const Control &c) const
{
    const auto it = m_totals.find(&c);
    if (it == m_totals.end())
        return c.total == TotalKind::Count ? Value(0) : Value(0);
    const Accumulator &acc = it->second;
    switch (c.total) {
    case TotalKind::Count:
        return Value(acc.count);
    case TotalKind::Average:
        // The sum is made a decimal before the division, so whole numbers are not divided as
        // integers.
        return acc.count ? Value(acc.sum.number() / rt::Decimal(acc.count)) : Value(0);
    case TotalKind::Minimum:
        return acc.min;
    case TotalKind::Maximum:
        return acc.max;
    case TotalKind::Sum:
    default:
        return acc.sum.isEmpty() ? Value(0) : acc.sum;
    }
}

// Gives the text a control prints and, through `value`, the value behind it. A fixed text leaves
// `value` untouched, and kinds that print no text give an empty string.
QString ReportWriter::controlText(const Control &c, const Values &values, Value *value) const
{
    Value v;
    switch (c.kind) {
    case ControlKind::Text:
        return c.text;
    case ControlKind::Field:
        v = values.value(c.field);
        break;
    case ControlKind::Total:
        v = totalValue(c);
        break;
    case ControlKind::PageNumber:
        v = Value(m_pageNumber);
        break;
    default:
        return QString();
    }
    if (value)
        *value = v;
    QString text = formatValue(v, c.picture);
    return c.multiLine ? text : text.trimmed();
}

// The band's set height, or more when a wrapped control reaches lower: three lines at a spacing of
// 12.5 from y 10 need 38 units and make the height at least 48. Totals are not measured, and at
// this point the band has not been tallied yet.
int ReportWriter::bandHeight(const Band &band, const Values &values)
{
    int h = band.height;
    for (const Control &c : band.controls()) {
        if (c.hidden || !c.multiLine || (c.kind != ControlKind::Text && c.kind != ControlKind::Field))
            continue;
        const Wrapped &w = wrapped(c, controlText(c, values, nullptr));
        h = std::max(h, c.at.y + int(std::ceil(int(w.lines.size()) * w.spacing)));
    }
    return h;
}

// Font metrics are built once per font and kept. They are held by pointer, so a returned reference
// stays valid when the list grows.
const QFontMetricsF &ReportWriter::metrics(const FontSpec &font)
{
    for (const auto &[spec, fm] : m_metrics)
        if (spec == font)
            return *fm;
    m_metrics.emplace_back(font, std::make_unique<QFontMetricsF>(pageFont(font)));
    return *m_metrics.back().second;
}

const ReportWriter::Wrapped &ReportWriter::wrapped(const Control &c, const QString &text)
{
    Wrapped &w = m_wrapped[&c];
    // wrapLines() gives at least one line even for an empty text, so an empty list marks a new
    // entry. The result is reused while text, width and font are the same, which spares place()
    // the wrapping bandHeight() has done. A later call for the same control may overwrite the
    // entry behind the reference.
    if (w.lines.isEmpty() || w.text != text || w.width != c.at.width || !(w.font == c.font)) {
        const QFontMetricsF &fm = metrics(c.font);
        w = Wrapped { text, c.font, c.at.width, wrapLines(text, fm, c.at.width), fm.lineSpacing() };
    }
    return w;
}

// Returns the picture's bytes, or none when it can't be read or decoded. The empty result is kept
// as well, so a missing file is not opened again for each band.
QByteArray ReportWriter::pictureData(const QString &file, const QByteArray &given)
{
    // Bytes given (a picture kept in the database) are keyed apart from files of the same name.
    const QString key = given.isEmpty() ? file : QStringLiteral("#bytes:") + file;
    auto it = m_pictures.constFind(key);
    if (it != m_pictures.constEnd())
        return *it;
    QByteArray data;
    QFile f(file);
    if (!given.isEmpty() || f.open(QIODevice::ReadOnly)) {
        data = given.isEmpty() ? f.readAll() : given;
        // PNG and JPEG data, known by their first bytes, pass through unchanged; any other format
        // Qt can read is stored as PNG.
        const bool keep = data.startsWith("\x89PNG") || data.startsWith("\xFF\xD8\xFF");
        QImage image;
        if (!image.loadFromData(data)) {
            data.clear();
        } else if (!keep) {
            // The buffer writes into `data` itself, which may be emptied now because the picture
            // is already decoded in `image`.
            QBuffer buffer(&data);
            data.clear();
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
    }
    m_pictures.insert(key, data);
    return data;
}

// Sets a band's controls on the page; `record` (only when a log hears the bands) takes their values
// and texts.
void ReportWriter::place(const Band &band, const Values &values, int x, int y, Page &page, PrintedBand *record)
{
    for (const Control &c : band.controls()) {
        if (c.hidden)
            continue;
        const Rect at { x + c.at.x, y + c.at.y, c.at.width, c.at.height };
        switch (c.kind) {
        case ControlKind::Text:
        case ControlKind::Field:
        case ControlKind::Total:
        case ControlKind::PageNumber: {
            Value v;
            const QString text = controlText(c, values, &v);
            if (record && c.kind != ControlKind::Text) {
                const QString key = c.kind == ControlKind::Field ? c.field
                    : !c.name.isEmpty()                          ? c.name
                    : c.kind == ControlKind::Total               ? c.field
                                                                 : QStringLiteral("PAGE");
                // Controls of one band that share a key overwrite each other here, so the log
                // keeps the last one's value and text.
                record->values.insert(key, v);
                record->texts.insert(key, c.multiLine ? text : text);
            }
            if (c.multiLine) {
                const Wrapped &w = wrapped(c, text);
                const QStringList &lines = w.lines;
                const double spacing = w.spacing;
                for (int i = 0; i < lines.size(); ++i) {
                    // A blank line puts nothing on the page, but its index still counts, so the
                    // lines below keep their places.
                    if (lines.at(i).trimmed().isEmpty())
                        continue;
                    // The top is rounded from the whole offset, so rounding errors don't add up: a
                    // spacing of 12.4 gives 0, 12, 25 and 37.
                    TextRun run { Rect {
                                      at.x, at.y + int(std::lround(i * spacing)), at.width, int(std::ceil(spacing)) },
                        lines.at(i), c.font, c.align, true, false, c.angle };
                    page.texts.push_back(std::move(run));
                }
            } else if (!text.isEmpty()) {
                page.texts.push_back(TextRun { at, text, c.font, c.align, true, false, c.angle });
            }
            break;
        }
        case ControlKind::Line:
            // Width and height are the offsets to the line's end, so a height of 0 draws a
            // horizontal line.
            page.lines.push_back(LineItem { at.x, at.y, at.x + at.width, at.y + at.height, c.penWidth, c.penColor });
            break;
        case ControlKind::Box:
            page.boxes.push_back(BoxItem { at, c.penWidth, c.penColor, c.filled, c.fill, 0 });
            break;
        case ControlKind::Image: {
            const QByteArray data = pictureData(c.text, c.imageData);
            if (!data.isEmpty())
                page.pictures.push_back(PictureItem { at, data });
            break;
        }
        }
    }
}

// Form and header are placed directly, not through printBand(), so they are not tallied and take
// no room from the detail area. They show the current values even when a group footer with the
// last record's values caused the page.
void ReportWriter::startPage()
{
    const PageSetup &setup = m_layout.page();
    m_page = std::make_unique<Page>(makePage(setup.orientation, setup.paperWidth, setup.paperHeight));
    // Raised before anything is placed, so that the form and the header already show the new
    // page's number.
    ++m_pageNumber;
    if (Band *form = m_layout.pageFormBand()) {
        PrintedBand record { form->name, form->kind, m_pageNumber, {}, {} };
        place(*form, m_values, 0, 0, *m_page, m_log ? &record : nullptr);
        if (m_log)
            m_log->bandPrinted(record);
    }
    if (Band *header = m_layout.pageHeaderBand()) {
        const Rect r = m_layout.pageHeaderRect();
        PrintedBand record { header->name, header->kind, m_pageNumber, {}, {} };
        place(*header, m_values, r.x, r.y, *m_page, m_log ? &record : nullptr);
        if (m_log)
            m_log->bandPrinted(record);
    }
    m_y = m_layout.detailRect().y;
    m_rowTop = m_y;
    m_acrossX = 0;
}

void ReportWriter::addPages(std::vector<Page> pages, const QString &band)
{
    endPage();
    // The page number is raised in the loop below, so the first of these pages is one more than
    // the current number. However many pages there are, they count as one detail.
    if (m_log)
        m_log->bandPrinted(PrintedBand { band, BandKind::Detail, m_pageNumber + 1, m_values, {} });
    ++m_detailCount;
    for (Page &page : pages) {
        ++m_pageNumber;
        if (!m_error)
            m_error = m_sink.pageDone(std::move(page));
    }
}

void ReportWriter::endPage()
{
    if (!m_page)
        return;
    if (Band *footer = m_layout.pageFooterBand()) {
        const Rect r = m_layout.pageFooterRect();
        PrintedBand record { footer->name, footer->kind, m_pageNumber, {}, {} };
        place(*footer, m_values, r.x, r.y, *m_page, m_log ? &record : nullptr);
        if (m_log)
            m_log->bandPrinted(record);
    }
    // Page totals are reset only after the footer that may show them has been placed.
    resetTotals(Control::kResetPage);
    // The page is taken out of m_page before the sink gets it, so the writer has no open page
    // afterwards, even if the sink fails, and the next band starts a new one.
    std::unique_ptr<Page> page = std::move(m_page);
    if (!m_error)
        m_error = m_sink.pageDone(std::move(*page));
}

void ReportWriter::printBand(Band &band, const Values &values)
{
    // A band with a fixed top prints at that height on the open page. It causes no page break for
    // lack of room and leaves m_y and an open row as they were.
    if (band.fixedTop) {
        if (!m_page)
            startPage();
        tally(band, values);
        PrintedBand record { band.name, band.kind, m_pageNumber, {}, {} };
        place(band, values, 0, *band.fixedTop, *m_page, m_log ? &record : nullptr);
        if (m_log)
            m_log->bandPrinted(record);
        if (band.pageAfter)
            endPage();
        return;
    }
    const int h = bandHeight(band, values);
    const Rect area = m_layout.detailRect();
    const bool across = band.width > 0;
    // At the top of the detail area the page has no band in it yet, so a break there would only
    // leave an empty page.
    if (band.pageBefore && m_page && m_y > area.y)
        endPage();
    // A side-by-side band continues the open row when it still fits beside the last one.
    const bool continuesRow
        = across && m_page && m_acrossX > 0 && m_acrossX + band.width <= area.width && m_rowTop + h <= area.bottom();
    if (!continuesRow) {
        m_acrossX = 0;
        if (!m_page) {
            // A band taller than the whole area is not moved when it already stands at the top, as
            // a new page would give it no more room.
            startPage();
        } else if (m_y + h > area.bottom() && m_y > area.y) {
            endPage();
            startPage();
        }
        m_rowTop = m_y;
    }
    // After the break, so that a band moved to a new page counts in that page's totals.
    tally(band, values);
    // Made after any page break, so that it carries the number of the page the band really lands
    // on.
    PrintedBand record { band.name, band.kind, m_pageNumber, {}, {} };
    const int x = area.x + (across ? m_acrossX : 0);
    place(band, values, x, m_rowTop, *m_page, m_log ? &record : nullptr);
    // A row is as tall as its tallest band: a shorter one beside it must not pull the next row up.
    m_y = std::max(m_y, m_rowTop + h);
    m_acrossX = across ? m_acrossX + band.width : 0;
    if (m_log)
        m_log->bandPrinted(record);
    if (band.pageAfter)
        endPage();
}

} // namespace report
