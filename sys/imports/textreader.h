#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace kmsys
{

// The text of one line of an import file: UTF-8 when the line is valid UTF-8, else the Windows code
// page 1252 that older exports are written in. Deciding line by line keeps the accents of a UTF-8
// file whose one stray byte would otherwise turn every other line into code page 1252.
QString decodeImportLine(QByteArrayView bytes, bool *cp1252 = nullptr);

// Reads the lines of an import file one at a time, each whole however long it is, each decoded on
// its own (see decodeImportLine); a byte-order mark at the start is passed over. Lines end at LF or
// CRLF; empty lines are passed over. With a separator, a double quote at the start of a field opens
// a quoted value that must close on the same line: a line where it does not is handed out marked
// (unclosedQuote), so that it alone is refused and the lines after it are read as they stand.
class ImportRecordReader
{
public:
    explicit ImportRecordReader(QByteArray bytes, QChar separator = QChar());

    // The next line without its line end; false at the end of the file.
    bool next(QString &record);
    // The number of the line last handed out in the file, from 1, empty lines counted.
    qint64 lineNumber() const { return m_line; }
    // The line last handed out has a quoted value that its end leaves open.
    bool unclosedQuote() const { return m_unclosed; }
    // The line last handed out is not valid UTF-8 and was read as code page 1252.
    bool readAsCp1252() const { return m_cp1252; }
    // The line last handed out held NUL characters, which it is handed out without: no stored text
    // keeps one (the server cannot hold it).
    bool droppedNul() const { return m_nul; }
    // Bytes read so far and in all, for progress.
    qsizetype position() const { return m_pos; }
    qsizetype size() const { return m_bytes.size(); }
    // The lines handed out so far.
    qint64 count() const { return m_count; }

private:
    QByteArray m_bytes;
    QChar m_separator;
    qsizetype m_pos = 0;
    qint64 m_count = 0;
    qint64 m_line = 0;
    bool m_unclosed = false;
    bool m_cp1252 = false;
    bool m_nul = false;
};

// Whether a separated line leaves a quoted value open at its end.
bool quoteLeftOpen(const QString &line, QChar separator);

// The log's word on a line that was read as code page 1252.
QString cp1252LineNote(qint64 line);
// The log's word on a line whose NUL characters were dropped.
QString nulLineNote(qint64 line);
// The reason a line with an open quote is refused.
QString unclosedQuoteReason(qint64 line);

// The first `columns` fields of a separated line: a field in double quotes is taken whole,
// separators included, with each doubled quote read as one; every value loses its leading blanks
// and is cut to `width` characters.
QStringList splitImportRecord(const QString &record, QChar separator, int columns = 50, int width = 100);

// Characters `start` to `end` of a line, counted from 1; only what lies inside the line is read, so
// a start before 1, an end before the start or a start past the line's end gives a blank value.
QString fixedImportField(const QString &line, int start, int end);

} // namespace kmsys
