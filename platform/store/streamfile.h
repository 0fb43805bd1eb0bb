#pragma once

#include "platform/store/error.h"
#include "platform/store/tabledef.h"
#include "platform/store/value.h"

#include <QFile>
#include <QString>

#include <memory>

namespace store
{

// The plain work files: a text file of one line a record (Driver::Lines, one text field) or a
// stream of one-byte records (Driver::Bytes). Read from the start, written at the end.
class StreamFile
{
public:
    explicit StreamFile(const TableDef &def);
    ~StreamFile();

    bool isOpen() const { return m_file != nullptr; }
    const QString &path() const { return m_path; }
    Error open(const QString &path);
    Error create(const QString &path);
    void close();
    Error removeFile(const QString &path);
    // Back to the first record.
    void rewind();
    // The next record; 33 past the end. A text line longer than the record is error 90 naming the
    // file and the line; the next read goes on with the line after it.
    Error next(Row &row);
    // The number of the line read last (text lines only).
    std::int64_t line() const { return m_line; }
    Error add(const Row &row);
    Error count(std::int64_t &n);
    Error empty();

private:
    Error fail(int code) const;

    const TableDef &m_def;
    std::unique_ptr<QFile> m_file;
    QString m_path;
    std::int64_t m_line = 0;
};

} // namespace store
