/*
 * Merges the contacts it is given either into the pages of a report or into the lines of a
 * delimited data file. For the report, prepare() parses the letter and scans its tags once,
 * takeRecord() clones, fills and lays out a copy for each contact, and kill() releases what
 * prepare() built. For the data file, chooseMergeColumns() fixes the columns that the header and
 * the rows both follow, while dateAdded() tells which contacts fall outside a date range. Both
 * paths read contacts through the database context, one at a time.
 */
#include "mail/reports/mailmerge.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/bizobject.h"
#include "objects/filters/criteria.h"
#include "objects/lists/listtools.h"
#include "objects/mail/mailmsg.h"
#include "objects/mail/recipientmail.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/office/mailmerge.h"
#include "platform/office/rtf.h"
#include "platform/report/richtext.h"
#include "platform/report/run.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "util/rtffonts.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QTextDocument>

#include <cmath>

using namespace kmdata;

namespace mailmerge
{

namespace
{

// Rounds instead of truncating, so a product that floating point leaves just under a whole number
// does not lose a thousandth; 1.25 inches gives 1250.
int thousandths(double inches)
{
    return int(std::lround(inches * 1000.0));
}

class MailMergeRtfReport : public report::ReportProcedure
{
public:
    MailMergeRtfReport(const QStringList &contacts, const QByteArray &rtf, const PrintGroup &print)
        : m_rtf(rtf)
        , m_print(print)
        , m_rows(std::vector<QString>(contacts.begin(), contacts.end()))
    {
        report::PageSetup &page = m_layout.page();
        // A paper size of zero or less falls back to 8500 by 11000. detailArea() applies the same
        // fallback, and the two must agree or the text area would not fit the page.
        page.paperWidth = print.paperWidth > 0 ? print.paperWidth : 8500;
        page.paperHeight = print.paperHeight > 0 ? print.paperHeight : 11000;
        page.margins
            = { thousandths(print.left), thousandths(print.top), thousandths(print.right), thousandths(print.bottom) };
        page.detailArea = detailArea(print);
        // The band has no height of its own: takeRecord() adds finished pages under this name.
        m_layout.detail(QStringLiteral("detail"), 0);
    }

    QString procedureName() const override { return QStringLiteral("R_MailMergeRtf"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        m_progress = &run.progress();
        m_db = makeReportContext();
        // The merge object is built on references to the context and the mail object, so both must
        // exist before it.
        m_mail = std::make_unique<CMAILMSG>(*m_db);
        m_mail->INIT(GV_CSYSTEM);
        m_merge = std::make_unique<kmcrm::RecipientMerge>(*m_db, *m_mail);
        m_merge->INIT(GV_CSYSTEM);
        m_mail->BUILDTAGQ();
        // Every copy, merged or not, gets the font table with the common fonts' families.
        const QByteArray text = VQXAPI_CONVERTRTFFONTSETTING(QString::fromLatin1(m_rtf)).toLatin1();
        m_template = std::make_unique<QTextDocument>();
        // Text that cannot be read as RTF is kept as plain text, so the letter is still drawn.
        // Blank text skips the reader and leaves the template empty.
        if (!text.trimmed().isEmpty() && !office::readRtf(text, *m_template))
            m_template->setPlainText(QString::fromUtf8(m_rtf));
        m_mail->SCANTAGS(1, m_template->toPlainText());
        // The set keeps each tag with its brackets, the form takeRecord() looks up.
        for (const CMAILMSG::TagDef &t : CMAILMSG::tagTable())
            m_tags.insert(QString::fromLatin1(t.tag));
        return {};
    }

    void takeRecord(report::ReportWriter &w) override
    {
        ++m_number;
        const QString contact = m_rows.current();
        // Each contact gets a fresh clone; filling the template itself would leave the first
        // contact's values in place of the tags for the next.
        std::unique_ptr<QTextDocument> copy(m_template->clone());
        if (!m_mail->NOMERGETAG) {
            QString address;
            // The address is looked up just for letters that need it; otherwise an empty one is
            // passed on.
            if (m_mail->GRPEXIST[2]) {
                m_mail->EMAILADDR.LOAD(contact, QStringLiteral("MCR"));
                address = CMAILMSG::contactAddress(m_mail->EMAILADDR);
            }
            m_merge->fillMergeData(contact, address);
            // Values go into the document as text: nothing in them is read as RTF or as a tag.
            office::mergeTags(*copy, [this](const QString &tag) -> std::optional<QString> {
                // The callback receives the bare tag, so the brackets go back on before the
                // lookup: X becomes [[X]]. A tag outside the table yields no value, as distinct
                // from an empty one.
                const QString full = QStringLiteral("[[") + tag + QStringLiteral("]]");
                if (!m_tags.contains(full))
                    return std::nullopt;
                return m_mail->MERGE(3, full);
            });
        }
        const QString name = rt::clip(m_mail->NAME1.str());
        m_progress->setText(QString::number(m_number) + u' ' + name);
        // The copy is laid out with the page size and area set in the constructor, so the pages
        // match the report's own setup.
        const report::PageSetup &setup = m_layout.page();
        std::vector<report::Page> pages = report::layoutRichText(*copy,
            report::makePage(report::Orientation::Portrait, setup.paperWidth, setup.paperHeight), *setup.detailArea);
        w.set(QStringLiteral("CONTOID"), contact);
        w.set(QStringLiteral("NAME1"), name);
        w.set(QStringLiteral("RTFTEXT"), QString::fromLatin1(office::writeRtf(*copy)));
        w.set(QStringLiteral("PLAINTEXT"), copy->toPlainText());
        w.addPages(std::move(pages), QStringLiteral("detail"));
    }

    void kill() override
    {
        // Released in reverse order of creation, because the merge object refers to the mail
        // object and the context, and the mail object to the context.
        m_merge.reset();
        m_mail.reset();
        m_template.reset();
        m_db.reset();
    }

private:
    QByteArray m_rtf;
    PrintGroup m_print;
    report::ReportLayout m_layout;
    report::ListSource<QString> m_rows;
    report::Progress *m_progress = nullptr;
    // Keep these in this order: members are destroyed last to first, so the context outlives its
    // users even when kill() was not called.
    std::unique_ptr<abc::Context> m_db;
    std::unique_ptr<CMAILMSG> m_mail;
    std::unique_ptr<kmcrm::RecipientMerge> m_merge;
    std::unique_ptr<QTextDocument> m_template;
    QSet<QString> m_tags;
    int m_number = 0;
};

// Catalogue numbers of the merge fields, in the data file's order.
const std::int16_t kMergeFieldNumbers[] = { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 101, 102, 103,
    104, 105, 106, 107, 108, 109, 201, 221, 301 };
constexpr int kUserFieldFirst = 1001;
constexpr int kUserFieldLast = 1040;

// The chosen columns of the criteria object: the merge fields and the user strings the
// catalogue holds.
void chooseMergeColumns(CCONTACTCRITERIA &criteria, QStringList *names)
{
    kmcrm::FieldCatalogue &catalogue = criteria.CONTFILTEROBJ;
    // The catalogue is filled just once; a queue that already has entries is used as it stands.
    if (catalogue.FILFIELDQ.empty())
        catalogue.BUILDFIELDQ();
    std::size_t c = 0;
    // Chosen fields are packed without gaps, so an entry of `names` and the criteria column of the
    // same index belong together. If field 2 has a name, 3 has none and 4 has one, they take
    // columns 0 and 1 as 2 and 4. Fields beyond the column array's size are dropped.
    auto choose = [&](std::int16_t no) {
        const QString name = rt::clip(catalogue.GETFIELDNAME(no)).left(25);
        if (name.isEmpty() || c >= criteria.R_FIELDNAME.size())
            return;
        criteria.R_FIELDNAME[c] = name;
        criteria.R_FIELDNO[c] = no;
        ++c;
        if (names)
            *names << name;
    };
    for (std::int16_t no : kMergeFieldNumbers)
        choose(no);
    for (int no = kUserFieldFirst; no <= kUserFieldLast; ++no)
        if (catalogue.entry(std::int16_t(no)))
            choose(std::int16_t(no));
    // Blanks the names of the columns left over, so none from an earlier setup remains.
    for (; c < criteria.R_FIELDNAME.size(); ++c)
        criteria.R_FIELDNAME[c].clear();
}

} // namespace

report::Rect detailArea(const PrintGroup &print)
{
    const int width = print.paperWidth > 0 ? print.paperWidth : 8500;
    const int height = print.paperHeight > 0 ? print.paperHeight : 11000;
    const int left = thousandths(print.left), top = thousandths(print.top);
    // With the default paper and one-inch margins this gives left 1000, top 1000, width 6500 and
    // height 9000.
    return { left, top, width - left - thousandths(print.right), height - top - thousandths(print.bottom) };
}

std::unique_ptr<report::ReportProcedure> makeMailMergeRtfReport(
    const QStringList &contacts, const QByteArray &rtf, const PrintGroup &print)
{
    return std::make_unique<MailMergeRtfReport>(contacts, rtf, print);
}

DateAdded dateAdded(
    abc::Context &db, const QString &listOid, const QString &contactOid, bool range, rt::Date from, rt::Date to)
{
    DateAdded out;
    abc::FileManager &entries = Access_KM_MAILDTL(db);
    KM_MAILDTL_Record &e = KM_MAILDTL_RECORD(db);
    // When either table cannot be opened the defaults go back: no date, not found, not outside.
    if (GV_CHKOPEN.OPENFILE(entries) || GV_CHKOPEN.OPENFILE(Access_KM_MEMBER(db)))
        return out;
    // Both ends count as inside: for 100 to 110, day 110 is in and 111 is out. Without a range no
    // date is outside.
    const auto outside = [&](rt::Date d) { return range && (d < from || d > to); };
    // A successful fetch leaves the entry in the shared record `e`, where the date must be read
    // before the next lookup replaces it.
    const auto entryOf = [&](const QString &soid) {
        entries.clearBuffer();
        e.MOID = listOid;
        e.SOID = soid;
        return entries.fetch("PK_MOID").ok();
    };
    if (entryOf(contactOid)) {
        out.found = true;
        out.date = e.DATE_UPDATED;
        out.outside = outside(out.date);
        return out;
    }
    abc::FileManager &members = Access_KM_MEMBER(db);
    KM_MEMBER_Record &m = KM_MEMBER_RECORD(db);
    QStringList groups;
    members.clearBuffer();
    m.SOID = contactOid;
    // Reading starts at the contact's first membership in key order and stops at the first row of
    // another contact.
    members.setFrom(members.info().keyIndex("DK_SOID"), 1);
    while (members.next().ok() && kmcrm::sameKey(m.SOID.str(), contactOid))
        groups << m.GRP_OID.str();
    // Each entry found overwrites the date. For a range of 90 to 110, groups dated 100 and 105
    // give 105, inside; groups dated 100 and 120 give 120, outside, and the search ends there.
    for (const QString &group : groups) {
        if (!entryOf(group))
            continue;
        out.found = true;
        out.date = e.DATE_UPDATED;
        if (outside(out.date)) {
            out.outside = true;
            break;
        }
    }
    return out;
}

QStringList wordMergeFields(abc::Context &db)
{
    CCONTACTCRITERIA criteria(db);
    criteria.INIT(GV_CSYSTEM);
    QStringList names;
    // Chosen by the same routine as the data file's columns, so the names offered match its header
    // line.
    chooseMergeColumns(criteria, &names);
    return names;
}

int writeWordMergeData(abc::Context &db, const QString &listOid, const QStringList &contacts, bool selected,
    rt::Date from, rt::Date to, const QString &path, QString *error,
    const std::function<bool(const QString &)> &progress)
{
    CCONTACTCRITERIA criteria(db);
    criteria.INIT(GV_CSYSTEM);
    QStringList names;
    chooseMergeColumns(criteria, &names);
    QFile::remove(path);
    // The data goes to a temporary file that takes the real name on commit, so a run that fails
    // midway leaves no partial file at `path`.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return -1;
    }
    file.write(office::mergeDataLine(names).toUtf8());
    int lines = 0;
    kmcrm::ColumnValues values;
    for (const QString &contact : contacts) {
        if (selected && dateAdded(db, listOid, contact, true, from, to).outside)
            continue;
        criteria.LOAD(contact, QStringLiteral("MCR"));
        const KM_CONTACT_Record &loaded = criteria;
        // A contact whose record did not load gets no line and is not counted.
        if (!kmcrm::sameKey(loaded.OID.str(), contact))
            continue;
        criteria.WRITEROW(2);
        criteria.WRITEUSERFIELDS(2);
        // Cleared for each contact so no value of the previous one can show through.
        values.fill(QString());
        criteria.GETCOLUMNVALUES(values, 40, 1);
        QStringList row;
        for (qsizetype c = 0; c < names.size(); ++c)
            row << rt::clip(values[std::size_t(c)]);
        // Every line whole, however long: a cut line would shift the columns of the data source.
        file.write("\r\n" + office::mergeDataLine(row).toUtf8());
        ++lines;
        // The line is already written when the callback is asked, so a stop keeps this contact,
        // and the lines so far are still committed and counted.
        if (progress && !progress(rt::clip(loaded.NAME1.str())))
            break;
    }
    // Rows begin with their line break instead of ending with one, so the last line is closed
    // here.
    file.write("\r\n");
    // Commit also fails when an earlier write did, which is why the writes above are not checked
    // singly.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return -1;
    }
    return lines;
}

} // namespace mailmerge
