/*
 * Turns the text of one mail into a report and runs it in the report frame. The caller hands in
 * the body text and the mail's OID; the OID is used to read the header from the chosen store when
 * the report is prepared, while the body is printed as given. The report has a single row, and its
 * one record prints the entire body, one detail band for each broken line. The store number picks
 * the header's source and the procedure name; nothing else differs between the two entry points.
 */
#include "mail/mailbox/mailreport.h"

#include "data/system.h"
#include "mail/objects/mailstore.h"
#include "platform/abc/context.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"

#include <QDateTime>

namespace
{

// Counted in characters and applied to the body before it is broken into lines, so it also bounds
// the number of detail bands printed.
constexpr qsizetype kMaxBody = 100000;
constexpr qsizetype kLineWidth = 150;

class MailReport : public report::ReportProcedure
{
public:
    MailReport(std::int16_t store, QString text, QString oid)
        : m_store(store)
        , m_text(rt::clip(text).left(kMaxBody))
        , m_oid(rt::clip(oid))
    {
        report::Band &head = m_layout.pageHeader(1450);
        head.text(0, 0, 500, 200, QStringLiteral("Page"));
        head.pageNumber(500, 0, 600, 200);
        head.text(0, 250, 900, 200, QStringLiteral("Subject:")).bold();
        head.field(QStringLiteral("SUBJ"), 900, 250, 7000, 200);
        head.text(0, 500, 900, 200, QStringLiteral("Sent:")).bold();
        head.field(QStringLiteral("REC_DATE_STR"), 900, 500, 3800, 200);
        head.text(4800, 500, 700, 200, QStringLiteral("Date:")).bold();
        head.field(QStringLiteral("REPORTDATE"), 5500, 500, 2400, 200).withName(QStringLiteral("REPORTDATE"));
        head.text(0, 750, 900, 200, QStringLiteral("To:")).bold();
        head.field(QStringLiteral("TO_LIST"), 900, 750, 3800, 200);
        head.text(4800, 750, 700, 200, QStringLiteral("Time:")).bold();
        head.field(QStringLiteral("REPORTTIME"), 5500, 750, 2400, 200, QStringLiteral("@t4"));
        head.text(0, 1000, 900, 200, QStringLiteral("From:")).bold();
        head.field(QStringLiteral("MAIL_FROM"), 900, 1000, 7000, 200);
        head.line(0, 1350, 8000, 0);
        // Runs after the head's last control is added, since the loop reaches just the controls
        // that exist by now.
        for (report::Control &c : head.controls())
            c.font.size = 9;
        m_layout.detail(QStringLiteral("detail"), 180)
            .field(QStringLiteral("TEXTLINE"), 0, 0, 8000, 180)
            .withName(QStringLiteral("TEXTLINE"))
            .fontSize(9);
    }

    QString procedureName() const override
    {
        return m_store == mailstore::PersonalStore ? QStringLiteral("R_Email_Personal") : QStringLiteral("R_Email");
    }
    report::ReportLayout &layout() override { return m_layout; }

    report::Error prepare(report::RunContext &) override
    {
        // Today and the clock when the report starts.
        const QDateTime now = QDateTime::currentDateTime();
        m_date = rt::makeDate(now.date().year(), now.date().month(), now.date().day());
        m_time = rt::makeTime(now.time().hour(), now.time().minute(), now.time().second());
        std::unique_ptr<abc::Context> records = makeReportContext();
        // The context is local to this method, so the header is kept as a value in m_header for
        // openReport to read later.
        m_header = mailstore::header(*records, m_store, m_oid);
        // One element makes takeRecord print the entire body once; no header gives an empty row
        // list, and so no record to print.
        m_rows = report::ListSource<int>(m_header ? std::vector<int> { 1 } : std::vector<int> {});
        return {};
    }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        const QString picture = rt::clip(GV_CSYSTEM.FM.DT.str());
        m_layout.control(QStringLiteral("REPORTDATE"))->picture = picture.isEmpty() ? QStringLiteral("@d6") : picture;
        w.set(QStringLiteral("SUBJ"), m_header->SUBJ);
        w.set(QStringLiteral("REC_DATE_STR"), m_header->REC_DATE_STR);
        w.set(QStringLiteral("TO_LIST"), m_header->TO_LIST.left(255));
        w.set(QStringLiteral("MAIL_FROM"), m_header->MAIL_FROM);
        w.set(QStringLiteral("REPORTDATE"), report::Value::date(m_date));
        w.set(QStringLiteral("REPORTTIME"), report::Value::time(m_time));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        w.set(QStringLiteral("TEXTLINE"), QString());
        w.print(QStringLiteral("detail"));
        for (const QString &line : mailReportLines(m_text)) {
            w.set(QStringLiteral("TEXTLINE"), line);
            w.print(QStringLiteral("detail"));
        }
    }

private:
    std::int16_t m_store;
    QString m_text;
    QString m_oid;
    report::ReportLayout m_layout;
    report::ListSource<int> m_rows;
    std::optional<mailstore::Header> m_header;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
};

void runMailReport(std::int16_t store, const QString &text, const QString &oid)
{
    std::unique_ptr<report::ReportProcedure> procedure = makeMailReport(store, text, oid);
    ReportFrameOptions options;
    options.progressTitle = QStringLiteral("Progress...");
    options.previewTitle = QStringLiteral("Email");
    runReportFrame(*procedure, options);
}

} // namespace

QStringList mailReportLines(const QString &text)
{
    QStringList lines;
    QString body = text;
    // CR LF goes first: replacing single CRs before it would turn one line end into two and print
    // a blank line after each line.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    for (QString rest : body.split(u'\n')) {
        rest = rt::clip(rest);
        while (rest.size() > kLineWidth) {
            // The search starts at index 150, one past the last allowed character, so a space
            // right behind 150 full characters keeps them all on the line. A line of 320
            // characters with no space is cut into 150, 150 and 20.
            qsizetype cut = rest.lastIndexOf(u' ', kLineWidth);
            // Covers no space at all (-1) and a lone leading space (0), which would otherwise add
            // an empty line.
            if (cut <= 0)
                cut = kLineWidth;
            lines.append(rt::clip(rest.left(cut)));
            rest = rest.mid(cut);
            while (rest.startsWith(u' '))
                rest.remove(0, 1);
        }
        lines.append(rest);
    }
    // Blank lines at the end are dropped, those between paragraphs stay, and an empty text gives
    // an empty list.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::unique_ptr<report::ReportProcedure> makeMailReport(
    std::int16_t store, const QString &messageText, const QString &messageOid)
{
    return std::make_unique<MailReport>(store, messageText, messageOid);
}

void R_Email_Personal(const QString &messageText, const QString &messageOid)
{
    runMailReport(mailstore::PersonalStore, messageText, messageOid);
}

void R_Email(const QString &messageText, const QString &messageOid)
{
    runMailReport(mailstore::WorkgroupStore, messageText, messageOid);
}
