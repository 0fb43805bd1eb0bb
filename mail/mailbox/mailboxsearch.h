#pragma once

// "Search email" of the personal mailbox: a scan of the user's mails in batches, matching From,
// To, Subject and the message body.

#include "platform/rt/date.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

namespace abc
{
class Context;
} // namespace abc
namespace store
{
struct SliceRow;
} // namespace store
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
    // The rows found, in the order of the folder key (folder, date, time) as the mailbox lists them.
    const std::vector<Row> &rows() const { return m_rows; }
    // Where in rows() the rows found since the last call are, ascending: a list that puts each
    // there in this order shows rows() as it stands.
    std::vector<std::size_t> takeAdded();
    QString lastSubject() const { return m_lastSubject.trimmed(); }

    // Whether a field text matches (both upper-cased already).
    static bool matches(const QString &text, const QString &search, Type type);

private:
    // What the test needs of one mail, taken from its slice as it is read.
    struct Mail {
        QString oid, from, toList, subject, type;
        rt::Date date = 0;
        std::int32_t time = 0;
        std::int32_t folder = 0;
        std::int64_t rowid = 0;
        bool mayHold = true; // its body may hold the text
        std::vector<Row> hits; // the rows it gives
    };
    // A row's place in the folder key's order.
    struct Place {
        std::int32_t folder = 0;
        rt::Date date = 0;
        std::int32_t time = 0;
        std::int64_t rowid = 0;
        auto operator<=>(const Place &) const = default;
    };
    // Where the bodies that may hold the text are known from: none (every body is read), the
    // scan over the stored bodies still running, or done (and kept up with the bodies stored since).
    enum class Bodies { EachRead, Scanning, Known };
    bool passes(const Mail &mail) const;
    // Reads up to a slice of mails in the table's order ahead of the batches, their fields but the
    // body tested; false at the table's end.
    bool readAhead();
    // Scans the stored bodies after the last one scanned, up to `upTo`, for those that may hold
    // the text; false when that cannot be asked (every body is then read).
    bool scanBodies(std::int64_t upTo);
    QString fieldText(const store::SliceRow &row, int column) const;
    void takeAddresses(const store::SliceRow &row, Mail &mail) const;
    // Tests the fields From to Subject, or the body, adding the rows the mail gives (the address
    // shown left blank).
    void test(Mail &mail, bool body) const;
    // Reads the addresses of the mails that hit or may, when the search did not need them.
    void addressHits(std::deque<Mail> &mails);
    static QString shownAddress(const Mail &mail);
    void add(const Mail &mail, Row row);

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
    std::vector<Place> m_places; // of m_rows
    std::vector<std::size_t> m_added;
    QString m_lastSubject;
    std::deque<Mail> m_ahead;
    struct Columns {
        int oid = -1, from = -1, toList = -1, subject = -1, type = -1, date = -1, time = -1, folder = -1;
    } m_columns;
    std::vector<int> m_sliceColumns; // read with each mail
    bool m_addressed = false; // with its addresses
    std::int64_t m_mailsAfter = 0; // the last mail read
    std::int64_t m_mailsHigh = 0; // the last mail stored when the search started
    Bodies m_bodies = Bodies::EachRead;
    std::int64_t m_partsAfter = 0; // the last body scanned
    std::int64_t m_partsHigh = 0; // the last body stored when the scan started
    QSet<QByteArray> m_holding; // the owners' sort keys of the bodies that may hold the text
};

} // namespace pmb

std::unique_ptr<ui::WindowManager> makePMB_Search(ui::WindowContext &context);
void PMB_Search();
