/*
 * Reads a work file forward from its start and appends at its end, through one QFile that exists
 * only while the file is open. next() moves the read position; add() and count() move it too but
 * put it back, so they can be mixed with a walk under way. The driver decides whether a record is
 * a line of UTF-8 text or a single Latin-1 byte.
 */
#include "platform/store/streamfile.h"

#include <QFileInfo>

namespace store
{

StreamFile::StreamFile(const TableDef &def)
    : m_def(def)
{
}

StreamFile::~StreamFile()
{
    close();
}

Error StreamFile::fail(int code) const
{
    return Error::of(code, m_path, m_file ? m_file->errorString() : QString());
}

Error StreamFile::open(const QString &path)
{
    if (m_file)
        return Error::of(FileAlreadyOpen, path);
    m_path = path;
    if (!QFileInfo::exists(path))
        return Error::of(FileNotFound, path);
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::ReadWrite))
        return Error::of(FileSystemError, path, f->errorString());
    m_file = std::move(f);
    m_line = 0;
    return Error();
}

Error StreamFile::create(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Error::of(FileSystemError, path, f.errorString());
    return Error();
}

void StreamFile::close()
{
    m_file.reset();
}

Error StreamFile::removeFile(const QString &path)
{
    close();
    if (!QFileInfo::exists(path))
        return Error::of(FileNotFound, path);
    QFile f(path);
    return f.remove() ? Error() : Error::of(FileSystemError, path, f.errorString());
}

void StreamFile::rewind()
{
    m_line = 0;
    if (m_file)
        m_file->seek(0);
}

Error StreamFile::next(Row &row)
{
    if (!m_file)
        return Error::of(FileNotOpen, m_path);
    row.resize(1);
    if (m_def.driver == Driver::Bytes) {
        char c;
        if (m_file->read(&c, 1) != 1)
            return Error::of(RecordNotAvailable, m_path);
        row[0] = QString(QChar::fromLatin1(c));
        return Error();
    }
    if (m_file->atEnd())
        return Error::of(RecordNotAvailable, m_path);
    QByteArray line = m_file->readLine();
    // The line feed goes first, then one carriage return, so "ab\r\n" and "ab\n" both give "ab".
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    ++m_line;
    const QString text = QString::fromUtf8(line);
    // size() counts UTF-16 units, never fewer than the characters, so the dearer toUcs4() runs
    // only when that count is too high: ten emoji of two units each still fit a width of 10.
    const int width = m_def.columns[0].width;
    // A line that does not fit the record is never cut silently: an import would lose its end.
    if (text.size() > width && text.toUcs4().size() > width)
        return Error::of(FileSystemError, m_path,
            QStringLiteral("%1, line %2: longer than %3 characters").arg(m_path).arg(m_line).arg(width));
    row[0] = text;
    return Error();
}

Error StreamFile::add(const Row &row)
{
    if (!m_file)
        return Error::of(FileNotOpen, m_path);
    const qint64 at = m_file->pos();
    m_file->seek(m_file->size());
    const QString text = row.empty() ? QString() : asText(row[0]);
    QByteArray out;
    if (m_def.driver == Driver::Bytes) {
        // An empty value still takes one byte, a blank, because each byte is a record. U+00E9 goes
        // out as 0xE9, which next() reads back as the same character.
        out.append(text.isEmpty() ? ' ' : char(text.at(0).unicode() & 0xff));
    } else {
        QString t = text;
        // Trailing blanks are not stored: a blank record becomes an empty line, which next() still
        // returns as a record.
        while (t.endsWith(u' '))
            t.chop(1);
        out = t.toUtf8();
        out.append("\r\n");
    }
    const bool ok = m_file->write(out) == out.size() && m_file->flush();
    m_file->seek(at);
    return ok ? Error() : fail(FileSystemError);
}

Error StreamFile::count(std::int64_t &n)
{
    if (!m_file)
        return Error::of(FileNotOpen, m_path);
    if (m_def.driver == Driver::Bytes) {
        n = m_file->size();
        return Error();
    }
    const qint64 at = m_file->pos();
    m_file->seek(0);
    n = 0;
    // A last line without a line end counts too, as next() returns it: "a\r\nb" gives 2.
    while (!m_file->atEnd()) {
        m_file->readLine();
        ++n;
    }
    m_file->seek(at);
    return Error();
}

Error StreamFile::empty()
{
    if (!m_file)
        return Error::of(FileNotOpen, m_path);
    if (!m_file->resize(0))
        return fail(FileSystemError);
    m_file->seek(0);
    m_line = 0;
    return Error();
}

} // namespace store
