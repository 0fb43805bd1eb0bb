#pragma once

// What the contact and company profile forms share: the tab sheet and its pages, the buttons that a
// view does not offer, the lookup entries, the places of an address, the phone and mail rows, the
// notes, the Record tab's stamps and sales figures, and the writes of the listed documents.

#include "crm/contacts/lookupentry.h"
#include "crm/contacts/profileentries.h"
#include "data/system.h"
#include "objects/documents/doclink.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/error.h"
#include "platform/abc/tablerows.h"
#include "platform/ui/form.h"
#include "sys/autono.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

class CADDRESSOBJ;
class CCOMMOBJ;
class CEMAILADDRESS;
class QBoxLayout;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace abc
{
class Context;
}

namespace kmcrm
{

class CollectedErrors;

// The user who stamps a profile, and the installation's date picture ("@d6" when it has none).
QString profileUserId();
QString profileDatePicture();

class ProfileForm : public ui::FormWindow
{
public:
    ProfileForm(ui::WindowContext &context, const QString &procedure, ui::RecordFile &rows);

protected:
    // Every control from the form's values, and the values from the controls.
    virtual void showValues() = 0;
    virtual void storeValues() = 0;
    // A refused save shows what it read again as stored.
    void ShowStored() override { showValues(); }

    // The frame's Init, then `load` while the frame says the record is being read.
    rt::Level openRecord(const std::function<void()> &load);

    // A new profile: the series' next id is proposed in `id`; nothing is written until OK.
    template <class Record, class Id> void proposeNumber(Record &record, Id &id, std::int16_t series)
    {
        record.SRC_MODULE = "MCR";
        m_proposal = numberContactCompany(m_db, series) ? rt::clip(id.str()) : QString();
        id = m_proposal;
        record.SRC_MODULE = "MCR";
    }

    // OK's stamps: on an insert whether a kept proposal in `idField` is drawn again as the row is
    // written (a typed id stays) and the entry stamps, then the update stamps.
    template <class Record> void stamp(Record &record, const QString &idField, bool enteredBy)
    {
        if (request() == ui::InsertRecord) {
            const QString id = rt::clip(fieldText(idField));
            m_numberAtInsert = id.isEmpty() || id == m_proposal;
            record.DATE_ENTERED = GV_CSYSTEM.KM.SYSDT;
            record.TIME_ENTERED = rt::clockNow();
            if (enteredBy)
                record.ENTERED_BY = profileUserId();
        }
        record.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        record.TIME_UPDATED = rt::clockNow();
        record.UPDATE_BY = profileUserId();
    }

    // --- The sheet.
    struct GeneralPage {
        QWidget *page = nullptr;
        QHBoxLayout *columns = nullptr;
        QFormLayout *left = nullptr;
        QFormLayout *right = nullptr;
    };
    // The sheet "Sheet" with its first page "&General" in two columns; the left one takes the fields.
    GeneralPage buildSheet();
    QWidget *addPage(const QString &caption);
    // A push button that a view does not offer; "..." is kept narrow.
    QPushButton *editButton(const QString &name, const QString &text, std::function<void()> action, QBoxLayout *into);
    // The view: `title`, every entry, the notes and `readOnly`'s fields read only, the edit buttons off.
    void showAsView(const QString &title, std::initializer_list<const char *> readOnly);

    // --- The lookup entries.
    bool selectWith(const std::function<void()> &lookup);
    const LookupEntry *lookupEntry(const QString &name) const { return findLookupEntry(m_lookups, name); }
    // An accepted lookup entry: a known value is taken from its row, an unknown one opens the lookup,
    // and when nothing is picked the entry is told and gets the focus back. A blank value is told
    // too with `blankCancels`.
    void lookupAccepted(const LookupEntry &l, bool blankCancels);
    // The "..." beside a lookup entry: the lookup whatever the value; `focusOnCancel` puts the focus
    // on the entry when nothing was picked. True when a value was picked.
    bool lookupButton(const QString &field, bool focusOnCancel = false);
    void addLookupButton(const QString &field, bool focusOnCancel = false);

    // --- An address's places.
    // The city entry with its "..." that picks through `cityList` (the city, post code, state and
    // country come from the row picked).
    void addCityEntry(QFormLayout *form, const QString &button, const QString &name, CADDRESSOBJ &address,
        std::function<void(ui::WindowContext &)> cityList);
    void addStateEntry(QFormLayout *form, const QString &button, const QString &name, CADDRESSOBJ &address);
    // The country list of an address, filled in name order by fillCountries.
    void addCountryList(QFormLayout *form, const QString &name, CADDRESSOBJ &address);
    void fillCountries();
    // Each address's own country, even one that the table lacks.
    void showCountries();
    // The name of a country code, blank when it is not on file.
    QString countryName(const QString &code);

    // --- Phones, mail and web.
    // The eight numbers with their type and extension entries (named `typeName` and `extName`
    // with the row's number) and the two faxes.
    void addPhoneRows(QFormLayout *form, CCOMMOBJ &comm, const QString &typeName, const QString &extName);
    // A number laid out by the phone pattern when accepted.
    QLineEdit *phoneEntry(QFormLayout *form, const QString &name, rt::Text<25> &field, const QString &prompt = {});
    // In TakeAccepted: lays out an accepted phone number.
    void formatPhone(const QString &name);
    // The five addresses with their "Mail" buttons, offered in a view with `inView`; `after` adds to
    // each slot's row.
    void addMailRows(
        QFormLayout *form, CEMAILADDRESS &mail, bool inView, const std::function<void(int)> &after = {});
    void mailTo(const CEMAILADDRESS &mail, int slot);
    // Only web addresses are opened: a path or another scheme in the field is never run.
    void openWeb(const std::function<QString()> &typed);

    // --- Notes and the Record tab.
    void buildNotesTab(rt::Text<2000> &notes);
    void showNotes();
    void storeNotes();
    struct Stamp {
        const char *prompt;
        const char *field;
        QString picture;
    };
    // The stamps of the row, read only: the form sets them itself.
    void addStamps(std::initializer_list<Stamp> stamps);
    // The six sales figures of the account, read only, shown whenever the "&Record" tab opens.
    struct SalesFigures {
        std::int16_t kind = 0;
        std::function<QString()> account;
        // Last, count, this month, year to date, total, first.
        std::array<const char *, 6> names {};
    };
    void addSalesFigures(QFormLayout *rows, QWidget *parent, SalesFigures figures);
    void showSalesFigures();

    abc::Context &m_db;
    QTabWidget *m_sheet = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    std::vector<QWidget *> m_editOnly;
    std::vector<LookupEntry> m_lookups;
    ProfileEntries m_entries { *this, [this] { showValues(); } };
    QString m_proposal;
    bool m_numberAtInsert = false;

private:
    struct CountryList {
        QComboBox *combo = nullptr;
        CADDRESSOBJ *address = nullptr;
    };
    void pickCity(CADDRESSOBJ &address, const std::function<void(ui::WindowContext &)> &cityList);
    void pickState(CADDRESSOBJ &address);

    std::vector<CountryList> m_countries;
    QStringList m_phoneEntries;
    rt::Text<2000> *m_notesField = nullptr;
    SalesFigures m_sales;
};

// A failure of the profile row itself (`table`'s row: a duplicate id, another station's change or
// delete) or another station's change of one of its parts, among a save's reports: the form's own
// message for it, which the user can act on.
std::optional<ui::FileResult> profileRowRefusal(const CollectedErrors &failures, const QString &table);

// A document listed since the form opened into KM_DOCS, inside the owner's unit: described by
// `ownerName` and its file name, for `contactOid` (blank for a company); the new row's id is left in
// the KM_DOCS buffer. A stored document the list shows is never written by the form: the list only
// adds and takes off.
store::Error addProfileDocument(
    abc::Context &db, const CDOCLINKOBJ::Entry &entry, const QString &ownerName, const QString &contactOid);

} // namespace kmcrm
