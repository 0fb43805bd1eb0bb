/*
 * Numbers the contact and company fields a filter can use, and reads the value behind each number
 * from the current work row. INIT sets up the helper objects, and BUILDFIELDQ then fills FILFIELDQ
 * from the fixed tables and the user fields of the loaded field group. EVALUATEFILTER hands the
 * catalogue to the saved filter, while fieldType, fieldValue and standardValue answer for a single
 * number. The work rows belong to the context, so a row must be loaded there before its values are
 * read. fieldSource offers a profile column in place of the row only where both hold the same
 * value.
 */
#include "objects/filters/fieldcatalogue.h"

#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "objects/contacts/codetable.h"
#include "objects/contacts/userfields.h"
#include "objects/filters/savedfilter.h"
#include "platform/abc/context.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/picture.h"
#include "platform/rt/plainnumber.h"

#include <span>
#include <unordered_map>

using namespace kmdata;
using kmcrm::FilterValue;

namespace
{

// Limits the texts of GETFIELDVALUE and of the company's GETUSERFIELDVALUE; fieldValue, which
// filters use, returns values without this cut.
constexpr int kValueWidth = 40;
// GETFIELDVALUE formats times with this picture, so keep it equal to the "@T03" written in the
// time entries of the tables below.
const QString kTimePicture = QStringLiteral("@T03");

// One entry of a fixed catalogue table. A null display picture means the entry picture; "DT" the
// system's date picture.
struct Def {
    // Ties an entry to its heading, which carries the same group number.
    std::int16_t grp;
    // The key of the whole catalogue: fieldType, fieldValue and the RowField tables all go by it,
    // so changing a number here means changing it in every place that reads the value.
    std::int16_t no;
    // One of the filter type constants, or 0 to mark a heading, which addDefs turns into a tree
    // level 1 text entry.
    std::int16_t type;
    const char *entry;
    const char *display;
    const char *name;
};

constexpr std::int16_t T = kmcrm::kFilterText, N = kmcrm::kFilterNumber, D = kmcrm::kFilterDate,
                       TM = kmcrm::kFilterTime;

// Headings carry 0 as type here and are added as text headings.
constexpr Def kHeadingGeneral { 1, 1, 0, "@s10", nullptr, "General" };
// The heading numbers 1, 100, 200 and 300 have no value behind them: standardValue finds no match
// for them and ends in a blank.
constexpr Def kHeadingAddress { 2, 100, 0, "@s40", nullptr, "Business Address" };
constexpr Def kHeadingPhones { 3, 200, 0, "@s40", nullptr, "Phones/Fax" };
constexpr Def kHeadingEmail { 4, 300, 0, "@s10", nullptr, "Email/Web" };

// The table ends inside the address group, so kAddressJoins has to be added straight after it to
// keep group 2 together in the queue.
const Def kContactGeneral[] = {
    kHeadingGeneral,
    { 1, 2, T, "@s10", nullptr, "ID" },
    { 1, 3, T, "@s40", nullptr, "Name" },
    { 1, 4, T, "@s40", nullptr, "CompanyName" },
    { 1, 5, T, "@s15", nullptr, "Prefix" },
    { 1, 6, T, "@s20", nullptr, "JobTitle" },
    { 1, 7, T, "@s20", nullptr, "Informal" },
    { 1, 8, T, "@s20", nullptr, "Department" },
    { 1, 9, T, "@s30", nullptr, "ManagerName" },
    { 1, 10, T, "@s30", nullptr, "AssistantName" },
    { 1, 11, T, "@s15", nullptr, "AssignTo" },
    { 1, 12, T, "@s10", "@s30", "Type" },
    { 1, 13, T, "@s10", "@s30", "Category" },
    { 1, 14, T, "@s20", nullptr, "Source" },
    { 1, 15, T, "@s10", nullptr, "SalesArea" },
    { 1, 16, T, "@s30", nullptr, "LastName" },
    { 1, 17, T, "@s30", nullptr, "FirstName" },
    { 1, 18, T, "@s20", nullptr, "OfficeLocation" },
    kHeadingAddress,
    { 2, 101, T, "@s40", nullptr, "BusinessAddress1" },
    { 2, 102, T, "@s40", nullptr, "BusinessAddress2" },
    { 2, 103, T, "@s40", nullptr, "BusinessAddress3" },
    { 2, 104, T, "@s40", nullptr, "BusinessAddress4" },
    { 2, 105, T, "@s40", nullptr, "BusinessAddress5" },
    { 2, 106, T, "@s30", nullptr, "BusinessCity" },
    { 2, 107, T, "@s20", nullptr, "BusinessState" },
    { 2, 108, T, "@s10", nullptr, "BusinessPostCode" },
    { 2, 109, T, "@s3", "@s40", "BusinessCountry" },
};

// The address joins, phones and e-mail addresses both catalogues number alike.
const Def kAddressJoins[] = {
    { 2, 130, T, "@s41", nullptr, "CityPostCode" },
    { 2, 131, T, "@s75", nullptr, "CityPostCodeState" },
    { 2, 132, T, "@s75", nullptr, "CityStatePostCode" },
    { 2, 133, T, "@s40", nullptr, "PostCodeCity" },
    { 2, 134, T, "@s40", nullptr, "PostCodeState" },
    { 2, 135, T, "@s50", nullptr, "PostCodeCountry" },
    { 2, 136, T, "@s50", nullptr, "StatePostCode" },
    { 2, 137, T, "@s70", nullptr, "StateCountry" },
    { 2, 138, T, "@s80", nullptr, "StatePostCodeCountry" },
    { 2, 139, T, "@s60", nullptr, "CountryPostCode" },
};

// phoneValue works out the phone slot from the number, so 201 to 216 must stay in strict pairs of
// number and extension. The faxes at 221 and 222 are outside that arithmetic and are read through
// kCommRow.
const Def kPhones[] = {
    kHeadingPhones,
    { 3, 201, T, "@s20", nullptr, "Phone1" },
    { 3, 202, T, "@s10", nullptr, "Phone1Ext" },
    { 3, 203, T, "@s20", nullptr, "Phone2" },
    { 3, 204, T, "@s10", nullptr, "Phone2Ext" },
    { 3, 205, T, "@s20", nullptr, "Phone3" },
    { 3, 206, T, "@s10", nullptr, "Phone3Ext" },
    { 3, 207, T, "@s20", nullptr, "Phone4" },
    { 3, 208, T, "@s10", nullptr, "Phone4Ext" },
    { 3, 209, T, "@s20", nullptr, "Phone5" },
    { 3, 210, T, "@s10", nullptr, "Phone5Ext" },
    { 3, 211, T, "@s20", nullptr, "Phone6" },
    { 3, 212, T, "@s10", nullptr, "Phone6Ext" },
    { 3, 213, T, "@s20", nullptr, "Phone7" },
    { 3, 214, T, "@s10", nullptr, "Phone7Ext" },
    { 3, 215, T, "@s20", nullptr, "Phone8" },
    { 3, 216, T, "@s10", nullptr, "Phone8Ext" },
    { 3, 221, T, "@s20", nullptr, "Fax1" },
    { 3, 222, T, "@s20", nullptr, "Fax2" },
};

// Shared by both catalogues. The contact list carries on with 307 in the same group, from the
// start of kContactPersonal.
const Def kEmails[] = {
    kHeadingEmail,
    { 4, 301, T, "@s100", nullptr, "Email1" },
    { 4, 302, T, "@s100", nullptr, "Email2" },
    { 4, 303, T, "@s100", nullptr, "Email3" },
    { 4, 304, T, "@s100", nullptr, "Email4" },
    { 4, 305, T, "@s100", nullptr, "Email5" },
    { 4, 306, T, "@s100", nullptr, "BusinessWeb" },
};

// Has to follow kEmails, because its first entry still belongs to the Email/Web heading. The home
// joins 430 to 439 carry group 2, the business address group, although they stand among the
// personal entries of group 5.
const Def kContactPersonal[] = {
    { 4, 307, T, "@s100", nullptr, "PersonalWeb" },
    { 5, 400, 0, "@s10", nullptr, "Personal" },
    { 5, 401, T, "@s1", "@s10", "Gender" },
    { 5, 402, T, "@s1", "@s10", "MaritalStatus" },
    { 5, 403, D, "DT", nullptr, "Birthday" },
    { 5, 404, D, "DT", nullptr, "Anniversary" },
    { 5, 405, T, "@s40", nullptr, "SpouseName" },
    { 5, 410, T, "@s40", nullptr, "HomeAddress1" },
    { 5, 411, T, "@s40", nullptr, "HomeAddress2" },
    { 5, 412, T, "@s40", nullptr, "HomeAddress3" },
    { 5, 413, T, "@s30", nullptr, "HomeCity" },
    { 5, 414, T, "@s10", nullptr, "HomePostCode" },
    { 5, 415, T, "@s20", nullptr, "HomeState" },
    { 5, 416, T, "@s3", "@s40", "HomeCountry" },
    { 2, 430, T, "@s40", nullptr, "HomeCityPostCode" },
    { 2, 431, T, "@s70", nullptr, "HomeCityPostCodeState" },
    { 2, 432, T, "@s70", nullptr, "HomeCityStatePostCode" },
    { 2, 433, T, "@s50", nullptr, "HomePostCodeCity" },
    { 2, 434, T, "@s50", nullptr, "HomePostCodeState" },
    { 2, 435, T, "@s60", nullptr, "HomePostCodeCountry" },
    { 2, 436, T, "@s40", nullptr, "HomeStatePostCode" },
    { 2, 437, T, "@s70", nullptr, "HomeStateCountry" },
    { 2, 438, T, "@s80", nullptr, "HomeStatePostCodeCountry" },
    { 2, 439, T, "@s70", nullptr, "HomeCountryPostCode" },
    { 5, 451, T, "@s40", nullptr, "Children1" },
    { 5, 452, T, "@s40", nullptr, "Children2" },
    { 5, 453, T, "@s40", nullptr, "Children3" },
    { 5, 454, T, "@s40", nullptr, "Children4" },
    { 5, 455, T, "@s40", nullptr, "Children5" },
    { 5, 456, T, "@s40", nullptr, "Children6" },
    { 10, 600, 0, "@s40", nullptr, "System" },
    { 10, 601, D, "DT", nullptr, "DateEntered" },
    { 10, 602, D, "DT", nullptr, "DateUpdated" },
    { 10, 603, TM, "@T03", nullptr, "TimeEntered" },
    { 10, 604, TM, "@T03", nullptr, "TimeUpdated" },
    { 10, 605, T, "@s15", nullptr, "EnteredBy" },
    { 10, 606, T, "@s15", nullptr, "UpdatedBy" },
};

// The same number can mean different fields in the two catalogues: 104 is the city here but the
// fourth address line for a contact, and 4 is the category here but the company name there. A
// number is only meaningful together with its catalogue.
const Def kCompanyGeneral[] = {
    kHeadingGeneral,
    { 1, 2, T, "@s10", nullptr, "ID" },
    { 1, 3, T, "@s40", nullptr, "CompanyName" },
    { 1, 4, T, "@s10", "@s30", "Category" },
    { 1, 5, T, "@s10", "@s30", "Group" },
    { 1, 6, T, "@s15", nullptr, "SalesPerson" },
    { 1, 7, T, "@s10", nullptr, "SalesArea" },
    { 1, 8, N, "@n10", nullptr, "NoOfEmployees" },
    { 1, 9, N, "@n14", nullptr, "Revenue" },
    { 1, 10, T, "@s40", nullptr, "Products" },
    { 1, 11, T, "@s40", nullptr, "Markets" },
    kHeadingAddress,
    { 2, 101, T, "@s40", nullptr, "BusinessAddress1" },
    { 2, 102, T, "@s40", nullptr, "BusinessAddress2" },
    { 2, 103, T, "@s40", nullptr, "BusinessAddress3" },
    { 2, 104, T, "@s30", nullptr, "BusinessCity" },
    { 2, 105, T, "@s20", nullptr, "BusinessState" },
    { 2, 106, T, "@s10", nullptr, "BusinessPostCode" },
    { 2, 107, T, "@s3", "@s40", "BusinessCountry" },
};

// There is no time of entry here, so the numbers shift against the contact table: 603 is the time
// of update and 604 the user who updated, where a contact has them at 604 and 606.
const Def kCompanySystem[] = {
    { 10, 600, 0, "@s10", nullptr, "System" },
    { 10, 601, D, "DT", nullptr, "DateEntered" },
    { 10, 602, D, "DT", nullptr, "DateUpdated" },
    { 10, 603, TM, "@T03", nullptr, "TimeUpdated" },
    { 10, 604, T, "@s15", nullptr, "UpdatedBy" },
};

// A catalogue number whose value is the work row's field of that name, read as the field's kind
// (text, date, time or number). Stored: the profile record has the same field and WRITEROW copies
// it unchanged; the others come from satellites or the company.
struct RowField {
    std::int16_t no;
    // Used for two lookups: in the work table for the value and, when stored is set, in the
    // profile table for the matching column. The name must therefore be the same in both tables
    // for a stored field.
    const char *name;
    // Set this only where the row holds exactly what the profile holds, since fieldSource then
    // offers the profile column in place of the row value.
    bool stored;
};

constexpr bool S = true;

// Numbers 12, 13 and 402 are left out on purpose: standardValue asks this table first, so listing
// them would return the bare code and bypass the translation into a description. Their absence
// also makes fieldSource return nothing for them, which is needed because a filter sees the
// description while the column holds the code.
const RowField kContactRow[] = { { 2, "ID_NO", S }, { 3, "NAME1", S }, { 4, "COMPANY_NAME", false }, { 5, "TITLE", S },
    { 6, "JOB_TITLE", S }, { 7, "NICK_NAME", S }, { 8, "DEPT", S }, { 9, "MANAGER_NAME", S },
    { 10, "ASSISTANTS_NAME", S }, { 11, "ASSIGN_TO", S }, { 14, "SYSTEM10", S }, { 15, "SYSTEM3", S },
    { 16, "LAST_NAME", S }, { 17, "FIRST_NAME", S }, { 18, "OFFICELOCATION", S }, { 101, "ADDRESS1", false },
    { 102, "ADDRESS2", false }, { 103, "ADDRESS3", false }, { 104, "ADDRESS4", false }, { 105, "ADDRESS5", false },
    { 106, "CITY", false }, { 107, "STATE", false }, { 108, "ZIPCODE", false }, { 109, "COUNTRY_NAME", false },
    { 307, "HOME_WEB", false }, { 401, "GENDER", S }, { 403, "BIRTHDAY", S }, { 404, "ANNIVERSARY", S },
    { 405, "SPOUSE_NAME", S }, { 410, "HOMEADDRESS1", false }, { 411, "HOMEADDRESS2", false },
    { 412, "HOMEADDRESS3", false }, { 413, "HOMECITY", false }, { 414, "HOMEZIPCODE", false },
    { 415, "HOMESTATE", false }, { 416, "HOMECOUNTRY_NAME", false }, { 451, "CHILD1", S }, { 452, "CHILD2", S },
    { 453, "CHILD3", S }, { 454, "CHILD4", S }, { 455, "CHILD5", S }, { 456, "CHILD6", S }, { 601, "DATE_ENTERED", S },
    { 602, "DATE_UPDATED", S }, { 603, "TIME_ENTERED", S }, { 604, "TIME_UPDATED", S }, { 605, "ENTERED_BY", S },
    { 606, "UPDATE_BY", S } };

// Faxes, e-mail and web addresses, alike on both rows.
const RowField kCommRow[] = { { 221, "FAX1", false }, { 222, "FAX2", false }, { 301, "E_ADDRESS1", false },
    { 302, "E_ADDRESS2", false }, { 303, "E_ADDRESS3", false }, { 304, "E_ADDRESS4", false },
    { 305, "E_ADDRESS5", false }, { 306, "BIZ_WEB1", false } };

// Numbers 4 and 5 are missing because they are codes that standardValue translates itself; a row
// entry here would win over that translation.
const RowField kCompanyRow[] = { { 2, "ACC_CODE", S }, { 3, "COMPANY_NAME", S }, { 6, "SALES_PERSON", S },
    { 7, "AREA", S }, { 8, "EMPLOYEES", S }, { 9, "REVENUE", S }, { 10, "PRODUCTS", S }, { 11, "MARKETS", S },
    { 101, "ADDRESS1", false }, { 102, "ADDRESS2", false }, { 103, "ADDRESS3", false }, { 104, "CITY", false },
    { 105, "STATE", false }, { 106, "ZIPCODE", false }, { 107, "COUNTRY_NAME", false }, { 601, "DATE_ENTERED", S },
    { 602, "DATE_UPDATED", S }, { 603, "TIME_UPDATED", S }, { 604, "UPDATE_BY", S } };

// The fields of a work row by catalogue number, looked up once: a filter reads them for every row.
class RowFields
{
public:
    // Keeps a reference to the table description and pointers into its fields, so the description
    // must outlive this object.
    RowFields(const abc::TableInfo &row, std::initializer_list<std::span<const RowField>> tables)
        : m_row(row)
    {
        for (std::span<const RowField> fields : tables)
            for (const RowField &f : fields) {
                const int i = row.fieldIndex(f.name);
                // A misspelt name stops a debug build. In a release build the number is left out,
                // value returns nullopt for it, and standardValue ends in a blank instead of
                // reading a wrong column.
                Q_ASSERT(i >= 0);
                if (i >= 0)
                    m_fields.emplace(f.no, Entry { &row.fields[i], f.name, f.stored });
            }
    }

    // The value of the number's field on the row; nullopt for a number read otherwise.
    std::optional<FilterValue> value(int no, const void *record) const
    {
        const auto it = m_fields.find(no);
        if (it == m_fields.end())
            return std::nullopt;
        const abc::FieldDef &f = *it->second.def;
        const store::Value v = m_row.getColumn(record, f.firstColumn);
        // Text is settled first by the column kind. Dates and times are then told apart from plain
        // numbers by their type word, because their values are read as integers too.
        if (f.kind == store::ColumnType::Text)
            return FilterValue::text(store::asText(v));
        if (qstrcmp(f.type, "date") == 0)
            return FilterValue::date(std::int32_t(store::asInt(v)));
        if (qstrcmp(f.type, "time") == 0)
            return FilterValue::time(std::int32_t(store::asInt(v)));
        // Numbers come as scaled integers: a stored 12345 in a field with 2 places becomes 123.45,
        // and with 0 places it stays 12345.
        return FilterValue::number(rt::Decimal::fromScaled(store::asInt(v), f.places));
    }

    // The profile's field of the number's name, when the work row holds it unchanged.
    const char *storedName(int no) const
    {
        const auto it = m_fields.find(no);
        return it != m_fields.end() && it->second.stored ? it->second.name : nullptr;
    }

private:
    // Both pointers are borrowed: def points into the table description and name at a literal in
    // the RowField tables, so copying an entry copies no text.
    struct Entry {
        const abc::FieldDef *def;
        const char *name;
        bool stored;
    };
    const abc::TableInfo &m_row;
    std::unordered_map<int, Entry> m_fields;
};

// The static inside the function is built at the first call, not at program start, so it does not
// depend on the order in which static objects of other source files are set up. Later calls reuse
// the finished lookup.
const RowFields &contactRow()
{
    static const RowFields fields(WKMTMP1::info(), { kContactRow, kCommRow });
    return fields;
}

const RowFields &companyRow()
{
    static const RowFields fields(WKMTMP4::info(), { kCompanyRow, kCommRow });
    return fields;
}

// The entries of the tables in turn.
void addDefs(kmcrm::FieldCatalogue &c, std::initializer_list<std::span<const Def>> tables, const QString &dt)
{
    const auto pic = [&](const char *p) { return qstrcmp(p, "DT") == 0 ? dt : QString::fromLatin1(p); };
    for (std::span<const Def> defs : tables)
        for (const Def &d : defs) {
            const QString entry = pic(d.entry);
            const QString display = d.display ? pic(d.display) : entry;
            const bool heading = d.type == 0;
            // A heading such as { 3, 200, 0, "@s40" } becomes group 3, level 1, number 200 with
            // the text type, while { 3, 201, T, ... } becomes level 2 with its own type. A missing
            // display picture has already been replaced by the entry picture.
            c.ADDFIELD(d.grp, heading ? 1 : 2, d.no, heading ? std::int16_t(kmcrm::kFilterText) : d.type, entry,
                display, QString::fromLatin1(d.name));
        }
}

// Parts and separators in turn (part, separator, part ...), each part without its trailing blanks.
QString joined(std::initializer_list<QString> parts)
{
    QString out;
    bool part = true;
    for (const QString &p : parts) {
        out += part ? rt::clip(p) : p;
        part = !part;
    }
    return out;
}

FilterValue text(const QString &t)
{
    return FilterValue::text(t);
}

// The address joins 130-139 over a row's city, post code, state and country name; 430-439 over the
// home parts. Blank for another number.
FilterValue addressJoin(int n, const QString &city, const QString &zip, const QString &state, const QString &country)
{
    const QString two = QStringLiteral("  "), comma = QStringLiteral(", ");
    switch (n) {
    case 0:
        return text(joined({ city, two, zip }));
    case 1:
        return text(joined({ city, two, zip, two, state }));
    case 2:
        return text(joined({ city, two, state, two, zip }));
    case 3:
        return text(joined({ zip, two, city }));
    case 4:
        return text(joined({ zip, two, state }));
    case 5:
        return text(joined({ zip, two, country }));
    case 6:
        return text(joined({ state, two, zip }));
    case 7:
        return text(joined({ state, comma, country }));
    case 8:
        return text(joined({ state, two, zip, two, country }));
    case 9:
        return text(joined({ country, two, zip }));
    default:
        return {};
    }
}

// Two home joins use other separators than the business ones: 432 has a comma after the city and
// 439 has three blanks before the post code. The rest share addressJoin. A filter compares the
// joined text, so unifying the separators would change which rows match.
FilterValue homeJoin(int n, const WKMTMP1_Record &r)
{
    const QString two = QStringLiteral("  ");
    switch (n) {
    case 2:
        return text(joined({ r.HOMECITY, QStringLiteral(", "), r.HOMESTATE, two, r.HOMEZIPCODE }));
    case 9:
        return text(joined({ r.HOMECOUNTRY_NAME, QStringLiteral("   "), r.HOMEZIPCODE }));
    default:
        return addressJoin(n, r.HOMECITY, r.HOMEZIPCODE, r.HOMESTATE, r.HOMECOUNTRY_NAME);
    }
}

// A template because both work rows have the same phone members but are unrelated types. It is the
// last step of both standardValue methods, so unknown numbers and headings end here and must come
// back blank.
template <class R> FilterValue phoneValue(const R &r, int n)
{
    // 201, 203 ... the numbers; 202, 204 ... their extensions; blank for another number.
    const QString phones[] = { r.PHONE1, r.PHONE2, r.PHONE3, r.PHONE4, r.PHONE5, r.PHONE6, r.PHONE7, r.PHONE8 };
    const QString exts[] = { r.PHONE_EXT1, r.PHONE_EXT2, r.PHONE_EXT3, r.PHONE_EXT4, r.PHONE_EXT5, r.PHONE_EXT6,
        r.PHONE_EXT7, r.PHONE_EXT8 };
    if (n >= 201 && n <= 216) {
        // For 208 the slot is (208 - 201) / 2 = 3 and the remainder is 1, so the fourth extension
        // is returned; 207 has the same slot with remainder 0 and gives the fourth number,
        // clipped.
        const int slot = (n - 201) / 2;
        return text((n - 201) % 2 == 0 ? rt::clip(phones[slot]) : exts[slot]);
    }
    return {};
}

// A user field's typed value (or the notes) on a user-field work row.
template <class R> FilterValue userValueOf(const R &row, int n, const CUSERFLDOBJ *sizes)
{
    // The limits come from the user-field object where there is one, otherwise from these fixed
    // counts. They bound the subscripts below, so they must not exceed the arrays of the work
    // rows.
    const int texts = sizes ? sizes->USERSTR_IX : 50, flags = sizes ? sizes->USERFLAG_IX : 50,
              numbers = sizes ? sizes->USERNUMBER_IX : 10, dates = sizes ? sizes->USERDATE_IX : 5;
    // Numbers start at 1 and the array at 0: 1003 reads USERSTR[2]. The strict lower bound keeps
    // the heading number 1000 out, which would otherwise give index -1; the other kinds work the
    // same way from 1200, 1300 and 1400.
    if (n > 1000 && n < 1200 && n - 1000 <= texts)
        return FilterValue::text(row.USERSTR[n - 1001]);
    if (n > 1200 && n < 1300 && n - 1200 <= flags)
        return FilterValue::flag(row.USERFLAG[n - 1201] != 0);
    if (n > 1300 && n < 1400 && n - 1300 <= numbers)
        return FilterValue::number(row.USERNUMBER[n - 1301].value());
    if (n > 1400 && n < 1500 && n - 1400 <= dates)
        return FilterValue::date(row.USERDATE[n - 1401]);
    if (n == 1550)
        return FilterValue::text(row.NOTES);
    return {};
}

// GETUSERFIELDVALUE's text: flags as their stored number, dates formatted or as day numbers.
template <class R>
QString userText(const R &row, int n, const QString &format, const CUSERFLDOBJ *sizes, const QString &dt)
{
    const FilterValue v = userValueOf(row, n, sizes);
    switch (v.kind()) {
    case FilterValue::Kind::Text:
        return v.textValue();
    case FilterValue::Kind::Flag:
        // The flag value was reduced to true or false, so the stored number is read again from the
        // row. The subscript is in range because userValueOf returns the Flag kind only after
        // checking it.
        return QString::number(row.USERFLAG[n - 1201]);
    case FilterValue::Kind::Number:
        return kmcrm::decimalText(v.numberValue());
    case FilterValue::Kind::Date:
        // Only the first character of the format counts: "1" gives the date in the system's
        // picture, anything else the bare day number.
        return rt::equalsFixed(format.left(1), QStringLiteral("1")) ? rt::FORMAT(v.wholeValue(), dt)
                                                                    : QString::number(v.wholeValue());
    default:
        return QString();
    }
}

} // namespace

namespace kmcrm
{

// GETFIELDVALUE and userText both go through here, so standard and user numbers are written the
// same way.
QString decimalText(const rt::Decimal &value)
{
    return rt::plainNumber(value);
}

FieldCatalogue::FieldCatalogue(abc::Context &context)
    : BizObject(context)
{
}

// Defined here, where the helper classes are complete types, because deleting them through
// unique_ptr needs their full definitions.
FieldCatalogue::~FieldCatalogue() = default;

std::int16_t FieldCatalogue::initCatalogue(CVQXSYSTEM &system, const QString &fieldGroup)
{
    // Only the address is kept, and datePicture reads through it later, so the system object must
    // outlive the catalogue.
    SYSOBJ = &system;
    CTRLOBJ = std::make_unique<CCTRLOBJ>(context());
    FILTEROBJ = std::make_unique<CSAVEDFILTER>(context());
    FLDGRPOBJ = std::make_unique<CFLDGRPOBJ>(context());
    USERFLDOBJ = std::make_unique<CUSERFLDOBJ>(context());
    for (BizObject *o :
        std::initializer_list<BizObject *> { CTRLOBJ.get(), FILTEROBJ.get(), FLDGRPOBJ.get(), USERFLDOBJ.get() })
        o->setReporter(&reporter());
    bool ok = FLDGRPOBJ->INIT(system) == 0;
    // INIT stands to the left of the &&, so each helper is initialised even after an earlier one
    // failed; swapping the operands would skip it. The results of CTRLOBJ->INIT and of LOAD do not
    // affect the return code.
    ok = USERFLDOBJ->INIT(system) == 0 && ok;
    CTRLOBJ->INIT(system);
    ok = FILTEROBJ->INIT(system) == 0 && ok;
    FLDGRPOBJ->LOAD(fieldGroup);
    return ok ? 0 : 1;
}

const QString &FieldCatalogue::timePicture()
{
    return kTimePicture;
}

QString FieldCatalogue::datePicture() const
{
    // Before initCatalogue there is no SYSOBJ and the global system object supplies the picture.
    // An empty setting falls back to "@d6", so the result is never empty.
    const QString dt = SYSOBJ ? SYSOBJ->FM.DT.str() : GV_CSYSTEM.FM.DT.str();
    return dt.isEmpty() ? QStringLiteral("@d6") : dt;
}

void FieldCatalogue::ADDFIELD(std::int16_t group, std::int16_t treeLevel, std::int16_t fieldNo, std::int16_t fieldType,
    const QString &entryPicture, const QString &displayPicture, const QString &name)
{
    FieldEntry e;
    e.GRP = group;
    e.TREELEVEL = treeLevel;
    e.FIELDNO = fieldNo;
    e.FIELDTYPE = fieldType;
    e.ENTRYPICTURE = entryPicture;
    e.FIELDPICTURE = displayPicture;
    e.FIELDNAME = name;
    FILFIELDQ.push_back(e);
    // The index keeps a position in FILFIELDQ, not a pointer, so it stays right as the queue
    // grows. If a number is added twice both entries are queued, but lookups by number keep
    // finding the first.
    m_index.try_emplace(fieldNo, FILFIELDQ.size() - 1);
}

// Both must be emptied together: the index holds positions in the queue, and a leftover one would
// point past its end or at another field.
void FieldCatalogue::clearFields()
{
    FILFIELDQ.clear();
    m_index.clear();
}

// The pointer leads into FILFIELDQ, so use it at once and do not keep it across clearFields or a
// rebuild.
const FieldEntry *FieldCatalogue::entry(std::int16_t fieldNo) const
{
    const auto it = m_index.find(fieldNo);
    return it == m_index.end() ? nullptr : &FILFIELDQ[it->second];
}

// 0 means the number is not in the catalogue. Headings do not give 0, because they are queued with
// the text type.
std::int16_t FieldCatalogue::GETFIELDTYPE(std::int16_t fieldNo) const
{
    const FieldEntry *e = entry(fieldNo);
    return e ? e->FIELDTYPE : 0;
}

QString FieldCatalogue::GETFIELDNAME(std::int16_t fieldNo) const
{
    const FieldEntry *e = entry(fieldNo);
    return e ? e->FIELDNAME.str() : QString();
}

// Returns nothing for an unknown number or type, so the caller has to be ready for no control at
// all. Texts, dates and times differ only in their picture; a flag has no picture and shows its
// field name as the caption of a check box.
std::optional<ui::FieldControl> FieldCatalogue::CREATEFIELDCONTROL(
    std::int16_t controlNo, std::int16_t fieldNo, std::int16_t) const
{
    const FieldEntry *e = entry(fieldNo);
    if (!e)
        return std::nullopt;
    ui::FieldControl c;
    c.controlNo = controlNo;
    switch (e->FIELDTYPE) {
    case kFilterText:
    case kFilterDate:
    case kFilterTime:
        c.picture = e->ENTRYPICTURE;
        break;
    case kFilterNumber:
        c.picture = e->ENTRYPICTURE;
        c.rightAligned = true;
        c.rightOffset = 1;
        break;
    case kFilterFlag:
        c.kind = ui::FieldControl::Kind::CheckBox;
        c.caption = e->FIELDNAME;
        break;
    default:
        return std::nullopt;
    }
    return c;
}

void FieldCatalogue::addUserFields()
{
    struct Kind {
        std::int16_t grp, base, type;
        const char *heading, *prefix;
        // prefixLength must equal the length of prefix, since the digits are taken from that
        // position on: "Number03" is cut after 6 characters and gives 3, hence 1303.
        int prefixLength, last; // last: the highest number handed out, 0 for none
        const char *picture; // null: the item's entry pattern; "DT": the date picture
    };
    const Kind kinds[] = {
        { 6, 1000, kFilterText, "UserFields-String", "User", 4, 1040, "@s40" },
        { 7, 1200, kFilterFlag, "UserFields-Flag", "Flag", 4, 1220, "@n1" },
        { 8, 1300, kFilterNumber, "UserFields-Number", "Number", 6, 0, nullptr },
        { 9, 1400, kFilterDate, "UserFields-Date", "Date", 4, 0, "DT" },
    };
    const QString dt = datePicture();
    for (const Kind &k : kinds) {
        const QString headingPicture = k.base == 1000 ? QStringLiteral("@s40")
            : k.base == 1400                          ? QStringLiteral("@s1")
                                                      : QStringLiteral("@n1");
        // The heading is added before the check for FLDGRPOBJ, so the four headings appear even
        // when no field group is available.
        ADDFIELD(k.grp, 1, k.base, kFilterText, headingPicture, headingPicture, QString::fromLatin1(k.heading));
        if (!FLDGRPOBJ)
            continue;
        const QString prefix = QString::fromLatin1(k.prefix);
        for (const HV_FLDITM_Record &item : FLDGRPOBJ->ITMQ) {
            const QString name = rt::clip(item.FLD_NAME.str());
            if (!name.startsWith(prefix))
                continue;
            // An item is numbered by its own digits ("User03" is 1003), the number its value is read
            // by, so a group with a missing item never captions one field with another's name.
            bool digits = false;
            const int index = name.mid(k.prefixLength).toInt(&digits);
            const int no = k.base + index;
            // Drops names that yield no usable number: "User" has no digits, "User0" would collide
            // with the heading at 1000, and "User41" gives 1041, above the last text number 1040.
            if (!digits || index < 1 || (k.last && no > k.last))
                continue;
            QString picture;
            // Number fields take the picture from the item itself, since their layout differs from
            // field to field; the other kinds have one fixed picture each.
            if (!k.picture)
                picture = rt::cutToWidth(item.ENTRY_PATTERN.str(), 9);
            else
                picture = qstrcmp(k.picture, "DT") == 0 ? dt : QString::fromLatin1(k.picture);
            ADDFIELD(k.grp, 2, std::int16_t(no), k.type, picture, picture, rt::cutToWidth(item.TEXT_LINE, 30));
        }
    }
}

QString FieldCatalogue::GETFIELDVALUE(std::int16_t fieldNo, const QString &translate) const
{
    // User fields and notes are not answered here but by GETUSERFIELDVALUE, which reads the
    // separate user-field row.
    if (fieldNo >= 1000)
        return QString();
    const bool tr = rt::equalsFixed(translate.left(1), QStringLiteral("1"));
    const FilterValue v = standardValue(fieldNo, tr);
    QString out;
    switch (v.kind()) {
    case FilterValue::Kind::Text:
        out = v.textValue();
        break;
    case FilterValue::Kind::Number:
        out = decimalText(v.numberValue());
        break;
    case FilterValue::Kind::Date:
        // Without translation dates and times come back as their stored whole numbers, matching
        // the untranslated codes of the text fields.
        out = tr ? rt::FORMAT(v.wholeValue(), datePicture()) : QString::number(v.wholeValue());
        break;
    case FilterValue::Kind::Time:
        out = tr ? rt::FORMAT(v.wholeValue(), kTimePicture) : QString::number(v.wholeValue());
        break;
    case FilterValue::Kind::Flag:
        out = QString::number(v.wholeValue());
        break;
    case FilterValue::Kind::Blank:
        break;
    }
    // The cut comes first and the clip second, so blanks that end up at the end through the cut
    // are removed as well.
    return rt::clip(rt::cutToWidth(out, kValueWidth));
}

// Decides whether testing the profile column gives the same result as testing the work row, and
// returns nothing when that is not certain.
std::optional<FilterSource> FieldCatalogue::storedSource(
    const abc::TableInfo &base, const abc::TableInfo &work, const char *name)
{
    const int bi = base.fieldIndex(name);
    const int wi = work.fieldIndex(name);
    if (bi < 0 || wi < 0)
        return std::nullopt;
    const abc::FieldDef &b = base.fields[bi];
    const abc::FieldDef &w = work.fields[wi];
    // Each test rules out a way the copy could differ: repeated fields span several columns,
    // another kind or number of places changes the value's meaning, and a narrower work field
    // would cut the text. With a profile width of 30 and a work width of 20, the column could
    // match on characters the row no longer has.
    if (b.dim != 1 || w.dim != 1 || b.kind != w.kind || w.width < b.width || w.places != b.places)
        return std::nullopt;
    if (b.kind == store::ColumnType::Text)
        return FilterSource { b.firstColumn, true, 0 };
    // Whole numbers of one type word (short, long, date, time, decimal) hold the same values.
    if ((b.kind == store::ColumnType::Int || b.kind == store::ColumnType::Decimal) && qstrcmp(b.type, w.type) == 0)
        return FilterSource { b.firstColumn, false, b.places };
    return std::nullopt;
}

// Reads whatever row the context holds at that moment, so load the work rows first. Without a
// filter object, that is before INIT, the answer is kFilterUnusable.
std::int16_t FieldCatalogue::EVALUATEFILTER()
{
    return FILTEROBJ ? FILTEROBJ->EVALUATE(*this) : std::int16_t(kFilterUnusable);
}

std::int16_t FieldCatalogue::fieldType(int field) const
{
    return GETFIELDTYPE(std::int16_t(field));
}

// Always translates, so a filter on a category or type is compared with the description the user
// sees and not with the stored code.
FilterValue FieldCatalogue::fieldValue(int field) const
{
    return standardValue(field, true);
}

} // namespace kmcrm

// The contact catalogue.

CCONTFILTEROBJ::CCONTFILTEROBJ(abc::Context &context)
    : FieldCatalogue(context)
{
}

CCONTFILTEROBJ::~CCONTFILTEROBJ() = default;

std::int16_t CCONTFILTEROBJ::INIT(CVQXSYSTEM &system)
{
    // The result is only noted here, so that initCatalogue still creates the helper objects when
    // the table cannot be opened; either failure makes the return code 1.
    const bool opened = openTable(Access_KM_CONTACT(context()));
    const std::int16_t rc = initCatalogue(system, QStringLiteral("ContactProfile"));
    return opened && rc == 0 ? 0 : 1;
}

// Needs INIT first, because the user fields come from the field group loaded there. Clearing at
// the start makes it repeatable without doubled entries. ADDCONTACTNOTES must be set before the
// call, as it decides whether 1550 is listed.
void CCONTFILTEROBJ::BUILDFIELDQ()
{
    clearFields();
    addDefs(*this, { kContactGeneral, kAddressJoins, kPhones, kEmails, kContactPersonal }, datePicture());
    if (ADDCONTACTNOTES == 1)
        ADDFIELD(10, 2, 1550, kmcrm::kFilterText, QStringLiteral("@s2000"), QStringLiteral("@s2000"),
            QStringLiteral("Notes"));
    addUserFields();
}

std::int16_t CCONTFILTEROBJ::rowPrivate() const
{
    return WKMTMP1_RECORD(context()).PRIVATE;
}

QString CCONTFILTEROBJ::rowEnteredBy() const
{
    return WKMTMP1_RECORD(context()).ENTERED_BY;
}

std::optional<kmcrm::FilterSource> CCONTFILTEROBJ::fieldSource(int field) const
{
    const char *name = contactRow().storedName(field);
    return name ? storedSource(KM_CONTACT::info(), WKMTMP1::info(), name) : std::nullopt;
}

store::Condition CCONTFILTEROBJ::visibleRows(const QString &user) const
{
    // A private contact only for the user who entered it (rowPrivate, rowEnteredBy).
    const abc::TableInfo &t = KM_CONTACT::info();
    // Conditions take column numbers, not field positions, and a repeated field can take up
    // several columns, so the first column of each field is looked up by name.
    const int isPrivate = t.fields[t.fieldIndex("PRIVATE")].firstColumn;
    const int enteredBy = t.fields[t.fieldIndex("ENTERED_BY")].firstColumn;
    using C = store::Condition;
    // The two halves are joined by Or: any row not marked 1 passes for everybody, and a row marked
    // 1 passes only if its ENTERED_BY equals the user.
    return C::join(C::Kind::Or,
        { C::compare(isPrivate, C::Cmp::Ne, std::int64_t(1)), C::compare(enteredBy, C::Cmp::Eq, user) });
}

// The width of 2000 matches the picture of the notes entry 1550, which is read through this method
// as well.
QString CCONTFILTEROBJ::GETUSERFIELDVALUE(std::int16_t fieldNo, const QString &format) const
{
    return rt::cutToWidth(userText(WKMTMP2_RECORD(context()), fieldNo, format, USERFLDOBJ.get(), datePicture()), 2000);
}

// The order matters: numbers from 1000 up live on the other work row, and a number found in the
// row table is returned at once. Only what is left reaches the coded fields, then the joins, and
// phoneValue at the end, which gives blank for anything unknown.
FilterValue CCONTFILTEROBJ::standardValue(int n, bool translate) const
{
    if (n >= 1000)
        return userValueOf(WKMTMP2_RECORD(context()), n, USERFLDOBJ.get());
    const WKMTMP1_Record &r = WKMTMP1_RECORD(context());
    if (std::optional<FilterValue> v = contactRow().value(n, &r))
        return *v;
    switch (n) {
    case 12:
        // Without translation, or before INIT has created CTRLOBJ, the stored code itself is
        // returned. The first argument selects the code list, so each coded field needs its own.
        return text(translate && CTRLOBJ ? CTRLOBJ->GETDESC(QStringLiteral("MD2"), r.GRP) : r.GRP.str());
    case 13:
        return text(translate && CTRLOBJ ? CTRLOBJ->GETDESC(QStringLiteral("MD1"), r.CATEGORY) : r.CATEGORY.str());
    case 402:
        return text(translate ? GV_CTERMS.GETMARITALSTATUSA(1, r.MARITAL) : r.MARITAL.str());
    default:
        break;
    }
    if (n >= 130 && n <= 139)
        return addressJoin(n - 130, r.CITY, r.ZIPCODE, r.STATE, r.COUNTRY_NAME);
    if (n >= 430 && n <= 439)
        return homeJoin(n - 430, r);
    return phoneValue(r, n);
}

// The company catalogue.

CCOMPFILTEROBJ::CCOMPFILTEROBJ(abc::Context &context)
    : FieldCatalogue(context)
{
}

CCOMPFILTEROBJ::~CCOMPFILTEROBJ() = default;

std::int16_t CCOMPFILTEROBJ::INIT(CVQXSYSTEM &system)
{
    const bool opened = openTable(Access_KM_COMPANY(context()));
    const std::int16_t rc = initCatalogue(system, QStringLiteral("CompanyProfile"));
    return opened && rc == 0 ? 0 : 1;
}

// Same steps as for contacts, with the company tables and ADDCOMPANYNOTES deciding on the notes
// entry. The shared tables work here because both catalogues use the same numbers for joins,
// phones and e-mail.
void CCOMPFILTEROBJ::BUILDFIELDQ()
{
    clearFields();
    addDefs(*this, { kCompanyGeneral, kAddressJoins, kPhones, kEmails, kCompanySystem }, datePicture());
    if (ADDCOMPANYNOTES == 1)
        ADDFIELD(10, 2, 1550, kmcrm::kFilterText, QStringLiteral("@s2000"), QStringLiteral("@s2000"),
            QStringLiteral("Notes"));
    addUserFields();
}

// Both lookups must name the company tables, KM_COMPANY for the profile and WKMTMP4 for the row;
// the returned column number means nothing in another table.
std::optional<kmcrm::FilterSource> CCOMPFILTEROBJ::fieldSource(int field) const
{
    const char *name = companyRow().storedName(field);
    return name ? storedSource(KM_COMPANY::info(), WKMTMP4::info(), name) : std::nullopt;
}

// The cut to kValueWidth affects this text only; a filter reads the same field through fieldValue
// and gets it whole.
QString CCOMPFILTEROBJ::GETUSERFIELDVALUE(std::int16_t fieldNo, const QString &format) const
{
    return rt::cutToWidth(
        userText(WKMTMP5_RECORD(context()), fieldNo, format, USERFLDOBJ.get(), datePicture()), kValueWidth);
}

// Follows the contact version step by step but on the company's rows. There are no home joins, so
// 430 to 439 fall through to phoneValue and come back blank.
FilterValue CCOMPFILTEROBJ::standardValue(int n, bool translate) const
{
    if (n >= 1000)
        return userValueOf(WKMTMP5_RECORD(context()), n, USERFLDOBJ.get());
    const WKMTMP4_Record &r = WKMTMP4_RECORD(context());
    if (std::optional<FilterValue> v = companyRow().value(n, &r))
        return *v;
    switch (n) {
    case 4:
        return text(translate && CTRLOBJ ? CTRLOBJ->GETDESC(QStringLiteral("MC1"), r.CATEGORY) : r.CATEGORY.str());
    case 5:
        return text(translate && CTRLOBJ ? CTRLOBJ->GETDESC(QStringLiteral("MC2"), r.GRP) : r.GRP.str());
    default:
        break;
    }
    if (n >= 130 && n <= 139)
        return addressJoin(n - 130, r.CITY, r.ZIPCODE, r.STATE, r.COUNTRY_NAME);
    return phoneValue(r, n);
}
