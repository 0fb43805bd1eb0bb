/*
 * Reads a user-designed print form from SYSFORM and SYSCTRL and lays it over a report's built-in
 * layout. ApplyPrintForm runs the two halves in order: readPrintForm turns the control records
 * into a vector, then applyPrintForm hands each one to applyField, which adjusts a control already
 * on the layout, or to createControl, which adds a new one. The prompts' choice is one
 * process-wide object behind a mutex. The lookups of company, account, country and document lines
 * work through the record buffers of the passed context, so a call overwrites what an earlier read
 * left in the same buffer.
 */
#include "reports/kmrptb/forms/printforms.h"

#include "data/checkopen.h"
#include "data/formimages.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/user_com.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/fonts.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "util/words.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

using namespace kmdata;

namespace
{

// Guards choice(). A function-local static is built once, on first use, even when two threads
// arrive together.
QMutex &choiceMutex()
{
    static QMutex m;
    return m;
}

// Hands out a reference to the shared object itself, so the caller must hold choiceMutex() for as
// long as it uses the reference.
PrintFormChoice &choice()
{
    static PrintFormChoice c;
    return c;
}

constexpr int kLineHeight = 167;

// A picture file the form names: a local regular file that reads as an image, else none.
QString pictureFile(const QString &name)
{
    const QFileInfo info(name.trimmed());
    if (name.trimmed().isEmpty() || !info.isFile())
        return QString();
    // Existing is not enough: an image handler must accept the file, otherwise the caller gets an
    // empty path.
    QImageReader reader(info.absoluteFilePath());
    return reader.canRead() ? info.absoluteFilePath() : QString();
}

// Maps the stored codes 11, 12 and 13 to an alignment; with another code, such as the default 0,
// the control keeps the alignment it has.
void justify(report::Control &c, int justification)
{
    if (justification == 11)
        c.align = report::Align::Right;
    else if (justification == 12)
        c.align = report::Align::Left;
    else if (justification == 13)
        c.align = report::Align::Center;
}

// A single band wins whatever the section says. On sectioned forms the result is null for a
// section other than 1, 2 and 4, and also when the target left that band unset; createControl then
// drops the record.
report::Band *sectionBand(const PrintFormTarget &t, int section)
{
    if (t.single)
        return t.single;
    switch (section) {
    case 1:
        return t.pageForm;
    case 2:
        return t.pageHeader;
    case 4:
        return t.item;
    default:
        return nullptr;
    }
}

// Adjusts the layout's control of the record's name. The name must be both in the target's fields
// and on the layout; failing that, the record can still raise the item band further down.
void applyField(const FormRecord &r, PrintFormTarget &t, PrintFormApplied &applied)
{
    const bool hide = r.stat != 1;
    const QString name = rt::clip(r.name);
    const auto it = t.fields.constFind(name);
    report::Control *c = it != t.fields.cend() ? t.layout->control(name) : nullptr;
    if (c) {
        const bool itemLine = it.value();
        if (!itemLine)
            c->at.y = r.y;
        // Runs between the top edge and the remaining settings: what it does to the font, left
        // edge or hidden flag is overwritten below, while a changed top edge stays unless the
        // multi-line rule moves it.
        if (t.extra)
            t.extra(r, *c);
        c->font = printFormFont(c->font, r.typeface, r.fontSize, r.fontStyle, r.fontColor);
        // Kind 5 takes its size as stored, even 0, and has no picture, justification or angle. For
        // the other kind a blank text or a size of 0 keeps the layout's value.
        if (r.kind == 5) {
            c->at.width = r.width;
            c->at.height = r.height;
        } else {
            // For a named field the text line holds the display picture, not text to print.
            if (!rt::clip(r.textLine).isEmpty())
                c->picture = rt::clip(r.textLine);
            justify(*c, r.justification);
            if (r.width > 0)
                c->at.width = r.width;
            if (r.height > 0)
                c->at.height = r.height;
            if (r.system5 > 0)
                c->angle = r.system5 * 10;
        }
        c->at.x = r.x;
        c->hidden = hide;
        if (r.system4 >= 2 && r.system4 <= 4 && hasMultiLineItems(t.formType) && r.section == 4)
            c->at.y = r.system4 == 2 ? 168 : r.system4 == 3 ? 335 : 502;
    }
    // The item band grows to the deepest line of the printed fields, also of names not on the layout.
    if (t.single || !t.item || hide || !hasMultiLineItems(t.formType))
        return;
    if (r.system4 >= 2 && r.system4 <= 4) {
        const int height = r.system4 == 2 ? 333 : r.system4 == 3 ? 500 : 666;
        t.item->height = std::max(t.item->height, height);
    }
    applied.itemHeight = t.item->height;
}

// Adds a control that the built-in layout lacks, for kinds 2, 3, 4 and 6; applyPrintForm sends
// kinds 1 and 5 elsewhere, so the image branch below stands for kind 6.
void createControl(const FormRecord &r, PrintFormTarget &t, int &next)
{
    // The number is used up before the band is known, so a dropped record leaves a gap: if the
    // second of three records has no band, the controls are numbered 200 and 202.
    const int number = next++;
    report::Band *band = sectionBand(t, r.section);
    if (!band)
        return;
    const report::ControlKind kind = r.kind == 2 ? report::ControlKind::Text
        : r.kind == 3                            ? report::ControlKind::Line
        : r.kind == 4                            ? report::ControlKind::Box
                                                 : report::ControlKind::Image;
    report::Control &c = t.layout->createControl(*band, kind);
    c.number = number;
    c.at = report::Rect { r.x, r.y, r.width, r.height };
    c.filled = false;
    if (r.kind == 2) {
        c.text = rt::clip(r.textLine);
        c.font = printFormFont(c.font, r.typeface, r.fontSize, r.fontStyle, r.fontColor);
        if (r.system5 > 0)
            c.angle = r.system5 * 10;
        justify(c, r.justification);
    } else if (r.kind == 6) {
        // With stored bytes the text is just the clipped name. Without them it becomes the path of
        // a readable picture file, or stays empty when there is none.
        c.text = r.image.isEmpty() ? pictureFile(r.textLine) : rt::clip(r.textLine);
        c.imageData = r.image;
    }
    // The record's stat is not consulted here, unlike in applyField: a created control shows.
    c.hidden = false;
}

} // namespace

// Returns a copy, made while the lock is still held, so the caller's choice does not change under
// a running report.
PrintFormChoice printFormChoice()
{
    QMutexLocker lock(&choiceMutex());
    return choice();
}

void setPrintFormChoice(const PrintFormChoice &c)
{
    QMutexLocker lock(&choiceMutex());
    choice() = c;
}

// Replaces type and name under one lock, so a reader cannot see the new type with the old name.
// The number range and the paper option stay as they are.
void setChosenForm(std::int16_t formType, const QString &formName)
{
    QMutexLocker lock(&choiceMutex());
    choice().formType = formType;
    choice().formName = formName;
}

bool hasMultiLineItems(std::int16_t formType)
{
    switch (formType) {
    case 10:
    case 11:
    case 12:
    case 13:
    case 17:
    case 18:
    case 30:
    case 40:
    case 130:
        return true;
    default:
        return false;
    }
}

report::FontSpec printFormFont(const report::FontSpec &base, const QString &typeface, int size, int style, int color)
{
    report::FontSpec f = base;
    const QString face = rt::clip(typeface);
    if (!face.isEmpty())
        f.family = report::resolveFamily(face);
    if (size > 0)
        f.size = size;
    // Unlike face and size, style and colour have no "keep" value: 0 replaces the base's own.
    f.style = style;
    // The designer keeps colours with red in the lowest byte.
    const auto c = static_cast<std::uint32_t>(color);
    // Swaps the lowest and the third byte and keeps the middle one: 0x0000FF, pure red as stored,
    // becomes 0xFF0000, and 0x332211 becomes 0x112233.
    f.color = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    return f;
}

// Finds the form by type and name, then collects the controls that carry its TRAN_NO. A form
// without controls gives an empty vector, which is a success and differs from nullopt.
std::optional<std::vector<FormRecord>> readPrintForm(
    abc::Context &db, std::int16_t formType, const QString &formName, QString *error)
{
    abc::FileManager &forms = Access_SYSFORM(db);
    abc::FileManager &controls = Access_SYSCTRL(db);
    for (abc::FileManager *file : { &forms, &controls })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file)) {
            if (error)
                *error = e.text();
            return std::nullopt;
        }
    auto &sfd = SYSFORM_RECORD(db);
    forms.clearBuffer();
    sfd.FORMTYPE = formType;
    sfd.FORMNAME = formName;
    if (store::Error e = forms.fetch("FORMTYPE_KEY")) {
        if (error)
            *error = e.text();
        return std::nullopt;
    }
    const rt::Decimal form = sfd.TRAN_NO.value();
    std::vector<FormRecord> records;
    auto &scn = SYSCTRL_RECORD(db);
    controls.clearBuffer();
    scn.TRAN_NO = form;
    // Item number 0 places the start ahead of the form's controls numbered from 1; the loop then
    // ends at the first record of another form or at a failed read.
    scn.ITEMNO = 0;
    controls.setFrom(controls.info().keyIndex("TRAN_NO_KEY"));
    while (controls.next().ok() && scn.TRAN_NO.value() == form) {
        FormRecord r;
        r.name = scn.FLDNAME.str();
        r.textLine = scn.TEXTLINE.str();
        r.typeface = scn.TYPEFACE.str();
        r.stat = scn.STAT;
        r.kind = scn.FLDTYPE;
        r.fontColor = scn.FONTCOLOR;
        r.fontStyle = scn.FONTSTYLE;
        r.fontSize = scn.FONTSIZE;
        r.justification = scn.JUSTIFICATION;
        // Positions are stored as decimals and lose their fraction here: 12.9 becomes 12.
        r.x = static_cast<int>(scn.XPOS.value().toDouble());
        r.y = static_cast<int>(scn.YPOS.value().toDouble());
        r.width = scn.WIDTH;
        r.height = scn.HEIGHT;
        r.section = scn.RPTSEC;
        r.fillColor = scn.FILLCOLOR;
        r.system1 = scn.SYSTEM1.str();
        r.system3 = scn.SYSTEM3;
        r.system4 = scn.SYSTEM4;
        r.system5 = scn.SYSTEM5;
        // Stored bytes are looked up for image controls alone; the other kinds keep an empty
        // array.
        if (r.kind == 6)
            r.image = keptFormImage(db, scn.ITEMNO, r.textLine);
        records.push_back(std::move(r));
    }
    return records;
}

// A table that cannot be opened gives an empty list without an error, which a prompt cannot tell
// from a type that has no forms.
QStringList printFormNames(abc::Context &db, std::int16_t formType, const QString &inventoryCode)
{
    QStringList names;
    abc::FileManager &forms = Access_SYSFORM(db);
    if (!GV_CHKOPEN.OPENFILE(forms).ok())
        return names;
    auto &sfd = SYSFORM_RECORD(db);
    forms.clearBuffer();
    sfd.FORMTYPE = formType;
    forms.setFrom(forms.info().keyIndex("FORMTYPE_KEY"), 1);
    // A blank code switches the filter off. Otherwise trailing blanks and case are ignored in the
    // comparison, while the names are returned unclipped.
    const QString code = rt::clip(inventoryCode);
    while (forms.next().ok() && sfd.FORMTYPE == formType)
        if (code.isEmpty() || QString::compare(rt::clip(sfd.SYSTEM4.str()), code, Qt::CaseInsensitive) == 0)
            names.append(sfd.FORMNAME.str());
    return names;
}

PrintFormApplied applyPrintForm(const std::vector<FormRecord> &records, PrintFormTarget &t)
{
    PrintFormApplied applied;
    // Starts from the built-in height, so the result is right even when no field record reaches
    // the growth step; 0 stands for a target without an item band.
    applied.itemHeight = t.item ? t.item->height : 0;
    int next = 200;
    for (const FormRecord &r : records) {
        const QString name = rt::clip(r.name);
        // Names with this prefix are settled here and never become fields or controls. Other "_RB"
        // names than the two below have no effect.
        if (name.startsWith(QLatin1String("_RB"))) {
            if (!t.reserved)
                continue;
            if (name == u"_RB_DETAILAREA")
                t.layout->page().detailArea = report::Rect { r.x, r.y, r.width, r.height };
            else if (name == u"_RB_DETAILLINE")
                applied.blankLine = r.system3 == 1;
            continue;
        }
        if ((r.kind < 1 || r.kind > 6) && r.kind != 100)
            continue;
        QThread::yieldCurrentThread();
        if (r.kind == 1 || r.kind == 5)
            applyField(r, t, applied);
        else if (r.kind >= 2 && r.kind <= 6)
            createControl(r, t, next);
        QThread::yieldCurrentThread();
    }
    return applied;
}

// The whole form is read before the first control is touched, so a failed read leaves the layout
// as it was.
report::Result<PrintFormApplied> ApplyPrintForm(abc::Context &db, PrintFormTarget &target, const PrintFormChoice &c)
{
    QString error;
    const auto records = readPrintForm(db, c.formType, c.formName, &error);
    if (!records)
        return report::makeError(QStringLiteral("Unable to read Sysform record.|Error: ") + error);
    return applyPrintForm(*records, target);
}

QStringList amountInWordLines(const rt::Decimal &amount)
{
    // Pads or cuts the words to exactly 150 characters, so the three slices are 50 long each: a
    // text of 70 fills the first line, puts 20 characters and 30 blanks on the second and leaves
    // the third blank.
    const QString words = VQXAPI_GETNOINWORDS(1, 1, 0, amount.toDouble()).leftJustified(150, u' ', true);
    return { words.mid(0, 50), words.mid(50, 50), words.mid(100, 50) };
}

// Sets every value whatever the lookups give: a table that does not open or a company not on file
// yields blanks, not an error.
void setCompanyHeader(abc::Context &db, report::ReportWriter &w, int width)
{
    const QString company = GV_CSYSTEM.KM.COMPANY.str();
    abc::FileManager &defs = Access_SYSDEF(db);
    auto &def = SYSDEF_RECORD(db);
    QString name1, name2, vatNo;
    if (GV_CHKOPEN.OPENFILE(defs).ok()) {
        defs.clearBuffer();
        def.TYPE1 = "SY3";
        def.CODESTR = company;
        if (defs.fetch("PK_TYPE1").ok()) {
            // Clipped first and then cut, so a name longer than the width loses its end.
            name1 = rt::clip(def.DESC2.str()).left(width);
            name2 = rt::clip(def.MEMO1.str()).left(width);
            vatNo = rt::clip(def.STR1.str());
        }
    }
    w.set(QStringLiteral("CompanyNameLine1"), name1);
    w.set(QStringLiteral("CompanyNameLine2"), name2);
    w.set(QStringLiteral("for_CompanyName"), name1);
    w.set(QStringLiteral("UserOwnVatNo"), vatNo);
    abc::FileManager &companies = Access_USER_COM(db);
    auto &uco = USER_COM_RECORD(db);
    // Three empty entries up front keep the index in the loop below valid when no record is found.
    QStringList headings { QString(), QString(), QString() };
    if (GV_CHKOPEN.OPENFILE(companies).ok()) {
        companies.clearBuffer();
        uco.COMPANY = company;
        if (companies.fetch("PK_COMPANY").ok())
            headings = { uco.HEADING1.str(), uco.HEADING2.str(), uco.HEADING3.str() };
    }
    for (int i = 0; i < 3; ++i)
        w.set(QStringLiteral("AddressLine%1").arg(i + 1), headings.at(i));
}

QString countryName(abc::Context &db, const QString &code)
{
    abc::FileManager &countries = Access_HV_COUNTRY(db);
    // A blank code is answered before the table is opened or its buffer touched.
    if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(countries).ok())
        return QString();
    auto &hvc = HV_COUNTRY_RECORD(db);
    countries.clearBuffer();
    hvc.COUNTRY_CODE = code;
    return countries.fetch("PK_COUNTRY_CODE").ok() ? rt::clip(hvc.COUNTRY_NAME.str()) : QString();
}

// Stops at the first table that fails and returns its error. documentLines does not open LETXSUB
// itself, so this has to come before it.
store::Error openDocumentTables(abc::Context &db)
{
    for (abc::FileManager *file : { &Access_LETRANS(db), &Access_LETXSUB(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return e;
    return {};
}

std::vector<LETXSUB_Record> documentLines(abc::Context &db, std::int32_t transaction)
{
    std::vector<LETXSUB_Record> lines;
    abc::FileManager &file = Access_LETXSUB(db);
    auto &les = LETXSUB_RECORD(db);
    file.clearBuffer();
    les.TRAN_NO = transaction;
    file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
    while (file.next().ok() && les.TRAN_NO == transaction)
        lines.push_back(les);
    return lines;
}

// The returned reference is the context's own COMPANY buffer: the next read of that table changes
// it, so a caller that needs the account longer must copy it.
const COMPANY_Record &setAccount(abc::Context &db, report::ReportWriter &w, const QString &account)
{
    abc::FileManager &companies = Access_COMPANY(db);
    COMPANY_Record &com = COMPANY_RECORD(db);
    const bool open = GV_CHKOPEN.OPENFILE(companies).ok();
    companies.clearBuffer();
    com.ACC_CODE = account;
    // A failed lookup leaves the searched code in the buffer; clearing it makes the values below,
    // and the returned record, blank.
    if (!open || !companies.fetch("ACC_CODE_KEY").ok())
        companies.clearBuffer();
    w.set(QStringLiteral("AccountName"), com.COMPANYNAME.str());
    w.set(QStringLiteral("BillAddressLine1"), com.ADDRESS1.str());
    w.set(QStringLiteral("BillAddressLine2"), com.ADDRESS2.str());
    w.set(QStringLiteral("BillAddressLine3"), com.ADDRESS3.str());
    w.set(QStringLiteral("ADDRESS4"), com.ADDRESS4.str());
    w.set(QStringLiteral("ADDRESS5"), com.ADDRESS5.str());
    w.set(QStringLiteral("BillAddressCity"), com.CITY.str());
    w.set(QStringLiteral("BillAddressState"), com.STATE.str());
    w.set(QStringLiteral("BillAddressPostCode"), com.POSTCODE.str());
    w.set(QStringLiteral("BillAddressCountry"), countryName(db, com.COUNTRY.str()));
    const QString post = rt::clip(com.POSTCODE.str());
    // City and post code are joined by two blanks and cut to 40 characters: "Paris" and "75001"
    // give "Paris  75001". With a blank city the two blanks remain in front.
    w.set(QStringLiteral("BillAddressCityPCode"), QString(rt::clip(com.CITY.str()) + QStringLiteral("  ") + post).left(40));
    w.set(QStringLiteral("BillAddrStatePCode"), QString(rt::clip(com.STATE.str()) + QStringLiteral("  ") + post).left(35));
    return com;
}

// The code found is padded or cut to exactly three characters, so "A" comes back as "A" and two
// blanks, the same length as the answer for no match.
QString GetProductTypeCode(const std::vector<TransactionType> &types, const QString &description)
{
    const QString wanted = rt::clip(description);
    for (const TransactionType &t : types)
        if (rt::clip(t.description) == wanted)
            return t.code.leftJustified(3, u' ', true);
    return QStringLiteral("   ");
}
