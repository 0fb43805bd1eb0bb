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

// Reads the records of an import file one at a time, each line whole however long it is, each
// line decoded on its own (see decodeImportLine); a byte-order mark at the start is passed over.
// Lines end at LF or CRLF; empty lines between records are passed over. Without a separator every
// line is a record. With one, a record is a line, or more when a double quote at the start of a
// field opens a quoted value that runs over the line end (RFC 4180): the value keeps its line
// breaks (as LF). Such a value must close within kMaxRecordLines lines of the record's first one,
// and a quote that closes on a later line must end its field (only blanks before the separator or
// the line end); otherwise the quote is taken as never closed: the first line alone is handed out
// marked (unclosedQuote), so that it alone is refused and the lines after it are read as they stand.
class ImportRecordReader
{
public:
    // The most lines one record may run over: room for an address or a note of a few paragraphs,
    // while the lines after a quote that never closes are looked at only this far ahead.
    static constexpr int kMaxRecordLines = 20;

    explicit ImportRecordReader(QByteArray bytes, QChar separator = QChar());

    // The next record without its last line end; false at the end of the file.
    bool next(QString &record);
    // The numbers of the first and the last line of the record last handed out in the file, from
    // 1, empty lines counted; the same line for a record of one line.
    qint64 lineNumber() const { return m_line; }
    qint64 lastLine() const { return m_lastLine; }
    // The record last handed out runs over more than one line.
    bool spansLines() const { return m_lastLine > m_line; }
    // The record last handed out is a line whose quoted value is never closed.
    bool unclosedQuote() const { return m_unclosed; }
    // The first line of the record last handed out that is not valid UTF-8 and was read as code
    // page 1252; 0 when there is none.
    qint64 cp1252Line() const { return m_cp1252Line; }
    bool readAsCp1252() const { return m_cp1252Line != 0; }
    // The first line of the record last handed out that held NUL characters, which it is handed out
    // without: no stored text keeps one (the server cannot hold it); 0 when there is none.
    qint64 nulLine() const { return m_nulLine; }
    bool droppedNul() const { return m_nulLine != 0; }
    // Bytes read so far and in all, for progress.
    qsizetype position() const { return m_pos; }
    qsizetype size() const { return m_bytes.size(); }
    // The records handed out so far.
    qint64 count() const { return m_count; }

private:
    // The next line from m_pos, without its line end, decoded; false at the end of the file.
    bool readLine(QString &line);

    QByteArray m_bytes;
    QChar m_separator;
    qsizetype m_pos = 0;
    qint64 m_count = 0;
    qint64 m_read = 0; // the lines read so far
    qint64 m_line = 0;
    qint64 m_lastLine = 0;
    bool m_unclosed = false;
    qint64 m_cp1252Line = 0;
    qint64 m_nulLine = 0;
};


// The log's word on a line that was read as code page 1252.
QString cp1252LineNote(qint64 line);
// The log's word on a line whose NUL characters were dropped.
QString nulLineNote(qint64 line);
// The reason a line with an open quote is refused.
QString unclosedQuoteReason(qint64 line);
// The reason a record that runs over lines `first` to `last` is refused: it holds a value with a
// line break for `field`, which holds one line; blank: for one of the import's fields, none of which
// holds more than one line.
QString lineBreakReason(qint64 first, qint64 last, const QString &field = QString());
// The log's word on a value of a line that its field's width cut.
QString cutValueNote(qint64 line, const QString &field, int width);

// The first `columns` fields of a separated record: a field in double quotes is taken whole,
// separators and line breaks included, with each doubled quote read as one; every value loses its
// leading blanks and is cut to `width` characters.
QStringList splitImportRecord(const QString &record, QChar separator, int columns = 50, int width = 100);

// Characters `start` to `end` of a line, counted from 1; only what lies inside the line is read, so
// a start before 1, an end before the start or a start past the line's end gives a blank value.
QString fixedImportField(const QString &line, int start, int end);

} // namespace kmsys
