/*
 * Builds the shared layout of the document forms, fits it to the chosen print form and prints item
 * lines on it, and also reads delivery addresses and compares document numbers. The constructor
 * makes every named field as a hidden control. applyForm then hands those names and bands to
 * ApplyPrintForm and keeps what comes back in m_applied. printLine and shown depend on that
 * result, so the form has to be applied before the first line is printed.
 */
#include "reports/kmrptb/forms/orderforms.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/com_do.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"

#include <algorithm>

using namespace kmdata;

namespace
{

// Height given to each control made here, and the amount printLine takes off the item band when
// the detail text is blank.
constexpr int kLine = 167;

// The constructor adds these to every form's header, so a form's own field list need not name
// them. One that is not in that list gets the picture @s60.
const char *const kCompanyFields[]
    = { "CompanyNameLine1", "CompanyNameLine2", "AddressLine1", "AddressLine2", "AddressLine3" };

} // namespace

// Number 0, a table that does not open and a missing record all return the same blank address, so
// a caller cannot tell them apart.
ShipToAddress readShipTo(abc::Context &db, const QString &account, int number)
{
    ShipToAddress a;
    if (number == 0)
        return a;
    abc::FileManager &addresses = Access_COM_DO(db);
    if (!GV_CHKOPEN.OPENFILE(addresses).ok())
        return a;
    auto &cdo = COM_DO_RECORD(db);
    addresses.clearBuffer();
    cdo.ACC_CODE = account;
    cdo.NUM = static_cast<std::int16_t>(number);
    const bool found = addresses.fetch("ACC_CODE_KEY").ok();
    // The record is copied before the shared buffer is cleared, because the fields below are read
    // from it after that.
    const COM_DO_Record r = cdo;
    addresses.clearBuffer();
    if (!found)
        return a;
    a.line1 = r.SHIP_ADDR1.str();
    a.line2 = r.SHIP_ADDR2.str();
    a.line3 = r.SHIP_ADDR3.str();
    a.line4 = r.SHIP_ADDR4.str();
    a.line5 = r.SHIP_ADDR5.str();
    a.attention = r.SHIP_ATTN.str();
    a.phone = r.SHIP_PHONE.str();
    a.fax = r.SHIP_FAX.str();
    const QString addr4 = a.line4.leftJustified(40, u' ');
    const QString addr5 = a.line5.leftJustified(40, u' ');
    a.city = rt::clip(addr4.mid(0, 20));
    a.state = rt::clip(addr4.mid(20, 20));
    a.countryCode = rt::clip(addr5.mid(0, 3));
    a.postCode = rt::clip(addr5.mid(3, 10));
    a.countryName = countryName(db, a.countryCode);
    // The parts come to at most 20 + 2 + 10 = 32 characters, so the cut to 35 loses nothing.
    a.cityPostCode = QString(a.city + QStringLiteral("  ") + a.postCode).left(35);
    a.statePostCode = QString(a.state + QStringLiteral("  ") + a.postCode).left(35);
    return a;
}

void setShipToValues(report::ReportWriter &w, const ShipToAddress &ship)
{
    w.set(QStringLiteral("ShipAddressLine1"), ship.line1);
    w.set(QStringLiteral("ShipAddressLine2"), ship.line2);
    w.set(QStringLiteral("ShipAddressLine3"), ship.line3);
    w.set(QStringLiteral("ShipAddressCity"), ship.city);
    w.set(QStringLiteral("ShipAddressState"), ship.state);
    w.set(QStringLiteral("ShipAddressPostCode"), ship.postCode);
    w.set(QStringLiteral("ShipAddressCountry"), ship.countryName);
    w.set(QStringLiteral("ShipAddressCityPCode"), ship.cityPostCode);
    w.set(QStringLiteral("ShipAddressStatePCod"), ship.statePostCode);
    w.set(QStringLiteral("ShipAttn"), ship.attention);
    w.set(QStringLiteral("ShipTel"), ship.phone);
}

// Both ends belong to the range. The comparison is by text, not by value: "10" sorts before "9",
// so 10 is outside a range of 9 to 11. An empty `first` admits any number up to `last`, which
// readNumberRange uses to find where to stop.
bool numberInRange(const QString &number, const QString &first, const QString &last)
{
    const QString v = rt::clip(number);
    return QString::compare(rt::clip(first), v, Qt::CaseInsensitive) <= 0
        && QString::compare(v, rt::clip(last), Qt::CaseInsensitive) <= 0;
}

OrderFormReport::OrderFormReport(const PrintFormChoice &form, const OrderFormFields &fields)
    : m_form(form)
    , m_layout(report::PageSetup { report::Orientation::Portrait, 8500, 11000, report::Margins { 0, 0, 0, 0 }, {} })
    , m_fields(fields)
{
    m_layout.page().detailArea = report::Rect { 0, fields.headerHeight, 8500, 5104 };
    const report::FontSpec courier { QStringLiteral("Courier New"), 10, report::fontstyle::kNormal, 0 };
    // Value and control share one name, so a control can later be found by the name its value is
    // set under.
    auto add = [&courier](report::Band &band, const QString &name, const QString &picture, int width) {
        // Every field starts hidden: only an active record of the form shows it.
        return &band.field(name, 0, 0, width, kLine, picture).withName(name).withFont(courier).hide();
    };
    m_layout.pageForm();
    m_header = &m_layout.pageHeader(fields.headerHeight);
    for (const char *name : kCompanyFields)
        m_headerNames.append(QString::fromLatin1(name));
    // A name already in the list is skipped, so a header field that repeats a company field gets
    // one control. The loop below still takes its picture from the form's own list.
    for (const FormField &f : fields.header)
        if (!m_headerNames.contains(QString::fromLatin1(f.name)))
            m_headerNames.append(QString::fromLatin1(f.name));
    for (const QString &name : m_headerNames) {
        const auto it = std::find_if(fields.header.begin(), fields.header.end(),
            [&name](const FormField &f) { return name == QLatin1String(f.name); });
        add(*m_header, name, it != fields.header.end() ? QString::fromLatin1(it->picture) : QStringLiteral("@s60"), 2000);
    }
    // Values no name shows keep their controls, which never print.
    for (const QString &value : fields.unnamed)
        m_header->field(value, 0, 0, 2000, kLine).withFont(courier).hide();
    // PageNo turns from a value into the page counter, so no report has to set it.
    if (report::Control *page = m_layout.control(QStringLiteral("PageNo")))
        page->kind = report::ControlKind::PageNumber;

    // A change in the DOC_KEY value ends one document and starts the next, so each document needs
    // a key different from the one before it.
    m_layout.group(kDocGroup, { kDocKey });
    // Each document starts a page of its own: its fields and totals stand at fixed places.
    m_layout.groupHeader(kDocGroup, 0).pageBefore = true;
    // The footer is as high as the page and fixed at its top, so its controls are placed by page
    // position, wherever the last line ended.
    m_footer = &m_layout.groupFooter(kDocGroup, 11000);
    m_footer->fixedTop = 0;
    m_item = &m_layout.detail(kItem, kLine);
    for (const FormField &f : fields.items)
        add(*m_item, QString::fromLatin1(f.name), QString::fromLatin1(f.picture), 1000);
    m_layout.detail(kBlank, kLine);
    for (const FormField &f : fields.footer)
        add(*m_footer, QString::fromLatin1(f.name), QString::fromLatin1(f.picture), 2000);
    // Makes a footer control add up `of` over the item bands and start again with each document.
    // Blank bands are not tallied. An empty name, or one without a control, is passed over.
    auto total = [this](const QString &name, const QString &of) {
        report::Control *c = name.isEmpty() ? nullptr : m_layout.control(name);
        if (!c)
            return;
        c->kind = report::ControlKind::Total;
        c->field = of;
        c->reset = kDocGroup;
        c->tally = { kItem };
    };
    total(fields.qtyTotal, QStringLiteral("Qty"));
    total(fields.amountTotal, QStringLiteral("Amount"));
    if (report::Control *detail = m_layout.control(kDetail))
        detail->multiLine = true;
}

report::Error OrderFormReport::applyForm(abc::Context &db, bool blankLineBand)
{
    m_blankLineBand = blankLineBand;
    PrintFormTarget target;
    target.layout = &m_layout;
    target.formType = m_form.formType;
    // The flag beside each name tells item-line fields (true) from header and footer fields
    // (false).
    for (const QString &name : m_headerNames)
        target.fields.insert(name, false);
    for (const FormField &f : m_fields.items)
        target.fields.insert(QString::fromLatin1(f.name), true);
    for (const FormField &f : m_fields.footer)
        target.fields.insert(QString::fromLatin1(f.name), false);
    target.pageForm = m_layout.pageFormBand();
    target.pageHeader = m_header;
    target.item = m_item;
    target.extra = [](const FormRecord &r, report::Control &c) {
        // The detail text takes its box from the form as it is, also a size of 0.
        if (rt::clip(r.name) == kDetail || rt::clip(r.name) == QLatin1String("QuotationRemark")) {
            c.at.width = r.width;
            c.at.height = r.height;
        }
    };
    report::Result<PrintFormApplied> applied = ApplyPrintForm(db, target, m_form);
    if (!applied.ok())
        return applied.error();
    // Reached only on success; printLine takes the item height and the blank-line setting from
    // here.
    m_applied = *applied;
    return {};
}

bool OrderFormReport::shown(const QString &name)
{
    const report::Control *c = m_layout.control(name);
    return c && !c->hidden;
}

void OrderFormReport::printLine(report::ReportWriter &w, const QString &detailText)
{
    // The height is set anew for each line, because the band is shared and a shortened line would
    // otherwise shorten the next. With an item height of 334, a blank detail gives 334 - 167 =
    // 167; with 100 the result is held at 0 instead of going negative. A form that hides the
    // detail text keeps its height.
    if (shown(kDetail))
        m_item->height = rt::clip(detailText).isEmpty() ? std::max(0, m_applied.itemHeight - kLine) : m_applied.itemHeight;
    w.print(kItem);
    if (m_blankLineBand && m_applied.blankLine)
        w.print(kBlank);
}
