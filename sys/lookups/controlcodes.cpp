/*
 * Lists and edits the control code records, which share one table layout and are told apart by
 * TYPE1. A Valid_ or makeValid_ function builds a LookupMember with the titles, columns, sort
 * orders and rights for the wanted type, and tableLookup() binds it to rows that the window keeps
 * alive. The member's form hook opens the matching Update window, a LookupForm that reaches the
 * record through records(context). Types are clipped before they are compared. Lookups for a code
 * already in use go through A_KM_CTRL, so the KM_CTRL record being edited keeps its contents;
 * carriers use A_KM_CTRL as their main table.
 */
#include "sys/lookups/controlcodes.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QPlainTextEdit>

namespace kmsys
{

namespace
{

const QString kCarrierHelp = QStringLiteral("kestrova.chm::ControlCode\\Shipment_Carriers.htm");

// Tests for a user field type by comparing text, not numbers: with letter N the bounds are "N01"
// and "N50", so "N07" passes and "N51" does not. Because the order is that of strings, a short
// value such as "N2" also lies between the bounds. The caller passes a clipped type, since a
// trailing blank would put "N50 " above the upper bound.
bool isUserFieldType(const QString &type, QChar letter)
{
    const QString low = QString(letter) + QStringLiteral("01");
    const QString high = QString(letter) + QStringLiteral("50");
    return type >= low && type <= high;
}

// A lookup over a table of the record layer, owning its rows for as long as the window lives.
std::unique_ptr<LookupWindow> tableLookup(ui::WindowContext &context, LookupMember member, abc::RelationManager &table)
{
    // The window receives plain references to the rows, so the shared pointer goes along as the
    // last argument to keep them alive; without it they would end with this function.
    auto rows = std::make_shared<ui::TableRows>(table);
    ui::TableRows &r = *rows;
    auto window = std::make_unique<LookupWindow>(context, std::move(member), r, r, rows);
    // A failed open still gives back a window, one that has been told to refuse, so callers can
    // run the result without a null test.
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

// The type's default codes, added through an object of their own so that the caller's buffer stays.
void createDefaults(const QString &type)
{
    abc::Context own(kmdata::registry());
    CCTRLOBJ codes(own);
    codes.INIT(GV_CSYSTEM);
    codes.CREATEDEFAULTS(type);
}

} // namespace

// Returns the given code if no record of the type has it, else a newly generated one. Only the
// A_KM_CTRL buffer is overwritten, so a caller editing through KM_CTRL keeps its record; a caller
// working on A_KM_CTRL, as the carrier form does, would lose its own. When the file cannot be
// opened the code comes back unchecked.
QString freeGeneratedCode(ui::WindowContext &context, const QString &type, QString code)
{
    abc::Context &db = records(context);
    abc::FileManager &other = kmdata::Access_A_KM_CTRL(db);
    if (!GV_CHKOPEN.OPENFILE(other).ok())
        return code;
    auto &rec = kmdata::A_KM_CTRL_RECORD(db);
    // At most ten lookups are made. If "A" is taken and the next generated code is free, the
    // second pass breaks and returns that one; after ten taken codes the last one generated is
    // returned without a lookup.
    for (int i = 0; i < 10; ++i) {
        // A successful fetch leaves the found record in the buffer, so each pass clears it and
        // sets both key fields again.
        other.clearBuffer();
        rec.TYPE1 = type;
        rec.CODESTR = code;
        if (!other.fetch("PK_TYPE1").ok())
            break;
        code = generatedCode();
    }
    return code;
}

// Builds the row filter for sort orders that are not ranged on the type. The clipped type is
// captured by value, because the predicate is kept in the member and outlives the argument.
std::function<bool(const ui::RowView &)> typeIs(const QString &type)
{
    const QString value = rt::clip(type);
    return [value](const ui::RowView &row) { return rt::clip(row.text(QStringLiteral("TYPE1"))) == value; };
}

// The insert, change and delete rights for the code lists, in that order. A type without a case
// gets a default CodeRights, so a new type that needs its own rights must be added here.
CodeRights controlCodeRights(const QString &type)
{
    const QString t = rt::clip(type);
    if (t == u"MD3")
        return { 1211, 1212, 1213 };
    if (t == u"MD4")
        return { 1221, 1222, 1223 };
    if (t == u"MD8")
        return { 1231, 1232, 1233 };
    if (t == u"MD9")
        return { 1202, 1203, 1204 };
    return {};
}

// The counterpart of controlCodeRights() for the description lists. The two cover different types:
// MD3 has rights only there and MC3 only here, so the kind of list decides which table applies.
CodeRights controlDescRights(const QString &type)
{
    const QString t = rt::clip(type);
    if (t == u"MC3")
        return { 1411, 1412, 1413 };
    if (t == u"MC4")
        return { 1421, 1422, 1423 };
    if (t == u"MD6")
        return { 2411, 2412, 2413 };
    if (t == u"MD7")
        return { 2421, 2422, 2423 };
    if (t == u"ME1")
        return { 1151, 1152, 1153 };
    if (t == u"ME6")
        return { 6011, 6012, 6013 };
    return {};
}

// The list title of a type. One that is not in the table gets the general form: "MD4" gives
// "Control Codes MD4", although controlCodeFormText() does have its own text for it.
QString controlCodeTitle(const QString &type)
{
    static const std::pair<const char *, const char *> titles[] = { { "MC1", "Company Category Codes" },
        { "MC2", "Company Group Codes" }, { "MD1", "Contact Category Codes" }, { "MD2", "Contact Type Codes" },
        { "MD3", "Activity Type Codes" }, { "MD8", "Projects" }, { "MD9", "Activity Priority" },
        { "ME1", "Member Group Codes" }, { "ME3", "Delivery Payment Term Codes" } };
    const QString t = rt::clip(type);
    for (const auto &[code, title] : titles)
        if (t == QLatin1String(code))
            return QString::fromLatin1(title);
    return QStringLiteral("Control Codes ") + type;
}

// The caption matters only for user field types, as the table of fixed titles is searched first
// and the last fallback shows the type instead.
QString controlDescTitle(const QString &caption, const QString &type)
{
    static const std::pair<const char *, const char *> titles[]
        = { { "MC3", "Knowledgebase Sections" }, { "MC4", "Knowledgebase Keywords" }, { "MC5", "Document Groups" },
              { "MD5", "Contact Lead Sources" }, { "MD6", "Favorite Web Sites Category" },
              { "MD7", "Favorite Web Sites Group" }, { "MD8", "Project" }, { "ME1", "Member Group" },
              { "ME4", "Opportunity Process" }, { "ME5", "Opportunity Stage" }, { "ME6", "Contact Relationship" } };
    const QString t = rt::clip(type);
    for (const auto &[code, title] : titles)
        if (t == QLatin1String(code))
            return QString::fromLatin1(title);
    // With a blank caption the two characters after the letter stand in for it: "N07" gives "07",
    // and so a title ending in "[07]".
    const QString name = rt::clip(caption).isEmpty() ? t.mid(1, 2) : rt::clip(caption);
    if (isUserFieldType(t, u'N'))
        return QStringLiteral("Contact Profile User FIeld [") + name + QStringLiteral("]");
    if (isUserFieldType(t, u'O'))
        return QStringLiteral("Company Profile User FIeld [") + name + QStringLiteral("]");
    return QStringLiteral("Control Codes ") + type;
}

namespace
{
struct DescTexts {
    const char *type;
    const char *tab;
    const char *header;
};
// Tab and column header sit in one row per type so that controlDescTab() and controlDescHeader()
// stay in step. A type left out, such as ME4, falls back to "By Description" and "Description".
const DescTexts kDescTexts[] = { { "MC3", "By Section", "Section" }, { "MC4", "By Keyword", "Keyword" },
    { "MC5", "By Group", "Document Group" }, { "MD5", "By Lead Source", "Lead Source" },
    { "MD6", "By Category", "Category" }, { "MD7", "By Group", "Group" } };
} // namespace

QString controlDescTab(const QString &type)
{
    for (const DescTexts &d : kDescTexts)
        if (rt::clip(type) == QLatin1String(d.type))
            return QString::fromLatin1(d.tab);
    return QStringLiteral("By Description");
}

QString controlDescHeader(const QString &type)
{
    for (const DescTexts &d : kDescTexts)
        if (rt::clip(type) == QLatin1String(d.type))
            return QString::fromLatin1(d.header);
    return QStringLiteral("Description");
}

// The values are given in the order title, code prompt, description prompt, description picture.
// The picture stays empty here because UpdateControlCodeWindow uses a fixed "@s30" for the
// description.
CodeFormText controlCodeFormText(const QString &type)
{
    const QString t = rt::clip(type);
    const QString desc = QStringLiteral("Description:");
    if (t == u"MC1")
        return { QStringLiteral(" Company Category Code"), QStringLiteral("Category Code:"), desc, {} };
    if (t == u"MC2")
        return { QStringLiteral(" Company Group Code"), QStringLiteral("Group Code:"), desc, {} };
    if (t == u"MD1")
        return { QStringLiteral(" Contact Category Code"), QStringLiteral("Category Code:"), desc, {} };
    if (t == u"MD2")
        return { QStringLiteral(" Contact Type Code"), QStringLiteral("Type Code:"), desc, {} };
    if (t == u"MD3")
        return { QStringLiteral(" Activity Type Code"), QStringLiteral("Type Code:"), desc, {} };
    if (t == u"MD4")
        return { QStringLiteral(" Broadcast Email Response Type Code"), QStringLiteral("Type Code:"), desc, {} };
    if (t == u"MD8")
        return { QStringLiteral(" Project Record"), QStringLiteral("Project Code:"), desc, {} };
    if (t == u"MD9")
        return { QStringLiteral(" Activity Priority Record"), QStringLiteral("Priority value:"), desc, {} };
    if (t == u"ME3")
        return { QStringLiteral(" Delivery Payment Term Record"), QStringLiteral("Payment Term Code:"), desc, {} };
    return { QStringLiteral(" Control Code - ") + type, QStringLiteral("Code:"), desc, {} };
}

// Here the code prompt stays empty instead: the description form shows no code, except for the ME5
// sequence, which brings its own label. The picture sets the entry length, 20 for lead sources, 40
// for user fields and 30 otherwise.
CodeFormText controlDescFormText(const QString &type)
{
    const QString t = rt::clip(type);
    const QString s30 = QStringLiteral("@s30");
    const QString desc = QStringLiteral("Description:");
    if (t == u"MC3")
        return { QStringLiteral(" Knowledgebase Section Record"), {}, QStringLiteral("Section:"), s30 };
    if (t == u"MC4")
        return { QStringLiteral(" Knowledgebase Keyword Record"), {}, QStringLiteral("Keyword:"), s30 };
    if (t == u"MC5")
        return { QStringLiteral(" Document Group Record"), {}, QStringLiteral("Document Group:"), s30 };
    if (t == u"MD5")
        return { QStringLiteral(" Contact Lead Source"), {}, QStringLiteral("Lead Source:"), QStringLiteral("@s20") };
    if (t == u"MD6")
        return { QStringLiteral(" Favorite Web Site Category Record"), {}, QStringLiteral("Category:"), s30 };
    if (t == u"MD7")
        return { QStringLiteral(" Favorite Web Site Group Record"), {}, QStringLiteral("Group:"), s30 };
    if (t == u"ME1")
        return { QStringLiteral(" Member Group Record"), {}, QStringLiteral("Group:"), s30 };
    if (t == u"ME4")
        return { QStringLiteral(" Opportunity Process Record"), {}, desc, s30 };
    if (t == u"ME5")
        return { QStringLiteral(" Opportunity Stage Record"), {}, desc, s30 };
    if (t == u"ME6")
        return { QStringLiteral(" Contact Relationship Record"), {}, QStringLiteral("Relationship:"), s30 };
    // Tests the first letter only, so it takes in more than the N01 to N50 of the list title. The
    // form is not given the caption, so "N07" shows as "[07]" even where the list shows a caption.
    if (t.startsWith(u'N'))
        return { QStringLiteral(" Contact User field [") + t.mid(1, 2) + QStringLiteral("] Lookup Record"), {}, desc,
            QStringLiteral("@s40") };
    if (t.startsWith(u'O'))
        return { QStringLiteral(" Company User field [") + t.mid(1, 2) + QStringLiteral("] Lookup Record"), {}, desc,
            QStringLiteral("@s40") };
    return { QStringLiteral(" Control Code ") + type, {}, desc, s30 };
}

// Describes the list of one type with its codes. The clipped type is used for the filter, range,
// rights, form and default codes, and the lambdas hold copies because they run after this function
// has returned.
LookupMember controlCodeMember(const QString &type)
{
    const QString t = rt::clip(type);
    LookupMember m;
    m.procedure = QStringLiteral("Valid_KmControlCode");
    m.title = [type](std::int32_t) { return controlCodeTitle(type); };
    m.tabs = { t == u"MD9" ? QStringLiteral("By Priority Value") : QStringLiteral("By Code"),
        QStringLiteral("By Description") };
    // Sort order 1 is the description order (the second tab), sort order 2 the codes of the type.
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_DESC1"))
                     .where(typeIs(t))
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1"))
                     .typedOnList(),
        ui::SortOrder::on(QStringLiteral("PK_TYPE1"))
            .range({ t })
            .locate(ui::LocatorKind::Incremental, QStringLiteral("CODESTR")) };
    // For MD9 the code is the priority value and DESC3 holds its display code, which gets a
    // header; for the other types DESC3 is shown under an empty header.
    if (t == u"MD9")
        m.columns = { { QStringLiteral("Priority"), QStringLiteral("CODESTR"), QStringLiteral("@s15") },
            { QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40") },
            { QStringLiteral("Display Code"), QStringLiteral("DESC3"), QStringLiteral("@s10") } };
    else
        m.columns = { { QStringLiteral("Code"), QStringLiteral("CODESTR"), QStringLiteral("@s15") },
            { QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40") },
            { QString(), QStringLiteral("DESC3"), QStringLiteral("@s40") } };
    m.insert = m.change = m.del = true;
    const CodeRights rights = controlCodeRights(t);
    m.insertRight = rights.insert;
    m.changeRight = rights.change;
    m.deleteRight = rights.del;
    // The form gets the context and the type but no record; it finds the record through the same
    // KM_CTRL relation that the list is opened on.
    m.form = [t](ui::WindowContext &c) { UpdateControlCode(c, t); };
    m.startUp = [t](ui::WindowContext &) { createDefaults(t); };
    return m;
}

// Describes the list of a type that is known to the user by its description. Inserting, changing
// and deleting are switched on here, with the rights taken from controlDescRights().
LookupMember controlDescMember(const QString &caption, const QString &type)
{
    const QString t = rt::clip(type);
    LookupMember m;
    m.procedure = QStringLiteral("Valid_KmControlDesc");
    m.title = [caption, type](std::int32_t) { return controlDescTitle(caption, type); };
    m.tabs = { controlDescTab(t) };
    // One tab over two sort orders: it shows sort order 2; sort order 1 is set up and never shown.
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_DESC1"))
                     .where(typeIs(t))
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1")),
        ui::SortOrder::on(QStringLiteral("DK_TYPEDESC"))
            .range({ t })
            .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1")) };
    m.columns = { { controlDescHeader(t), QStringLiteral("DESC1"), QStringLiteral("@s40") } };
    // Only for ME5 does the user enter CODESTR, as the sequence of the stage. For the other types
    // UpdateControlDescWindow fills it with a generated code, so the list leaves it out.
    if (t == u"ME5")
        m.columns.push_back({ QStringLiteral("Sequence"), QStringLiteral("CODESTR"), QStringLiteral("@s15") });
    m.insert = m.change = m.del = true;
    const CodeRights rights = controlDescRights(t);
    m.insertRight = rights.insert;
    m.changeRight = rights.change;
    m.deleteRight = rights.del;
    m.form = [t](ui::WindowContext &c) { UpdateControlDesc(c, t); };
    m.startUp = [t](ui::WindowContext &) { createDefaults(t); };
    return m;
}

// Describes the carrier list. The type sets the filter, range and default codes, but the form
// takes none and always files new records under ME2.
LookupMember carrierMember(const QString &type)
{
    const QString t = rt::clip(type);
    LookupMember m;
    m.procedure = QStringLiteral("Valid_Carrier");
    // The title depends on the request: picking a carrier shows a prompt whatever the type is,
    // while maintenance names the list, with the general title for types other than ME2.
    m.title = [type](std::int32_t req) {
        if (req == ui::SelectRecord)
            return QStringLiteral("Select a Shipment Carrier Code");
        return rt::clip(type) == u"ME2" ? QStringLiteral("Shipment Carriers") : QStringLiteral("Control Codes ") + type;
    };
    m.tabs = { QStringLiteral("By Code"), QStringLiteral("By Carrier Name") };
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_DESC1"))
                     .where(typeIs(t))
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1"))
                     .typedOnList(),
        ui::SortOrder::on(QStringLiteral("PK_TYPE1"))
            .range({ t })
            .locate(ui::LocatorKind::Incremental, QStringLiteral("CODESTR")) };
    m.columns = { { QStringLiteral("Carrier Code"), QStringLiteral("CODESTR"), QStringLiteral("@s15") },
        { QStringLiteral("Carrier Name"), QStringLiteral("DESC1"), QStringLiteral("@s40") },
        { QStringLiteral("Contact Person"), QStringLiteral("DESC3"), QStringLiteral("@s40") },
        { QStringLiteral("Telephone"), QStringLiteral("STR1"), QStringLiteral("@s20") },
        { QStringLiteral("Agreement No"), QStringLiteral("STR2"), QStringLiteral("@s20") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.helpTopic = kCarrierHelp;
    m.form = [](ui::WindowContext &c) { UpdateCarrier(c); };
    m.startUp = [t](ui::WindowContext &) { createDefaults(t); };
    return m;
}

} // namespace kmsys

namespace
{

using kmsys::LookupForm;

// Edits one record of a type that has a code of its own. The type decides the prompts, the
// pictures and whether the display code is offered, and is written to new records in
// PrimeFields().
class UpdateControlCodeWindow : public LookupForm
{
public:
    UpdateControlCodeWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &type)
        : LookupForm(context, QStringLiteral("UpdateControlCode"), rows)
        , m_type(rt::clip(type))
        , m_text(kmsys::controlCodeFormText(m_type))
    {
    }

    rt::Level Init() override
    {
        // MD9 takes a one-digit number as its code, ME3 up to 8 characters and the others up to
        // 10.
        const bool priority = m_type == u"MD9";
        const QString codePicture = priority ? QStringLiteral("@n1")
            : m_type == u"ME3"               ? QStringLiteral("@s8")
                                             : QStringLiteral("@s10");
        QWidget *code = addField(m_text.codePrompt, QStringLiteral("CODESTR"), codePicture);
        // Narrows the entry to about six average characters plus 12 pixels: at 7 pixels a
        // character that is 6 * 7 + 12 = 54.
        if (priority)
            code->setMaximumWidth(code->fontMetrics().averageCharWidth() * 6 + 12);
        addField(m_text.descPrompt, QStringLiteral("DESC1"), QStringLiteral("@s30"));
        if (priority)
            addField(QStringLiteral("Display Code:"), QStringLiteral("DESC3"), QStringLiteral("@s5"));
        return LookupForm::Init();
    }

    // Gives a new record the values the form has no field for: without TYPE1 it would not appear
    // in the list of its type, and the OID is what identifies it apart from its code.
    void PrimeFields() override
    {
        file().record().setText(QStringLiteral("TYPE1"), m_type);
        file().record().setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
    }

    QString titleText() const override { return m_text.title; }

private:
    // Must stay declared before m_text, whose initializer reads it; members are initialized in the
    // order of declaration.
    QString m_type;
    kmsys::CodeFormText m_text;
};

// Edits one record of a type known by its description. CODESTR is still filled, by the user as the
// sequence of an ME5 stage and by a generated code for the rest, because freeGeneratedCode() and
// the ME5 check look records up by TYPE1 and CODESTR.
class UpdateControlDescWindow : public LookupForm
{
public:
    UpdateControlDescWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &type)
        : LookupForm(context, QStringLiteral("UpdateControlDesc"), rows)
        , m_type(rt::clip(type))
        , m_text(kmsys::controlDescFormText(m_type))
    {
    }

    rt::Level Init() override
    {
        addField(m_text.descPrompt, QStringLiteral("DESC1"), m_text.descPicture);
        if (m_type == u"ME5") {
            QWidget *seq = addField(QStringLiteral("Sequence:"), QStringLiteral("CODESTR"), QStringLiteral("@s1"));
            seq->setMaximumWidth(seq->fontMetrics().averageCharWidth() * 6 + 12);
        }
        return LookupForm::Init();
    }

    // A process or stage that an opportunity still uses is never deleted, and nothing is asked.
    rt::Level MemberChecks() override
    {
        // Only deleting a process or stage needs the link check; everything else passes at once.
        // The line that picks the link type relies on this, as it treats whatever is not ME4 as
        // ME5.
        if (request() != ui::DeleteRecord || (m_type != u"ME4" && m_type != u"ME5"))
            return rt::Level::Benign;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &links = kmdata::Access_KM_LINK2(db);
        // If the links cannot be read, use by an opportunity cannot be ruled out, so the delete is
        // turned down here as well.
        if (!GV_CHKOPEN.OPENFILE(links).ok())
            return rt::Level::Notify;
        const std::int16_t linkType = m_type == u"ME4" ? 163 : 164;
        const QString oid = file().record().text(QStringLiteral("OID"));
        auto &link = kmdata::KM_LINK2_RECORD(db);
        links.clearBuffer();
        link.TYPE1 = linkType;
        link.OID1 = oid;
        // Reading starts at the key value set above and takes one record, which is enough to know
        // whether a link exists.
        links.setFrom(links.info().keyIndex("PK_OID1"));
        // The record read may lie beyond the start value when nothing matches, so both fields are
        // compared again. A link of type 163 for another OID, for example, does not block deleting
        // this process.
        if (links.next().ok() && link.TYPE1 == linkType && link.OID1 == oid) {
            rt::message(m_type == u"ME4" ? QStringLiteral("Opportunity record exists, cannot delete process record.")
                                         : QStringLiteral("Opportunity record exists, cannot delete stage record."),
                rt::kInformationWindow, rt::Icon::Exclamation);
            return rt::Level::Notify;
        }
        return rt::Level::Benign;
    }

    // Fills the record for an insert. A stage starts with a blank sequence for the user to enter;
    // other types get a generated code, which TakeCompleted() checks again before saving.
    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("TYPE1"), m_type);
        rec.setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
        rec.setText(QStringLiteral("CODESTR"), m_type == u"ME5" ? QString() : kmsys::generatedCode());
    }

    // A stage keeps its own sequence; another stage's is refused.
    rt::Level TakeCompleted() override
    {
        if (m_type == u"ME5") {
            abc::Context &db = kmsys::records(context());
            abc::FileManager &other = kmdata::Access_A_KM_CTRL(db);
            // The search uses A_KM_CTRL so that the stage being edited stays in the KM_CTRL
            // buffer. If that file cannot be opened, the form goes on to the base class without
            // this comparison.
            if (GV_CHKOPEN.OPENFILE(other).ok()) {
                auto &rec = kmdata::A_KM_CTRL_RECORD(db);
                other.clearBuffer();
                rec.TYPE1 = "ME5";
                // Takes the sequence from the entry field, so the value on screen is the one
                // compared.
                rec.CODESTR = fieldText(QStringLiteral("CODESTR"));
                // A match with the same OID is the record itself. Changing only the description of
                // stage "3" finds stage "3" again and passes; giving stage "4" the sequence "3"
                // finds a different OID and is refused.
                if (other.fetch("PK_TYPE1").ok() && rec.OID.str() != file().record().text(QStringLiteral("OID"))) {
                    rt::message(QStringLiteral("Sequence number already exists"), rt::kInformationWindow,
                        rt::Icon::Exclamation);
                    // Returning Notify here skips LookupForm::TakeCompleted(), so the base class
                    // does not complete the form.
                    if (QWidget *ok = control(QStringLiteral("OK")))
                        ok->setFocus();
                    return rt::Level::Notify;
                }
            }
        } else if (request() == ui::InsertRecord) {
            ui::RecordAccess &rec = file().record();
            // The generated code may have been taken since the form was primed, so it is checked
            // again just before the insert. A change keeps its code, which would otherwise be
            // found as its own duplicate and replaced.
            rec.setText(QStringLiteral("CODESTR"),
                kmsys::freeGeneratedCode(context(), m_type, rec.text(QStringLiteral("CODESTR"))));
        }
        return LookupForm::TakeCompleted();
    }

    QString titleText() const override { return m_text.title; }

private:
    QString m_type;
    kmsys::CodeFormText m_text;
};

// Edits one shipment carrier. Its plain fields go through addField(), while the multi-line address
// is a widget of its own that this class fills and stores itself.
class UpdateCarrierWindow : public LookupForm
{
public:
    UpdateCarrierWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateCarrier"), rows)
    {
    }

    rt::Level Init() override
    {
        setRecordName(QStringLiteral("Shipment Carrier"));
        setHelpTopic(kmsys::kCarrierHelp);
        addField(QStringLiteral("Shipment carrier code:"), QStringLiteral("CODESTR"), QStringLiteral("@s10"));
        addField(QStringLiteral("Carrier name:"), QStringLiteral("DESC1"), QStringLiteral("@s30"));
        addField(QStringLiteral("Contact person:"), QStringLiteral("DESC3"), QStringLiteral("@s40"));
        addField(QStringLiteral("Telephone:"), QStringLiteral("STR1"), QStringLiteral("@s20"));
        addField(QStringLiteral("Agreement Number:"), QStringLiteral("STR2"), QStringLiteral("@s20"));
        auto *address = new QFormLayout;
        m_address = new QPlainTextEdit(window());
        m_address->setObjectName(QStringLiteral("MEMO1"));
        address->addRow(QStringLiteral("Address:"), m_address);
        layout()->insertLayout(1, address);
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
        const rt::Level level = LookupForm::Init();
        // The address was not added through addField(), so its text is copied from the record here
        // and its read-only state is set by hand for a view request.
        m_address->setPlainText(file().record().text(QStringLiteral("MEMO1")));
        m_address->setReadOnly(request() == ui::ViewRecord);
        return level;
    }

    // The type is fixed to ME2, as this form is opened without one.
    void PrimeFields() override
    {
        file().record().setText(QStringLiteral("TYPE1"), QStringLiteral("ME2"));
        file().record().setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
    }

    // Copies the address into the record before the base class completes the form; in the reverse
    // order the edited text would miss the save. Of 1200 characters typed, the first 1000 are kept
    // and the rest dropped without a message.
    rt::Level TakeCompleted() override
    {
        // The address is a memo of 1000 characters.
        file().record().setText(QStringLiteral("MEMO1"), m_address->toPlainText().left(1000));
        return LookupForm::TakeCompleted();
    }

private:
    // Created in Init() with the form's window as parent, which deletes it; it is null until then,
    // so TakeCompleted() relies on Init() having run.
    QPlainTextEdit *m_address = nullptr;
};

} // namespace

void Valid_KmControlCode(ui::WindowContext &context, const QString &current, const QString &type)
{
    (void)current;
    // The window is held until run() has returned, and its rows with it.
    auto window
        = kmsys::tableLookup(context, kmsys::controlCodeMember(type), kmdata::Relate_KM_CTRL(kmsys::records(context)));
    window->run();
}

// Returns the window ready but not yet run, so the caller decides when to run it and owns it until
// then.
std::unique_ptr<ui::WindowManager> makeValid_KmControlDesc(
    ui::WindowContext &context, const QString &caption, const QString &type)
{
    return kmsys::tableLookup(
        context, kmsys::controlDescMember(caption, type), kmdata::Relate_KM_CTRL(kmsys::records(context)));
}

void Valid_KmControlDesc(ui::WindowContext &context, const QString &caption, const QString &type)
{
    // The temporary that owns the window lives to the end of the full expression, and so through
    // the whole of run().
    makeValid_KmControlDesc(context, caption, type)->run();
}

std::unique_ptr<ui::WindowManager> makeValid_Carrier(
    ui::WindowContext &context, const QString &current, const QString &type)
{
    (void)current;
    // Carriers are listed through A_KM_CTRL, and UpdateCarrier() opens the same relation. The two
    // must change together, or the form would no longer work on the table that the list is
    // positioned in.
    return kmsys::tableLookup(context, kmsys::carrierMember(type), kmdata::Relate_A_KM_CTRL(kmsys::records(context)));
}

void Valid_Carrier(ui::WindowContext &context, const QString &current, const QString &type)
{
    makeValid_Carrier(context, current, type)->run();
}

void UpdateControlCode(ui::WindowContext &context, const QString &type)
{
    // The rows are declared before the window, which takes them by reference, so they are
    // destroyed after it. The same order is needed in the other two Update functions.
    ui::TableRows rows(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    UpdateControlCodeWindow window(context, rows, type);
    window.run();
}

// Opened by the form hook of controlDescMember(). It uses the KM_CTRL relation like that list,
// which leaves A_KM_CTRL free for the checks in TakeCompleted().
void UpdateControlDesc(ui::WindowContext &context, const QString &type)
{
    ui::TableRows rows(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    UpdateControlDescWindow window(context, rows, type);
    window.run();
}

void UpdateCarrier(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_A_KM_CTRL(kmsys::records(context)));
    UpdateCarrierWindow window(context, rows);
    window.run();
}
