/*
 * Maintains the code lists in KM_CTRL, where TYPE1 tells one list from another. Static tables give
 * the texts of the known types, and other types get generic texts built from the type itself. A
 * browse function starts a thread whose factory describes the list in a LookupMember; tableWindow
 * turns that into a window, and the member's form callback opens the record form. For company and
 * contact categories and groups, a changed code is also written to the records that carry it, in
 * the transaction that saves the code row.
 */
#include "crm/codes/codetablewindows.h"

#include "objects/contacts/codetable.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/lookup.h"

#include <QWidget>

namespace kmcrm
{

namespace
{

struct CodeType {
    const char *type;
    const char *title;
    const char *formText;
    const char *prompt;
};

const CodeType kCodeTypes[] = {
    { "MC1", "Company Category Codes", " Company Category Code", "Category Code:" },
    { "MC2", "Company Group Codes", " Company Group Code", "Group Code:" },
    { "MD1", "Contact Category Codes", " Contact Category Code", "Category Code:" },
    { "MD2", "Contact Type Codes", " Contact Type Code", "Type Code:" },
    { "MD3", "Activity Type Codes", " Activity Type Code", "Type Code:" },
    { "MD4", "Broadcast Email Response Type Codes", " Broadcast Email Response Type Code", "Type Code:" },
    { "MD8", "Projects", " Project Record", "Project Code:" },
    { "MD9", "Activity Priority", " Activity Priority Record", "Priority value:" },
};

// Trailing blanks in the type don't matter but letter case does: "MC1 " finds the first entry,
// "mc1" finds none. The pointer leads into the static table and stays valid; nullptr sends the
// callers to their generic text.
const CodeType *codeType(const QString &type)
{
    const QString t = rt::clip(type);
    for (const CodeType &c : kCodeTypes)
        if (t == QLatin1String(c.type))
            return &c;
    return nullptr;
}

// `width` is the length of the description entry in the record form, where it becomes part of the
// picture: 20 gives "@s20".
struct DescType {
    const char *type;
    const char *title;
    const char *tab;
    const char *header;
    const char *formText;
    const char *prompt;
    int width;
};

const DescType kDescTypes[] = {
    { "MC3", "Knowledgebase Sections", "By Section", "Section", " Knowledgebase Section Record", "Section:", 30 },
    { "MC4", "Knowledgebase Keywords", "By Keyword", "Keyword", " Knowledgebase Keyword Record", "Keyword:", 30 },
    { "MC5", "Document Groups", "By Group", "Document Group", " Document Group Record", "Document Group:", 30 },
    { "MD5", "Contact Lead Sources", "By Lead Source", "Lead Source", " Contact Lead Source Record",
        "Lead Source:", 20 },
    { "MD6", "Favorite Web Sites Category", "By Category", "Category", " Favorite Web Site Category Record",
        "Category:", 30 },
    { "MD7", "Favorite Web Sites Group", "By Group", "Group", " Favorite Web Site Group Record", "Group:", 30 },
};

// The type a description form works on: the first three characters of its argument.
QString descType(const QString &type)
{
    // The cut comes before the clip, so the result can be shorter than three characters: "N05ABC"
    // gives "N05", but "N5 ABC" gives "N5".
    return rt::clip(type.left(3));
}

// Where a carried code lives: the table and its field.
struct Carrier {
    // A null `field` marks a type whose code no other table carries.
    bool company = false;
    const char *field = nullptr;
    const char *text = nullptr;
};

// The one place that says which types carry their code elsewhere. An entry needs both a field and
// a text: carryCode tests the field, while the record form tests the text before it starts a
// carry.
Carrier carrierOf(const QString &type)
{
    const QString t = rt::clip(type);
    if (t == u"MC1")
        return { true, "CATEGORY", "updating category " };
    if (t == u"MC2")
        return { true, "GRP", "updating gorup " };
    if (t == u"MD1")
        return { false, "CATEGORY", "updating category " };
    if (t == u"MD2")
        return { false, "GRP", "updating type " };
    return {};
}

// Call this for a carrier that has a field. The empty carrier has `company` false and would select
// the contact file.
abc::FileManager &carrierFile(abc::Context &db, const Carrier &c)
{
    return c.company ? kmdata::Access_KM_COMPANY(db) : kmdata::Access_KM_CONTACT(db);
}

using kmsys::LookupForm;

class UpdateControlCodeWindow : public LookupForm
{
public:
    UpdateControlCodeWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &type)
        : LookupForm(context, QStringLiteral("UpdateControlCode"), rows)
        , m_type(rt::clip(type))
    {
    }

    rt::Level Init() override
    {
        const bool priority = m_type == u"MD9";
        // Taken from the record before the user can edit it, and cut and clipped in the same way
        // as the new code in TakeCompleted. "A1" and "A1" with trailing blanks therefore count as
        // the same code and start no carry.
        m_oldCode = rt::clip(file().record().text(QStringLiteral("CODESTR")).left(10));
        // MD9 takes a one-digit number in a narrow entry and has a display code besides; the other
        // types take a text of up to ten characters, the length that the comparison and the carry
        // use.
        QWidget *code = addField(codeTablePrompt(m_type), QStringLiteral("CODESTR"),
            priority ? QStringLiteral("@n1") : QStringLiteral("@s10"));
        if (priority)
            code->setMaximumWidth(code->fontMetrics().averageCharWidth() * 6 + 12);
        addField(QStringLiteral("Description:"), QStringLiteral("DESC1"), QStringLiteral("@s30"));
        if (priority)
            addField(QStringLiteral("Display Code:"), QStringLiteral("DESC3"), QStringLiteral("@s5"));
        return LookupForm::Init();
    }

    void PrimeFields() override
    {
        // The form has no entry for the type or the OID, so a new row gets them here. Without
        // TYPE1 it would not belong to the list it was added from.
        file().record().setText(QStringLiteral("TYPE1"), m_type);
        file().record().setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
    }

    QString titleText() const override { return codeTableFormText(m_type); }

    // A changed category or group code and the records that hold it change together or not at all.
    rt::Level TakeCompleted() override
    {
        if (request() != ui::ViewRecord && !named({ QStringLiteral("CODESTR") }))
            return rt::Level::Notify;
        const QString newCode = rt::clip(fieldText(QStringLiteral("CODESTR")).left(10));
        // Requests other than a change, types that carry nothing and an unchanged code need no
        // second table, so the base class handles them without the transaction below.
        if (request() != ui::ChangeRecord || carryOverText(m_type).isEmpty() || newCode == m_oldCode)
            return LookupForm::TakeCompleted();
        abc::Context &db = kmsys::records(context());
        const Carrier c = carrierOf(m_type);
        abc::FileManager &holders = carrierFile(db, c);
        store::Error e = GV_CHKOPEN.OPENFILE(holders);
        if (e.ok()) {
            // The unit names both files because it covers two writes: the carry into the holders,
            // then the code row saved by the base class. Changing MC1 from "A1" to "B2" first
            // turns CATEGORY "A1" into "B2" in KM_COMPANY, then saves the KM_CTRL row, then
            // commits.
            store::Transaction unit(db.session(), { kmdata::Access_KM_CTRL(db).fileName(), holders.fileName() });
            e = unit.error();
            if (e.ok()) {
                showFrameStatus(carryOverText(m_type));
                e = carryCode(db, m_type, m_oldCode, newCode);
                // Cleared before the result is tested, so a failed carry doesn't leave the
                // progress text in the frame.
                showFrameStatus(QString());
            }
            if (e.ok()) {
                const rt::Level level = LookupForm::TakeCompleted();
                if (level != rt::Level::Benign)
                    return level; // the row was refused (a code the type has): nothing is kept
                e = unit.commit();
                if (e.ok())
                    return level;
            }
        }
        // Reached when opening, starting the unit, carrying or committing has failed; `e` holds
        // the first failure. The unit's block has ended by now, so no transaction stays open while
        // the box waits for the user.
        rt::message(QStringLiteral("Unable to change the code %1 to %2 in %3.|%4")
                        .arg(m_oldCode, newCode, QString::fromLatin1(holders.info().label()), e.text()),
            rt::kInformationWindow, rt::Icon::Exclamation);
        return rt::Level::Notify;
    }

private:
    QString m_type;
    QString m_oldCode;
};

class UpdateControlDescWindow : public LookupForm
{
public:
    UpdateControlDescWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &type)
        : LookupForm(context, QStringLiteral("UpdateControlDesc"), rows)
        , m_type(descType(type))
        , m_text(descTableText(m_type))
    {
    }

    rt::Level Init() override
    {
        addField(m_text.prompt, QStringLiteral("DESC1"), QStringLiteral("@s%1").arg(m_text.width));
        return LookupForm::Init();
    }

    void PrimeFields() override
    {
        // The form shows the description alone, so type, OID and a generated code have to be set
        // before it opens.
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("TYPE1"), m_type);
        rec.setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
        rec.setText(QStringLiteral("CODESTR"), kmsys::generatedCode());
    }

    rt::Level TakeCompleted() override
    {
        if (request() != ui::ViewRecord && !named({ QStringLiteral("DESC1") }))
            return rt::Level::Notify;
        // For a new row the primed code goes through freeGeneratedCode just before saving, since
        // time may have passed while the form was open. A changed row keeps its code.
        if (request() == ui::InsertRecord) {
            ui::RecordAccess &rec = file().record();
            rec.setText(QStringLiteral("CODESTR"),
                kmsys::freeGeneratedCode(context(), m_type, rec.text(QStringLiteral("CODESTR"))));
        }
        return LookupForm::TakeCompleted();
    }

    QString titleText() const override { return m_text.formText; }

private:
    // Has to stay declared before m_text: members are initialized in this order, and m_text is
    // looked up from m_type.
    QString m_type;
    DescTableText m_text;
};

// The type's default codes, through an object of their own so that the window's buffer stays.
void createDefaults(const QString &type)
{
    abc::Context own(kmdata::registry());
    CCTRLOBJ codes(own);
    codes.INIT(GV_CSYSTEM);
    codes.CREATEDEFAULTS(type);
}

// Builds the list window for either kind of table. The row source goes in as two references and as
// the shared pointer that owns it, because the local pointer ends with this function while the
// window lives on. If the table didn't open, the window is still returned, but marked with
// refuse().
std::unique_ptr<ui::WindowManager> tableWindow(ui::WindowContext &context, kmsys::LookupMember member)
{
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    ui::TableRows &r = *rows;
    auto window = std::make_unique<kmsys::LookupWindow>(context, std::move(member), r, r, rows);
    if (!r.openResult().ok())
        window->refuse();
    window->setRemembersPlacement(true);
    return window;
}

} // namespace

QString codeTableTitle(const QString &type)
{
    const CodeType *c = codeType(type);
    return c ? QString::fromLatin1(c->title) : QStringLiteral("Control Codes ") + type;
}

QString codeTableFormText(const QString &type)
{
    const CodeType *c = codeType(type);
    return c ? QString::fromLatin1(c->formText) : QStringLiteral(" Control Code - ") + type;
}

QString codeTablePrompt(const QString &type)
{
    const CodeType *c = codeType(type);
    return c ? QString::fromLatin1(c->prompt) : QStringLiteral("Code:");
}

// Types not named here, MC1 among them, get three zeros.
TableRights codeTableRights(const QString &type)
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

DescTableText descTableText(const QString &type)
{
    const QString t = descType(type);
    for (const DescType &d : kDescTypes)
        if (t == QLatin1String(d.type))
            return { QString::fromLatin1(d.title), QString::fromLatin1(d.tab), QString::fromLatin1(d.header),
                QString::fromLatin1(d.formText), QString::fromLatin1(d.prompt), d.width };
    const QString description = QStringLiteral("Description:");
    // User-field lookups have no table entry; their text is derived from the type. "N05" gives "
    // Contact User field [05] Lookup Record" and "O12" the same for a company with [12], with 40
    // characters for the description.
    if (t.size() == 3 && (t.startsWith(u'N') || t.startsWith(u'O'))) {
        const QString who = t.startsWith(u'N') ? QStringLiteral(" Contact") : QStringLiteral(" Company");
        return { QStringLiteral("Control Codes ") + type, QStringLiteral("By Description"),
            QStringLiteral("Description"),
            who + QStringLiteral(" User field [") + t.mid(1, 2) + QStringLiteral("] Lookup Record"), description, 40 };
    }
    return { QStringLiteral("Control Codes ") + type, QStringLiteral("By Description"), QStringLiteral("Description"),
        QStringLiteral(" Control Codes ") + type, description, 30 };
}

// As with the coded tables, a type without numbers of its own, such as MC5, MD5 or a user field,
// gets zeros.
TableRights descTableRights(const QString &type)
{
    const QString t = descType(type);
    if (t == u"MC3")
        return { 1411, 1412, 1413 };
    if (t == u"MC4")
        return { 1421, 1422, 1423 };
    if (t == u"MD6")
        return { 2411, 2412, 2413 };
    if (t == u"MD7")
        return { 2421, 2422, 2423 };
    return {};
}

QString carryOverText(const QString &type)
{
    const Carrier c = carrierOf(type);
    return c.text ? QString::fromLatin1(c.text) : QString();
}

store::Error carryCode(abc::Context &db, const QString &type, const QString &oldCode, const QString &newCode)
{
    const Carrier c = carrierOf(type);
    const QString from = rt::clip(oldCode.left(10));
    const QString to = rt::clip(newCode.left(10));
    // The field is tested before carrierFile is asked, as an empty carrier would name the contact
    // file. Equal codes after cutting to ten characters end here too: there is nothing to replace.
    if (!c.field || from == to)
        return {};
    abc::FileManager &holders = carrierFile(db, c);
    // Opened here although the record form has done so already, so the function doesn't depend on
    // what its caller opened.
    if (store::Error e = GV_CHKOPEN.OPENFILE(holders); !e.ok())
        return e;
    return holders.table()->replaceText(holders.info().fieldIndex(c.field), 10, from, to);
}

std::unique_ptr<ui::WindowManager> makeBrowseControlCode(ui::WindowContext &context, const QString &type)
{
    const QString t = rt::clip(type);
    kmsys::LookupMember m = kmsys::controlCodeMember(t);
    m.procedure = QStringLiteral("BrowseControlCode");
    // The callbacks of the member run after this function has returned, so they capture the type
    // by value.
    m.title = [type](std::int32_t) { return codeTableTitle(type); };
    const TableRights rights = codeTableRights(t);
    m.insertRight = rights.insert;
    m.changeRight = rights.change;
    m.deleteRight = rights.del;
    m.form = [t](ui::WindowContext &c) { kmcrm::UpdateControlCode(c, t); };
    m.startUp = [t](ui::WindowContext &) { createDefaults(t); };
    return tableWindow(context, std::move(m));
}

std::unique_ptr<ui::WindowManager> makeBrowseControlDesc(ui::WindowContext &context, const QString &type)
{
    const QString t = descType(type);
    const DescTableText text = descTableText(t);
    kmsys::LookupMember m = kmsys::controlDescMember(QString(), t);
    m.procedure = QStringLiteral("BrowseControlDesc");
    m.title = [text](std::int32_t) { return text.title; };
    m.tabs = { text.tab };
    // One column, wide enough for the longest description a form accepts, the 40 characters of the
    // user-field lookups.
    m.columns = { { text.header, QStringLiteral("DESC1"), QStringLiteral("@s40") } };
    const TableRights rights = descTableRights(t);
    m.insertRight = rights.insert;
    m.changeRight = rights.change;
    m.deleteRight = rights.del;
    m.form = [t](ui::WindowContext &c) { kmcrm::UpdateControlDesc(c, t); };
    m.startUp = [t](ui::WindowContext &) { createDefaults(t); };
    return tableWindow(context, std::move(m));
}

int BrowseControlCode(const QString &type)
{
    // The type is copied into the callable, because the caller's string may be gone by the time
    // the thread builds its window.
    return ui::WindowManager::startThread([type](ui::WindowContext &c) { return makeBrowseControlCode(c, type); });
}

int BrowseControlDesc(const QString &type)
{
    return ui::WindowManager::startThread([type](ui::WindowContext &c) { return makeBrowseControlDesc(c, type); });
}

void UpdateControlCode(ui::WindowContext &context, const QString &type)
{
    // Declared before the window, which refers to it: locals are destroyed in reverse order, so
    // the rows outlast the form.
    ui::TableRows rows(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    UpdateControlCodeWindow window(context, rows, type);
    window.run();
}

void UpdateControlDesc(ui::WindowContext &context, const QString &type)
{
    ui::TableRows rows(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    UpdateControlDescWindow window(context, rows, type);
    window.run();
}

} // namespace kmcrm
