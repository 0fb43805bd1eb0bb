#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kmsys
{

// The text of an import file: UTF-8 with or without its byte-order mark, else the Windows code page
// 1252 that older exports are written in.
QString decodeImportText(const QByteArray &bytes);

// Reads the records of an import file's text one at a time, each whole however long it is. With a
// separator, a record follows RFC 4180: a line break inside a quoted field belongs to the field,
// and the record goes on to the line's end after it. Records end at LF or CRLF; empty lines are
// passed over.
class ImportRecordReader
{
public:
    explicit ImportRecordReader(QString text, QChar separator = QChar());

    // The next record without its line end; false at the end of the text.
    bool next(QString &record);
    // Characters read so far and in all, for progress.
    qsizetype position() const { return m_pos; }
    qsizetype size() const { return m_text.size(); }
    // The records handed out so far.
    qint64 count() const { return m_count; }

private:
    QString m_text;
    QChar m_separator;
    qsizetype m_pos = 0;
    qint64 m_count = 0;
};

// The first `columns` fields of a separated record: a field in double quotes is taken whole,
// separators and line breaks included, with each doubled quote read as one; every value loses its
// leading blanks and is cut to `width` characters.
QStringList splitImportRecord(const QString &record, QChar separator, int columns = 50, int width = 100);

// Characters `start` to `end` of a line, counted from 1; only what lies inside the line is read, so
// a start before 1, an end before the start or a start past the line's end gives a blank value.
QString fixedImportField(const QString &line, int start, int end);

} // namespace kmsys
