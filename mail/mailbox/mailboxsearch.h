#pragma once

// "Search email" of the personal mailbox: a scan of the user's mails in batches, matching From,
// To, Subject and the message body.

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace abc
{
class Context;
class SliceReader;
} // namespace abc
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace pmb
{

class MailSearch
{
public:
    enum Field { From = 1, To = 2, Subject = 3, Message = 4 };
    enum Type { Contains = 0, StartsWith = 1, EndsWith = 2 };
    struct Row {
        rt::Date date = 0;
        std::int32_t time = 0;
        QString field;
        QString fromTo;
        QString subject;
        QString oid;
    };

    explicit MailSearch(abc::Context &records);
    ~MailSearch();

    // The switches of fields 1 to 4, the type, the text; dates 0 search all dates, folder 0 all.
    void start(
        const bool (&fields)[5], Type type, const QString &text, rt::Date from, rt::Date to, std::int32_t folder);
    // Reads up to one batch; false once the table's end was reached.
    bool step();
    int batchSize() const;
    bool running() const { return m_running; }
    std::int64_t read() const { return m_read; }
    const std::vector<Row> &rows() const { return m_rows; }
    QString lastSubject() const { return m_lastSubject.trimmed(); }

    // Whether a field text matches (both upper-cased already).
    static bool matches(const QString &text, const QString &search, Type type);

private:
    // What the test needs of one mail, taken from the buffer as it is read.
    struct Mail {
        QString oid, from, toList, subject, type;
        rt::Date date = 0;
        std::int32_t time = 0;
        std::int32_t folder = 0;
        bool mayHold = true; // its body may hold the text
    };
    bool passes(const Mail &mail) const;
    // Reads up to a slice of mails ahead of the test; false at the table's end.
    bool readAhead();
    // Marks the mails read ahead from `from` on whose body cannot hold the text, found where the
    // bodies are stored; false when that cannot be asked (every body is then read).
    bool markBodies(std::size_t from);
    void test(const Mail &mail);

    abc::Context &m_records;
    bool m_fields[5] = {};
    Type m_type = Contains;
    QString m_text;
    rt::Date m_from = 0;
    rt::Date m_to = 0;
    std::int32_t m_folder = 0;
    bool m_running = false;
    std::int64_t m_read = 0;
    std::vector<Row> m_rows;
    QString m_lastSubject;
    std::deque<Mail> m_ahead;
    struct Columns {
        int oid = -1, from = -1, toList = -1, subject = -1, type = -1, date = -1, time = -1, folder = -1;
    } m_columns;
    std::unique_ptr<abc::SliceReader> m_reader;
};

} // namespace pmb

std::unique_ptr<ui::WindowManager> makePMB_Search(ui::WindowContext &context);
void PMB_Search();
