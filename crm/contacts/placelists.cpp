/*
 * Builds the browse windows for states, cities, contact prefixes and job titles, and the form that
 * edits one city. Each browse is a description of key order, columns, buttons and form, handed to
 * kmsys::tableLookupOf with the file it reads: A_SYSDEF for states, SYSDEF for the rest. Rows pass
 * between windows through the record buffers of the context's database, so the city form edits
 * whatever row SYSDEF holds, and its state picker works on A_SYSDEF to leave that row alone.
 */
#include "crm/contacts/placelists.h"

#include "crm/contacts/titlelists.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/a_sysdef.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/record.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/places.h"
#include "sys/lookups/tablelookup.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>

using namespace kmdata;

namespace
{

// The country's name, blank for a code the country table does not have.
QString countryName(abc::Context &db, const QString &code)
{
    // Clipping comes before the empty test, so a code of nothing but blanks ends here without a
    // fetch.
    const QString key = rt::clip(code).left(3);
    abc::FileManager &countries = Access_HV_COUNTRY(db);
    if (key.isEmpty() || GV_CHKOPEN.OPENFILE(countries))
        return QString();
    // The fetch takes its key from the record buffer, so the buffer is cleared of the previous
    // country before the code is set.
    countries.clearBuffer();
    HV_COUNTRY_RECORD(db).COUNTRY_CODE = key;
    return countries.fetch("PK_COUNTRY_CODE").ok() ? rt::clip(HV_COUNTRY_RECORD(db).COUNTRY_NAME.str()) : QString();
}

// A list of names only: one column, typed into the list.
kmsys::LookupMember nameMember(const QString &procedure, const QString &title, const QString &tab, const QString &type,
    const QString &heading, const QString &picture, std::function<void(ui::WindowContext &)> form)
{
    kmsys::LookupMember m;
    m.procedure = procedure;
    // The title is fixed, so the number the list passes in is ignored.
    m.title = [title](std::int32_t) { return title; };
    m.tabs = { tab };
    // The range holds the list to one type of SYSDEF row, LV3 for prefixes or LV4 for job titles,
    // and typing on the list searches DESC1 within it.
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_TYPEDESC"))
                     .range({ type })
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1"))
                     .typedOnList() };
    m.columns = { { heading, QStringLiteral("DESC1"), picture } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.form = std::move(form);
    return m;
}

kmsys::LookupMember cityList(abc::Context &db)
{
    // Starting from the city picker's own member keeps the settings of the two lists alike; only
    // what is set below differs.
    kmsys::LookupMember m = kmsys::cityMember(db);
    m.procedure = QStringLiteral("BrowseCity");
    // The picker's columns already end with the phone area code.
    m.columns.push_back({ QStringLiteral("Time Zone"), QStringLiteral("SYSTEM16"), QStringLiteral("@s10") });
    m.insert = m.change = m.del = true;
    m.form = [](ui::WindowContext &c) { UpdateCity(c); };
    return m;
}

// Edits one city row. The country appears twice, as the choice on SYSTEM18 and as a label with its
// name, and the label follows only because Init and TakeAccepted call showCountry.
class UpdateCityWindow : public kmsys::LookupForm
{
public:
    UpdateCityWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateCity"), rows)
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        setTitles(QStringLiteral("Adding s City Record"), QStringLiteral("Changing a City Record"));
        addField(QStringLiteral("City:"), QStringLiteral("DESC1"), QStringLiteral("@s30"));
        addField(QStringLiteral("Post code:"), QStringLiteral("SYSTEM14"), QStringLiteral("@s10"));
        addField(QStringLiteral("State:"), QStringLiteral("STR1"), QStringLiteral("@s20"));
        addFieldButton(
            QStringLiteral("STR1"), QStringLiteral("StateButton"), QStringLiteral("..."), [this] { pickState(); });
        addField(QStringLiteral("County:"), QStringLiteral("STR2"), QStringLiteral("@s20"));
        // The two lists run in parallel: entry n of texts is what the user reads, entry n of codes
        // is the value behind it. When the country file does not open, both stay empty and the
        // form goes on with an empty choice.
        QStringList texts;
        QStringList codes;
        abc::FileManager &countries = Access_HV_COUNTRY(m_db);
        if (!GV_CHKOPEN.OPENFILE(countries)) {
            const HV_COUNTRY_Record &c = HV_COUNTRY_RECORD(m_db);
            countries.set(countries.info().keyIndex("DK_COUNTRY_NAME"));
            while (countries.next().ok()) {
                texts.append(rt::clip(c.COUNTRY_NAME.str()) + QStringLiteral("  ") + rt::clip(c.COUNTRY_CODE.str()));
                codes.append(rt::clip(c.COUNTRY_CODE.str()));
            }
        }
        addChoice(QStringLiteral("Country:"), QStringLiteral("SYSTEM18"), texts, codes);
        m_countryName = new QLabel(window());
        m_countryName->setObjectName(QStringLiteral("CountryName"));
        layout()->addWidget(m_countryName);
        addField(QStringLiteral("Phone Area code:"), QStringLiteral("SYSTEM15"), QStringLiteral("@s10"));
        addField(QStringLiteral("Time zone:"), QStringLiteral("SYSTEM16"), QStringLiteral("@s10"));
        // The label is filled only after the base Init has returned Benign, since it reads the
        // country code from the SYSDEF buffer.
        const rt::Level level = LookupForm::Init();
        if (level == rt::Level::Benign)
            showCountry();
        return level;
    }

    rt::Level TakeAccepted(const QString &name) override
    {
        if (name == QLatin1String("SYSTEM18")) {
            // The choice must reach the buffer first; showCountry reads the code from there and
            // could otherwise show the name of the previous country.
            updateBuffer();
            showCountry();
        }
        return LookupForm::TakeAccepted(name);
    }

    void PrimeFields() override
    {
        SYSDEF_Record &rec = SYSDEF_RECORD(m_db);
        rec.OID = GV_CSYSTEM.GETOID(2).str();
        // LV2 marks the row as a city; with another type the new row would not belong to the city
        // list.
        rec.TYPE1 = "LV2";
        rec.CODESTR = kmsys::generatedCode();
        rec.SYSTEM18 = GV_CSYSTEM.FM.DEF_COUNTRY.str();
    }

private:
    // The state picker leaves its row in A_SYSDEF, so the city stays in the SYSDEF buffer.
    void pickState()
    {
        // Text typed but not yet stored goes into the buffer before the picker opens, because
        // updateEntries below draws the entries from the buffer again and would lose it.
        updateBuffer();
        if (!context().selectWith([this] { VALID_STATE(context()); }))
            return;
        SYSDEF_RECORD(m_db).STR1 = A_SYSDEF_RECORD(m_db).DESC1.str().left(20);
        updateEntries();
    }

    void showCountry() { m_countryName->setText(countryName(m_db, SYSDEF_RECORD(m_db).SYSTEM18.str())); }

    abc::Context &m_db;
    QLabel *m_countryName = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseState(ui::WindowContext &context)
{
    // Unlike the city list, this one keeps the buttons and form that stateMember gives it; only
    // the procedure name changes.
    kmsys::LookupMember m = kmsys::stateMember();
    m.procedure = QStringLiteral("BrowseState");
    return kmsys::tableLookupOf(context, std::move(m), Relate_A_SYSDEF(kmsys::records(context)));
}

std::unique_ptr<ui::WindowManager> makeBrowseCity(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    return kmsys::tableLookupOf(context, cityList(db), Relate_SYSDEF(db));
}

std::unique_ptr<ui::WindowManager> makeBrowsePrefix(ui::WindowContext &context)
{
    return kmsys::tableLookupOf(context,
        nameMember(QStringLiteral("BrowsePrefix"), QStringLiteral("Contact Prefix"), QStringLiteral("By Prefix"),
            QStringLiteral("LV3"), QStringLiteral("Prefix"), QStringLiteral("@s15"),
            [](ui::WindowContext &c) { UpdatePreFix(c); }),
        Relate_SYSDEF(kmsys::records(context)));
}

std::unique_ptr<ui::WindowManager> makeBrowseJobTitle(ui::WindowContext &context)
{
    return kmsys::tableLookupOf(context,
        nameMember(QStringLiteral("BrowseJobTitle"), QStringLiteral("Job Title"), QStringLiteral("By Job Title"),
            QStringLiteral("LV4"), QStringLiteral("Job Title"), QStringLiteral("@s20"),
            [](ui::WindowContext &c) { UpdateJobTitle(c); }),
        Relate_SYSDEF(kmsys::records(context)));
}

void BrowseCity(ui::WindowContext &context)
{
    makeBrowseCity(context)->run();
}

void UpdateCity(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    GV_CHKOPEN.openShown(Access_SYSDEF(db));
    // The window receives rows by reference, so rows is declared first and is destroyed after it.
    ui::TableRows rows(Relate_SYSDEF(db));
    UpdateCityWindow window(context, rows);
    window.run();
}
