/*
 * Opens an .xlsx file again for each request and turns its XML parts into simple values for
 * checks. entry() fetches the bytes of one part; sheet() walks a worksheet and resolves its string
 * cells through sharedStrings(), and numberFormatOf() uses a cell's style as an index into what
 * numberFormats() collects. A part that can't be read gives an empty result and no exception, so
 * callers should check Sheet::ok before they trust the cells.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <map>
#include <vector>
#include <optional>

#include <zip.h>

// Reads back what tests need of an .xlsx file: it is a zip of XML parts.
namespace xlsxread
{

// Gives nullopt when the archive doesn't open, has no such entry or yields fewer bytes than the
// entry's stated size.
inline std::optional<QByteArray> entry(const QString &path, const char *name)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return std::nullopt;
    std::optional<QByteArray> out;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        if (zip_file_t *f = zip_fopen(z, name, 0)) {
            // The buffer starts uninitialised, so it is handed out only after a read that filled
            // it completely.
            QByteArray data(qsizetype(st.size), Qt::Uninitialized);
            if (zip_fread(f, data.data(), st.size) == zip_int64_t(st.size))
                out = data;
            zip_fclose(f);
        }
    }
    zip_close(z);
    return out;
}

struct Cell {
    QString type; // "s" shared string, "inlineStr" text in the cell, "n" number, else the file's own type
    QString value; // the string, or the number as written
    bool formula = false;
    int style = 0;
};

// ok stays false when the worksheet part couldn't be read. widths has entries just for columns
// covered by a col element, and xml keeps the raw part for text searches.
struct Sheet {
    bool ok = false;
    std::map<QString, Cell> cells; // by reference, "B3"
    std::map<int, double> widths; // by column from 1
    QByteArray xml;
};

// Decodes "_xHHHH_" as spreadsheet programs do.
inline QString decoded(const QString &text)
{
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    // from marks the end of the last match. "a_x0041_b" gives "a", "A", "b". Decoded characters
    // aren't scanned again, so "_x005F_x0041_" becomes the literal "_x0041_".
    qsizetype from = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

inline QStringList sharedStrings(const QString &path)
{
    QStringList strings;
    const auto xml = entry(path, "xl/sharedStrings.xml");
    if (!xml)
        return strings;
    QXmlStreamReader r(*xml);
    QString current;
    bool inSi = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"si") {
            inSi = true;
            current.clear();
        } else if (r.isStartElement() && r.name() == u"t" && inSi) {
            // One si may hold several t elements, one for each run of rich text. They are joined
            // before decoding.
            current += r.readElementText();
        } else if (r.isEndElement() && r.name() == u"si") {
            // A cell refers to its string by position, so every si must add one element, even an
            // empty one.
            strings.append(decoded(current));
            inSi = false;
        }
    }
    return strings;
}

inline Sheet sheet(const QString &path, int number = 1)
{
    Sheet s;
    const auto xml = entry(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(number).toUtf8().constData());
    if (!xml)
        return s;
    s.ok = true;
    s.xml = *xml;
    const QStringList strings = sharedStrings(path);
    QXmlStreamReader r(*xml);
    QString ref;
    Cell cell;
    while (!r.atEnd()) {
        r.readNext();
        // Start tags pass, but of the end tags only that of a cell does: a cell is complete, and
        // can be stored, once its children have been read.
        if (!r.isStartElement() && !(r.isEndElement() && r.name() == u"c"))
            continue;
        if (r.isEndElement()) {
            if (cell.type == u"s")
                cell.value = strings.value(cell.value.toInt());
            s.cells[ref] = cell;
            continue;
        }
        const auto a = r.attributes();
        if (r.name() == u"col") {
            const int min = a.value(QLatin1String("min")).toInt();
            const int max = a.value(QLatin1String("max")).toInt();
            // One col element may cover a range: min 1 and max 3 set the same width for columns 1,
            // 2 and 3.
            for (int c = min; c <= max; ++c)
                s.widths[c] = a.value(QLatin1String("width")).toDouble();
        } else if (r.name() == u"c") {
            ref = a.value(QLatin1String("r")).toString();
            // Clears the value and the formula flag of the cell before, which would otherwise
            // carry over.
            cell = Cell();
            // A cell without a t attribute is a number by the file format's default.
            cell.type
                = a.hasAttribute(QLatin1String("t")) ? a.value(QLatin1String("t")).toString() : QStringLiteral("n");
            cell.style = a.value(QLatin1String("s")).toInt();
        } else if (r.name() == u"v") {
            cell.value = r.readElementText();
        } else if (r.name() == u"t" && cell.type == u"inlineStr") {
            // Inline text doesn't pass through sharedStrings(), so it is decoded here.
            cell.value += decoded(r.readElementText());
        } else if (r.name() == u"f") {
            cell.formula = true;
        }
    }
    return s;
}

// The number format of each cell style (by its index in the file's cell formats): the file's own
// format code, or "builtin:N" for a built-in one (0, General, included).
inline std::vector<QString> numberFormats(const QString &path)
{
    std::vector<QString> formats;
    const auto xml = entry(path, "xl/styles.xml");
    if (!xml)
        return formats;
    std::map<int, QString> codes;
    QXmlStreamReader r(*xml);
    // xf elements also occur under cellStyleXfs. Counting those would shift the indexes that cells
    // use.
    bool inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"numFmt") {
            codes[r.attributes().value(QLatin1String("numFmtId")).toInt()]
                = r.attributes().value(QLatin1String("formatCode")).toString();
        } else if (r.isStartElement() && r.name() == u"cellXfs") {
            inCellXfs = true;
        } else if (r.isEndElement() && r.name() == u"cellXfs") {
            inCellXfs = false;
        } else if (inCellXfs && r.isStartElement() && r.name() == u"xf") {
            const int id = r.attributes().value(QLatin1String("numFmtId")).toInt();
            const auto code = codes.find(id);
            formats.push_back(code != codes.end() ? code->second : QStringLiteral("builtin:%1").arg(id));
        }
    }
    return formats;
}

// The number format of a cell read by sheet(): see numberFormats.
inline QString numberFormatOf(const QString &path, const Cell &cell)
{
    const std::vector<QString> formats = numberFormats(path);
    // A negative style turns into a huge unsigned number, so it fails the bounds test too and
    // gives an empty string.
    return std::size_t(cell.style) < formats.size() ? formats[std::size_t(cell.style)] : QString();
}

} // namespace xlsxread
