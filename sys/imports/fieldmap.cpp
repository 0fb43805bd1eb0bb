/*
 * Numbers the contact fields an import can fill, pairs them with source fields, and keeps a user's
 * own pairing in KM_CTRL. A CIMPORTFIELDMAP holds two lists: MAPTOQ, the catalogue of targets, and
 * MAPPINGQ, the default pairs, which mappingList turns into sorted rows for a window. Saving
 * writes the rows as two parallel texts of fixed-width number slots; applySavedMapping lays them
 * back over a list and looks the names up again. INIT has to run before the user fields are asked
 * for, and LOADCONTACTFIELDS before lookups by name or number. The record functions work through
 * the KM_CTRL buffer of the context passed in.
 */
#include "sys/imports/fieldmap.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/bizobject.h"
#include "objects/contacts/userfields.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"

#include <algorithm>
#include <functional>

namespace
{

// With kNumberWidth this fixes the stored format: 200 slots of 5 characters, so up to 1000
// characters in each memo. Changing either width makes records already saved read at the wrong
// offsets.
constexpr int kMappingSlots = 200;
constexpr int kNumberWidth = 5;
constexpr int kPasteSlots = 30;
constexpr int kLabelWidth = 30;

struct Field {
    const char *name;
    std::int16_t number;
};

// The catalogue without the user fields, group by group; a group's first entry is its header.
const std::vector<std::vector<Field>> &standardGroups()
{
    // Built once, on the first call. The position of a group counts: LOADCONTACTFIELDS numbers the
    // groups 1 to 5 in this order, and fieldGroup has to give the same numbers.
    static const std::vector<std::vector<Field>> groups = {
        { { "General", 1 }, { "Name", 2 }, { "Prefix", 3 }, { "JobTitle", 4 }, { "CompanyName", 5 },
            { "Department", 6 }, { "ManagerName", 7 }, { "AssistantName", 8 }, { "Informal", 9 }, { "ID", 10 },
            { "LastName", 11 }, { "FirstName", 12 }, { "OfficeLocation", 13 }, { "Category", 50 } },
        { { "Business Address", 100 }, { "BusinessAddress1", 101 }, { "BusinessAddress2", 102 },
            { "BusinessAddress3", 103 }, { "BusinessAddress4", 104 }, { "BusinessAddress5", 105 },
            { "BusinessCity", 110 }, { "BusinessState", 111 }, { "BusinessPostCode", 112 },
            { "BusinessCountry", 113 } },
        { { "Phones/Fax", 200 }, { "Phone1", 201 }, { "Phone2", 202 }, { "Phone3", 203 }, { "Phone4", 204 },
            { "Phone5", 205 }, { "Phone6", 206 }, { "Phone7", 207 }, { "Phone8", 208 }, { "Fax1", 221 },
            { "Fax2", 222 } },
        { { "Email/Web", 300 }, { "Email1", 301 }, { "Email2", 302 }, { "Email3", 303 }, { "Email4", 304 },
            { "Email5", 305 }, { "BusinessWeb", 310 }, { "PersonalWeb", 311 } },
        { { "Personal", 400 }, { "Gender", 401 }, { "SpouseName", 402 }, { "Birthday", 403 }, { "Anniversary", 404 },
            { "HomeAddress1", 410 }, { "HomeAddress2", 411 }, { "HomeAddress3", 412 }, { "HomeCity", 421 },
            { "HomeState", 422 }, { "HomePostCode", 423 }, { "HomeCountry", 424 } },
    };
    return groups;
}

// Source name, source number, target number (0: none); the target's name comes from the catalogue.
struct Default {
    const char *from;
    std::int16_t fromNo;
    std::int16_t toNo;
};

// Source and target names may differ, as the target's is looked up by number: "AddressLine1" with
// target 101 is shown as mapped to "BusinessAddress1".
const Default kTextMap[] = { { "Name", 2, 2 }, { "CompanyName", 5, 5 }, { "ID", 10, 10 }, { "LastName", 11, 11 },
    { "FirstName", 12, 12 }, { "AddressLine1", 101, 101 }, { "AddressLine2", 102, 102 }, { "AddressLine3", 103, 103 },
    { "AddressLine4", 104, 104 }, { "AddressLine5", 105, 105 }, { "City", 110, 110 }, { "State", 111, 111 },
    { "PostCode", 112, 112 }, { "Country", 113, 113 }, { "Telephone1", 201, 201 }, { "Telephone2", 202, 202 },
    { "Fax1", 221, 221 }, { "EMail1", 301, 301 }, { "BusinessWeb", 310, 310 } };

// A row with target 0, such as "PagerNumber", still enters the mapping list, so the user can give
// it a target there.
const Default kOutlookMap[] = { { "Name", 2, 2 }, { "Title", 3, 3 }, { "JobTitle", 4, 4 }, { "CompanyName", 5, 5 },
    { "Department", 6, 6 }, { "ManagerName", 7, 7 }, { "AssistantName", 8, 8 }, { "NickName", 9, 9 },
    { "LastName", 11, 11 }, { "FirstName", 12, 12 }, { "OfficeLocation", 13, 13 }, { "Categories", 50, 50 },
    { "BusinessAddressStreet", 101, 101 }, { "BusinessAddressCity", 110, 110 }, { "BusinessAddressState", 111, 111 },
    { "BusinessAddressPostalCode", 112, 112 }, { "BusinessAddressCountry", 113, 113 },
    { "BusinessTelephoneNumber", 201, 201 }, { "MobileTelephoneNumber", 202, 202 }, { "HomeTelephoneNumber", 203, 203 },
    { "AssistantTelephoneNumber", 204, 205 }, { "Business2TelephoneNumber", 205, 0 }, { "CarTelephoneNumber", 206, 0 },
    { "CallbackTelephoneNumber", 207, 0 }, { "CompanyMainTelephoneNumber", 208, 0 }, { "Home2TelephoneNumber", 209, 0 },
    { "OtherTelephoneNumber", 210, 0 }, { "PagerNumber", 211, 0 }, { "PrimaryTelephoneNumber", 212, 0 },
    { "TelexNumber", 213, 0 }, { "BusinessFaxNumber", 221, 221 }, { "HomeFaxNumber", 222, 222 },
    { "OtherFaxNumber", 223, 0 }, { "EMail1Address", 301, 301 }, { "EMail2Address", 302, 302 },
    { "EMail3Address", 303, 303 }, { "BusinessHomePage", 310, 310 }, { "PersonalHomePage", 311, 0 },
    { "Gender", 401, 401 }, { "Spouse", 402, 402 }, { "Birthday", 403, 403 }, { "Anniversary", 404, 404 },
    { "HomeAddressStreet", 410, 410 }, { "HomeAddressCity", 421, 421 }, { "HomeAddressState", 422, 422 },
    { "HomeAddressPostalCode", 423, 423 }, { "HomeAddressCountry", 424, 424 } };

const Default kPasteMap[] = { { "Name", 2, 2 }, { "CompanyName", 5, 5 }, { "ID", 10, 10 }, { "AddressLine1", 101, 101 },
    { "AddressLine2", 102, 102 }, { "AddressLine3", 103, 103 }, { "AddressLine4", 104, 104 },
    { "AddressLine5", 105, 105 }, { "City", 110, 110 }, { "State", 111, 111 }, { "PostCode", 112, 112 },
    { "Telephone1", 201, 201 }, { "Telephone2", 202, 202 }, { "Fax", 221, 221 }, { "Email", 301, 301 },
    { "WebSite", 310, 310 } };

// The name of a standard (non-user) field.
QString standardName(std::int16_t number)
{
    // Headers take part in the search as well, so 100 gives "Business Address". No entry is
    // numbered 0, so an unmapped default gets a null name.
    for (const auto &group : standardGroups())
        for (const Field &f : group)
            if (f.number == number)
                return QString::fromLatin1(f.name);
    return QString();
}

// Gives the KM_CTRL manager of this context once the table is open, or nullptr with the code in
// `error` when a pointer was passed. On success `error` is left as it was, so callers start it at
// 0.
abc::FileManager *openCtrl(abc::Context &db, int *error)
{
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(db);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(ctrl, QStringLiteral("S"))) {
        if (error)
            *error = e.code;
        return nullptr;
    }
    return &ctrl;
}

// Reads the "DEFAULT" record of a type into the buffer; the file error, 0 when found.
int fetchDefault(abc::FileManager &ctrl, const QString &type)
{
    // The key fields are set in the buffer first, because the fetch looks the record up by what
    // stands there.
    auto &rec = ctrl.rec<kmdata::KM_CTRL_Record>();
    rec.TYPE1 = type;
    rec.CODESTR = "DEFAULT";
    return ctrl.fetch("PK_TYPE1").code;
}

// Updates the record read, or adds a new one made by `fresh` with the written fields.
int writeDefault(
    abc::FileManager &ctrl, const QString &type, const std::function<void(kmdata::KM_CTRL_Record &)> &write)
{
    auto &rec = ctrl.rec<kmdata::KM_CTRL_Record>();
    // Fetching first brings the stored row into the buffer, so an update keeps the fields that
    // `write` does not set.
    if (fetchDefault(ctrl, type) == 0) {
        write(rec);
        return ctrl.update().code;
    }
    // The new row starts from an empty buffer, so nothing left from earlier work gets into it. The
    // clearing also removes the key set for the fetch, which is why type and code are set again
    // below.
    ctrl.clearBuffer();
    rec.OID = GV_CSYSTEM.GETOID(2);
    rec.TYPE1 = type;
    rec.CODESTR = "DEFAULT";
    write(rec);
    return ctrl.insert().code;
}

} // namespace

CIMPORTFIELDMAP::CIMPORTFIELDMAP() = default;

CIMPORTFIELDMAP::~CIMPORTFIELDMAP() = default;

void CIMPORTFIELDMAP::INIT(abc::Context &context)
{
    FLDGRPOBJ = std::make_unique<CFLDGRPOBJ>(context);
    // A second INIT replaces the object and its definitions. Until the first one the pointer is
    // null and both user-field lists come back empty.
    FLDGRPOBJ->INIT(GV_CSYSTEM);
    FLDGRPOBJ->LOAD(QStringLiteral("ContactProfile"));
}

void CIMPORTFIELDMAP::DESTRUCT()
{
    // Pointers returned by entryNamed are dead after this. FORTEXTFILEIMPORT keeps its value, so a
    // later LOADCONTACTFIELDS still follows it.
    MAPPINGQ.clear();
    MAPTOQ.clear();
    FLDGRPOBJ.reset();
}

namespace
{

// Picks the items named `prefix` plus a number from 1 to `last`. "User05" with prefix "User"
// leaves "05" and gives index 5; "User41" is out of range for 40, and a name with letters after
// the prefix is no number, so both are passed over.
std::vector<CIMPORTFIELDMAP::UserField> userFields(const CFLDGRPOBJ *group, const QString &prefix, int last)
{
    std::vector<CIMPORTFIELDMAP::UserField> out;
    if (!group)
        return out;
    for (const kmdata::HV_FLDITM_Record &item : group->ITMQ) {
        const QString name = rt::clip(item.FLD_NAME.str());
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool digits = false;
        const int index = name.mid(prefix.size()).toInt(&digits);
        if (!digits || index < 1 || index > last)
            continue;
        // The label is cut to the 30 characters a catalogue name holds.
        out.push_back({ index, rt::cutToWidth(item.TEXT_LINE.str(), 30) });
    }
    return out;
}

} // namespace

std::vector<CIMPORTFIELDMAP::UserField> CIMPORTFIELDMAP::userStrings() const
{
    // At most index 40, which keeps the field numbers within 1001 to 1040 and clear of the user
    // numbers from 1301 on.
    return userFields(FLDGRPOBJ.get(), QStringLiteral("User"), 40);
}

std::vector<CIMPORTFIELDMAP::UserField> CIMPORTFIELDMAP::userNumbers() const
{
    return userFields(FLDGRPOBJ.get(), QStringLiteral("Number"), 5);
}

void CIMPORTFIELDMAP::LOADCONTACTFIELDS()
{
    // Starting from an empty list lets the catalogue be loaded again without doubling its entries.
    MAPTOQ.clear();
    std::int16_t group = 0;
    for (const auto &fields : standardGroups()) {
        ++group;
        bool header = true;
        for (const Field &f : fields) {
            // The first entry of a group gets level 1 and the others level 2; the selection tree
            // and targetFieldNamed tell headers from real fields by that level.
            ADDMAPTOFIELD(QString::fromLatin1(f.name), group, header ? 1 : 2, f.number);
            header = false;
        }
    }
    // The flag must be set before the call, as loadTextFileMapping does; otherwise the catalogue
    // ends with the standard fields.
    if (FORTEXTFILEIMPORT != 1)
        return;
    ADDMAPTOFIELD(QStringLiteral("UserFields-String"), 6, 1, 1000);
    for (const UserField &u : userStrings())
        ADDMAPTOFIELD(u.label, 6, 2, std::int16_t(1000 + u.index));
    // The numbers have no header of their own: the tree shows them under the strings.
    for (const UserField &u : userNumbers())
        ADDMAPTOFIELD(u.label, 8, 2, std::int16_t(1300 + u.index));
}

QString CIMPORTFIELDMAP::FIELDNAME(std::int16_t number) const
{
    // Searches the loaded catalogue, not the standard table, so user fields are found by their
    // labels, but before LOADCONTACTFIELDS every number gives a blank name.
    for (const MAPTOENTRY &e : MAPTOQ)
        if (e.FIELDNO == number)
            return e.FIELDNAME.str();
    return QString();
}

// When two entries share a name the first one wins, so a user label equal to a standard name finds
// the standard field. The pointer leads into MAPTOQ and is valid until that list changes.
const MAPTOENTRY *CIMPORTFIELDMAP::entryNamed(const QString &name) const
{
    for (const MAPTOENTRY &e : MAPTOQ)
        if (kmcrm::sameKey(e.FIELDNAME.str(), name))
            return &e;
    return nullptr;
}

void CIMPORTFIELDMAP::ADDMAPTOFIELD(const QString &name, std::int16_t group, std::int16_t level, std::int16_t number)
{
    MAPTOENTRY e;
    e.FIELDNAME = name;
    e.GRP = group;
    e.TREELEVEL = level;
    e.FIELDNO = number;
    MAPTOQ.push_back(e);
}

void CIMPORTFIELDMAP::ADDMAPPING(const QString &toName, const QString &fromName, std::int16_t group, std::int16_t level,
    std::int16_t fromNo, std::int16_t use, std::int16_t toNo)
{
    MAPPINGENTRY e;
    e.TOFIELDNAME = toName;
    e.FROMFIELDNAME = fromName;
    e.GRP = group;
    e.TREELEVEL = level;
    e.FROMFIELDNO = fromNo;
    e.FIELDUSE = use;
    e.TOFIELDNO = toNo;
    MAPPINGQ.push_back(e);
}

namespace
{

// Replaces MAPPINGQ with the rows of one table. The group follows the source number and the name
// the target number: { "Telephone1", 201, 201 } becomes group 3 with target "Phone1". Names come
// from the standard table, so the catalogue need not be loaded yet.
template <std::size_t N> void fillDefault(CIMPORTFIELDMAP &map, const Default (&rows)[N])
{
    map.MAPPINGQ.clear();
    for (const Default &d : rows)
        map.ADDMAPPING(
            standardName(d.toNo), QString::fromLatin1(d.from), kmsys::fieldGroup(d.fromNo), 2, d.fromNo, 1, d.toNo);
}

} // namespace

void CIMPORTFIELDMAP::DEFAULTTEXTMAP()
{
    // This clears the list, so the user fields have to be added after it.
    fillDefault(*this, kTextMap);
    // User fields are offered as sources without a target. Index 5 becomes "UserField(String)-05"
    // with source number 1005; the two-digit form keeps 2 ahead of 10 when the list is sorted by
    // name.
    for (const UserField &u : userStrings())
        ADDMAPPING(QString(), QStringLiteral("UserField(String)-%1").arg(u.index, 2, 10, QLatin1Char('0')), 6, 2,
            std::int16_t(1000 + u.index), 1, 0);
    for (const UserField &u : userNumbers())
        ADDMAPPING(QString(), QStringLiteral("UserField(Number)-%1").arg(u.index, 2, 10, QLatin1Char('0')), 8, 2,
            std::int16_t(1300 + u.index), 1, 0);
}

void CIMPORTFIELDMAP::DEFAULTOUTLOOKMAP()
{
    fillDefault(*this, kOutlookMap);
}

void CIMPORTFIELDMAP::DEFAULTPASTEMAP()
{
    fillDefault(*this, kPasteMap);
}

namespace kmsys
{

void loadTextFileMapping(CIMPORTFIELDMAP &map, abc::Context &context)
{
    // INIT comes first because both the default mapping and the catalogue ask for the profile's
    // user fields.
    map.INIT(context);
    map.FORTEXTFILEIMPORT = 1;
    map.DEFAULTTEXTMAP();
    map.LOADCONTACTFIELDS();
}

// Each test relies on the ones before it, so their order matters. 50 gives 1, 113 gives 2, 201
// gives 3, 1005 falls through to 6 and 1301 gives 8.
std::int16_t fieldGroup(std::int16_t number)
{
    if (number < 100)
        return 1;
    if (number <= 113)
        return 2;
    // The bound is 223 rather than the catalogue's last fax, 222, because the Outlook table has a
    // source numbered 223.
    if (number <= 223)
        return 3;
    if (number <= 311)
        return 4;
    if (number <= 424)
        return 5;
    if (number >= 1300)
        return 8;
    return 6;
}

void insertSortedRow(std::vector<MappingRow> &list, const MappingRow &row)
{
    kmcrm::insertSorted(list, row, [](const MappingRow &a, const MappingRow &b) { return a.QFROMNAME < b.QFROMNAME; });
}

std::vector<MappingRow> mappingList(const CIMPORTFIELDMAP &map)
{
    std::vector<MappingRow> list;
    // Inserting row by row keeps the list sorted at each step; MAPPINGQ itself stays in table
    // order.
    for (const MAPPINGENTRY &e : map.MAPPINGQ)
        insertSortedRow(list, MappingRow { e.FROMFIELDNAME, e.TOFIELDNAME, e.FROMFIELDNO, e.TOFIELDNO });
    return list;
}

QString writeSlots(const std::vector<int> &numbers, int width, int slots)
{
    QString text;
    const int n = std::min<int>(slots, int(numbers.size()));
    // Each number fills exactly `width` characters, so slot k starts at k * width: 2 and 101 with
    // width 5 give "2    101  ". Cutting longer numbers keeps the following slots in place.
    for (int k = 0; k < n; ++k)
        text += QString::number(numbers[std::size_t(k)]).left(width).leftJustified(width, u' ');
    return text;
}

std::optional<int> readSlot(const QString &text, int k, int width)
{
    // In "2    101  " slot 1 covers characters 5 to 9 and gives 101. Past the end of the text the
    // slot is empty and the result is nothing, so short texts need no check by the caller.
    const QString slot = text.mid(qsizetype(k) * width, width).trimmed();
    bool ok = false;
    const int n = slot.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

int saveMapping(abc::Context &db, const QString &type, const std::vector<MappingRow> &list, bool autoLoad)
{
    std::vector<int> from;
    std::vector<int> to;
    for (const MappingRow &row : list) {
        // Unmapped rows are left out. Both lists grow together, so slot k of the source text
        // always belongs to slot k of the target text.
        if (row.QTONO == 0 || row.QTONAME.isBlank())
            continue;
        from.push_back(row.QFROMNO);
        to.push_back(row.QTONO);
    }
    int error = 0;
    abc::FileManager *ctrl = openCtrl(db, &error);
    if (!ctrl)
        return error;
    const QString fromSlots = writeSlots(from, kNumberWidth, kMappingSlots);
    const QString toSlots = writeSlots(to, kNumberWidth, kMappingSlots);
    // The fields are set inside writeDefault, after its fetch or clear; set earlier, they would be
    // overwritten.
    return writeDefault(*ctrl, type, [&](kmdata::KM_CTRL_Record &rec) {
        rec.MEMO1 = fromSlots;
        rec.MEMO2 = toSlots;
        rec.SYSTEM1 = autoLoad ? 1 : 0;
    });
}

std::optional<SavedMapping> readSavedMapping(abc::Context &db, const QString &type, int *error)
{
    abc::FileManager *ctrl = openCtrl(db, error);
    if (!ctrl)
        return std::nullopt;
    // A missing record is reported like any other file error, through the code and an empty
    // result.
    if (const int e = fetchDefault(*ctrl, type)) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    const auto &rec = ctrl->rec<kmdata::KM_CTRL_Record>();
    return SavedMapping { rec.MEMO1.str(), rec.MEMO2.str(), rec.SYSTEM1 == 1 };
}

void applySavedMapping(const SavedMapping &saved, const CIMPORTFIELDMAP &map, std::vector<MappingRow> &list)
{
    for (MappingRow &row : list) {
        // The row's default target is dropped first, so a field the user unmapped before saving
        // stays unmapped.
        row.QTONO = 0;
        row.QTONAME.clear();
        for (int k = 0; k < kMappingSlots; ++k) {
            // A blank slot holds no number and so never equals the row's source number.
            if (readSlot(saved.fromSlots, k, kNumberWidth) != row.QFROMNO)
                continue;
            // A target slot that cannot be read counts as 0, which leaves the row unmapped.
            row.QTONO = std::int16_t(readSlot(saved.toSlots, k, kNumberWidth).value_or(0));
            // Taking the name from the catalogue shows a renamed user field under its present
            // label. A number the catalogue no longer has leaves the name blank, and saveMapping
            // then skips the row.
            row.QTONAME = map.FIELDNAME(row.QTONO);
            // The first slot with this source number decides; later duplicates are ignored.
            break;
        }
    }
}

int savePasteMapping(abc::Context &db, const PasteMapping &mapping)
{
    QString labels;
    std::vector<int> numbers;
    for (const PasteMapping::Row &row : mapping.rows) {
        // Stopping here keeps labels and numbers the same length, as each label needs its number
        // at the same index.
        if (numbers.size() == std::size_t(kPasteSlots))
            break;
        // Label k takes characters 30k to 30k + 29, so 30 rows fill 900 characters. Padding
        // matters even for a short label, since the reader cuts by position.
        labels += rt::cutToWidth(row.label, kLabelWidth).leftJustified(kLabelWidth, u' ');
        numbers.push_back(row.toNo);
    }
    int error = 0;
    abc::FileManager *ctrl = openCtrl(db, &error);
    if (!ctrl)
        return error;
    const QString toSlots = writeSlots(numbers, kNumberWidth, kPasteSlots);
    return writeDefault(*ctrl, QStringLiteral("MU4"), [&](kmdata::KM_CTRL_Record &rec) {
        rec.MEMO1 = labels;
        rec.MEMO2 = toSlots;
        rec.SYSTEM17 = mapping.delimiter.left(1);
    });
}

std::optional<PasteMapping> readPasteMapping(abc::Context &db)
{
    abc::FileManager *ctrl = openCtrl(db, nullptr);
    // A table that cannot be opened and a missing record look the same to the caller.
    if (!ctrl || fetchDefault(*ctrl, QStringLiteral("MU4")) != 0)
        return std::nullopt;
    const auto &rec = ctrl->rec<kmdata::KM_CTRL_Record>();
    PasteMapping mapping;
    mapping.delimiter = rec.SYSTEM17.str();
    for (int k = 0; k < kPasteSlots; ++k) {
        const QString label = rt::clip(rec.MEMO1.str().mid(k * kLabelWidth, kLabelWidth));
        // An empty label slot is skipped without shifting the others, because label and number are
        // both read by k.
        if (label.isEmpty())
            continue;
        mapping.rows.push_back({ label, readSlot(rec.MEMO2.str(), k, kNumberWidth).value_or(0) });
    }
    return mapping;
}

std::optional<TargetField> targetFieldNamed(const CIMPORTFIELDMAP &map, const QString &typed)
{
    // A blank name is a valid answer meaning "do not import": the result is present, with number
    // 0. A header or an unknown name gives no result at all.
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return TargetField {};
    const MAPTOENTRY *e = map.entryNamed(name);
    if (!e || e->TREELEVEL != 2)
        return std::nullopt;
    // The name goes back in the catalogue's spelling, whatever case was typed.
    return TargetField { e->FIELDNAME.str(), e->FIELDNO };
}

} // namespace kmsys
