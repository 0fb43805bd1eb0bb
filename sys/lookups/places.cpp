/*
 * Describes the browse lists for countries, states and cities, runs the record forms of the first
 * two, and adds new states and cities by name without a window. A list is built as a LookupMember
 * and run through tableLookupOf over the relation of its table; the country and state members also
 * name the function that runs their record form. States and cities sit in one table and differ by
 * TYPE1, "LV1" or "LV2", so ranges, new records and name checks must carry that type. Record
 * buffers belong to the database context, so a lookup made here overwrites what that table's
 * buffer held before.
 */
#include "sys/lookups/places.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_sysdef.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/records.h"
#include "sys/lookups/tablelookup.h"

namespace kmsys
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The name of a country code, blank when no country has it.
QString countryName(abc::Context &db, const QString &code)
{
    abc::FileManager &file = kmdata::Access_HV_COUNTRY(db);
    // Opened on first need; a failed open leaves the country cell blank and the city row still
    // shows.
    if (!file.isOpen() && !GV_CHKOPEN.OPENFILE(file).ok())
        return QString();
    auto &rec = kmdata::HV_COUNTRY_RECORD(db);
    file.clearBuffer();
    // The key value is cut to three characters, the width the country list shows, so "HKGX" would
    // look up "HKG".
    rec.COUNTRY_CODE = code.left(3);
    if (!file.fetch("PK_COUNTRY_CODE").ok())
        return QString();
    return rec.COUNTRY_NAME.str();
}

// Adds a state or city record unless one of its type already has the name. The look-up and the add
// share one write transaction, so a second workstation waits and then finds the name.
void addNamed(abc::Context &db, std::int16_t filesOpen, const QString &type, const QString &name,
    const std::function<void(kmdata::SYSDEF_Record &)> &fill)
{
    abc::FileManager &file = kmdata::Access_SYSDEF(db);
    // A nonzero filesOpen does not settle the matter: the file is opened whenever it is found
    // closed, and the test below ends the call if that open failed.
    if (filesOpen == 0 || !file.isOpen())
        GV_CHKOPEN.openShown(file, QStringLiteral("S"));
    if (rt::clip(name).isEmpty() || !file.isOpen())
        return;
    auto &rec = kmdata::SYSDEF_RECORD(db);
    store::Transaction tx(db.session(), { file.fileName() });
    if (!tx.ok())
        return;
    file.clearBuffer();
    rec.TYPE1 = type;
    rec.DESC1 = name;
    const store::Error found = file.fetch("DK_TYPEDESC");
    // Going on needs a definite "not found". A match ends the call, and so does a read error,
    // since adding then could create a second record of the same name.
    if (found.code != store::RecordNotFound)
        return;
    // Codes are unique per type: a code another workstation drew in the same hundredth is drawn again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt starts from an empty buffer and draws a new OID and code, so nothing from
        // the name lookup or a refused insert is carried over.
        file.clearBuffer();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = type;
        rec.CODESTR = generatedCode();
        rec.DESC1 = name;
        // The caller's extra fields go in last, after the clear that would otherwise wipe them.
        fill(rec);
        const store::Error added = file.insert();
        // Only a duplicate key leads to another draw; every other outcome reaches the return at
        // the end of the loop body.
        if (added.code == store::DuplicateKey)
            continue;
        // The commit runs only if the insert succeeded, and one message covers a failure of
        // either.
        if (const store::Error e = added ? added : tx.commit())
            GV_CTERMS.showError(QStringLiteral("Unable to add ") + rt::clip(name) + QStringLiteral(" to its list."), e);
        return;
    }
}

} // namespace

LookupMember countryMember()
{
    LookupMember m;
    m.procedure = s("BrowseCountry");
    m.title = [](std::int32_t) { return s("Country Records"); };
    m.tabs = { s("By Name"), s("By Country Code") };
    // Sort order 1 is the code order (second tab), sort order 2 the names (first tab).
    m.orders = {
        ui::SortOrder::on(s("PK_COUNTRY_CODE")).locate(ui::LocatorKind::Incremental, s("COUNTRY_CODE")).typedOnList(),
        ui::SortOrder::on(s("DK_COUNTRY_NAME")).locate(ui::LocatorKind::Incremental, s("COUNTRY_NAME")).typedOnList()
    };
    m.columns
        = { { s("Country Name"), s("COUNTRY_NAME"), s("@s20") }, { s("Country Code"), s("COUNTRY_CODE"), s("@s3") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.selectAlways = true;
    m.form = [](ui::WindowContext &c) { UpdateCoountry(c); };
    return m;
}

LookupMember stateMember()
{
    LookupMember m;
    m.procedure = s("Valid_State");
    m.title = [](std::int32_t) { return s("State Records"); };
    m.tabs = { s("By State") };
    // TYPE1 leads this key, so fixing it to "LV1" leaves only states, in name order. Without the
    // range, cities and the table's other types would be listed too.
    m.orders = { ui::SortOrder::on(s("DK_TYPEDESC"))
                     .range({ s("LV1") })
                     .locate(ui::LocatorKind::Incremental, s("DESC1"))
                     .typedOnList() };
    m.columns = { { s("State / Province"), s("DESC1"), s("@s25") }, { s("Description"), s("DESC3"), s("@s40") },
        { s("Region"), s("STR1"), s("@s20") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.form = [](ui::WindowContext &c) { UpdateState1(c); };
    return m;
}

// The member keeps a reference to `db` in its country column and start-up step, so the context
// must outlive the window built from it. No form is set here, unlike the other two members.
LookupMember cityMember(abc::Context &db)
{
    LookupMember m;
    m.procedure = s("Valid_City");
    m.title = [](std::int32_t) { return s("City Records"); };
    m.tabs = { s("By City") };
    m.orders = { ui::SortOrder::on(s("DK_TYPEDESC"))
                     .range({ s("LV2") })
                     .locate(ui::LocatorKind::Incremental, s("DESC1"), s("@s40")) };
    // A city stores only its country's code, in SYSTEM18. The Country column therefore names no
    // field and works its text out per row through countryName.
    m.columns = { { s("City"), s("DESC1"), s("@s30") }, { s("Post Code"), s("SYSTEM14"), s("@s10") },
        { s("State"), s("STR1"), s("@s20") }, { s("County"), s("STR2"), s("@s20") },
        { s("Country"), QString(), s("@s40"),
            [&db](const ui::RowView &row) { return countryName(db, row.text(QStringLiteral("SYSTEM18"))); } },
        { s("Phone Area Code"), s("SYSTEM15"), s("@s10") } };
    m.cancel = false;
    // Opens the country table up front, so countryName normally finds it open when rows are drawn.
    m.startUp = [&db](ui::WindowContext &) { GV_CHKOPEN.openShown(kmdata::Access_HV_COUNTRY(db)); };
    return m;
}

} // namespace kmsys

namespace
{

using kmsys::LookupForm;

class UpdateCountryWindow : public LookupForm
{
public:
    UpdateCountryWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateCoountry"), rows)
    {
    }

    // The fields are added first, so they are in place when the base Init runs.
    rt::Level Init() override
    {
        addField(QStringLiteral("Country code:"), QStringLiteral("COUNTRY_CODE"), QStringLiteral("@s3"));
        addField(QStringLiteral("Country Name:"), QStringLiteral("COUNTRY_NAME"), QStringLiteral("@s20"));
        return LookupForm::Init();
    }

    QString titleText() const override { return QStringLiteral(" Country Record"); }
};

class UpdateStateWindow : public LookupForm
{
public:
    UpdateStateWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateState1"), rows)
    {
    }

    rt::Level Init() override
    {
        addField(QStringLiteral("State/Province:"), QStringLiteral("DESC1"), QStringLiteral("@s40"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC3"), QStringLiteral("@s40"));
        addField(QStringLiteral("Region:"), QStringLiteral("STR1"), QStringLiteral("@s20"));
        return LookupForm::Init();
    }

    // Fills what the form does not show. Without TYPE1 "LV1" a new record would fall outside the
    // state list's range and not appear in it.
    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
        rec.setText(QStringLiteral("TYPE1"), QStringLiteral("LV1"));
        rec.setText(QStringLiteral("CODESTR"), kmsys::generatedCode());
    }

    QString titleText() const override { return QStringLiteral(" State Record"); }
};

} // namespace

// Returns the window without running it, so a caller can hold it first; BrowseCountry runs it at
// once.
std::unique_ptr<ui::WindowManager> makeBrowseCountry(ui::WindowContext &context)
{
    return kmsys::tableLookupOf(context, kmsys::countryMember(), kmdata::Relate_HV_COUNTRY(kmsys::records(context)));
}

void BrowseCountry(ui::WindowContext &context)
{
    makeBrowseCountry(context)->run();
}

void UpdateCoountry(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_HV_COUNTRY(kmsys::records(context)));
    UpdateCountryWindow window(context, rows);
    window.run();
}

void Valid_State(ui::WindowContext &context)
{
    kmsys::tableLookupOf(context, kmsys::stateMember(), kmdata::Relate_A_SYSDEF(kmsys::records(context)))->run();
}

void UpdateState1(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    GV_CHKOPEN.openShown(kmdata::Access_SYSDEF(db));
    ui::TableRows rows(kmdata::Relate_A_SYSDEF(db));
    UpdateStateWindow window(context, rows);
    window.run();
}

// The member and the relation take the same `db`, so country names are read through the context
// that supplies the city rows.
void Valid_City(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    kmsys::tableLookupOf(context, kmsys::cityMember(db), kmdata::Relate_SYSDEF(db))->run();
}

// The empty fill leaves a new state with just its OID, type, code and name; description and region
// stay blank.
void CREATESTATE(abc::Context &db, std::int16_t filesOpen, const QString &stateName)
{
    kmsys::addNamed(db, filesOpen, QStringLiteral("LV1"), stateName, [](kmdata::SYSDEF_Record &) {});
}

// The captures are by reference, which holds because addNamed calls the fill before it returns.
// State, postcode and country are stored but not compared: with "Springfield" listed under one
// state, a call for "Springfield" in another adds nothing.
void CREATECITY(abc::Context &db, std::int16_t filesOpen, const QString &countryCode, const QString &postcode,
    const QString &state, const QString &city)
{
    kmsys::addNamed(db, filesOpen, QStringLiteral("LV2"), city, [&](kmdata::SYSDEF_Record &rec) {
        rec.STR1 = state;
        rec.SYSTEM14 = postcode;
        rec.SYSTEM18 = countryCode;
    });
}
