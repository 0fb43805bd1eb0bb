/*
 * Builds the tabbed window that asks for contact or company criteria before a run, and hands the
 * answers to the caller's criteria record on OK. One window class serves the four entry functions
 * at the end: the kind and the filter flag given to its constructor decide which tabs and controls
 * are built, and the mode which tabs show. Each entry function sets a `write` callback, runs the
 * window and returns 0 when it completed and 1 otherwise. OK checks the fields and date pairs,
 * completes a working copy of the report settings, and then calls `write` while the controls can
 * still be read. Lookups and typed-value checks work through the record buffers shared by
 * `kmsys::records(context())`, so a found or chosen record has to be read from there before the
 * next table access.
 */
#include "reports/kmrpta/contacts/criteriawindow.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/labels.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/filters/fieldcatalogue.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/dateentry.h"
#include "reports/kmrpta/contacts/criteriaprompt.h"
#include "reports/kmrpta/contacts/userfieldprompt.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/areas.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/filters.h"
#include "sys/lookups/products.h"
#include "sys/lookups/viewsets.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <memory>

namespace kmrpta
{

namespace
{

using namespace kmdata;

// Only the contact prompts use these topics: Init sets a help topic and adds the Help button for
// that kind alone.
const QString kContactHelp = QStringLiteral("kestrova.chm::report/contactRangeSelect.htm");
const QString kFilterHelp = QStringLiteral("kestrova.chm::tools/ContactFilter.htm");

// Most answers live in the controls and are read back by control name, so a name given when a tab
// is built has to match the one used in `prime`, `accept` and the `write` callbacks. What a
// control can't hold, such as the code behind a description or a record's OID, is kept in members
// beside them. The caller's records are changed only through `write`, so Cancel leaves them as
// they were.
class CriteriaWindow : public ui::WindowManager
{
public:
    // The base class gets a different window name for each pairing of kind and filter flag.
    // `promptMode` turns the mode number into the set of tabs and texts, and the body then adjusts
    // that set for the filter prompts, so both have to be settled before Init builds anything.
    CriteriaWindow(ui::WindowContext &context, PromptKind kind, std::int16_t mode, const QString &heading,
        const QString &title, std::int32_t options, const kmcrm::ReportSettings &settings, std::uint8_t notes,
        const kmcrm::UserFieldCriteria &userFields, bool filter = false)
        : WindowManager(context,
            kind == PromptKind::Contact ? (filter ? QStringLiteral("GetContactFilter") : QStringLiteral("GetContact"))
                                        : (filter ? QStringLiteral("GetCompanyProfileFilter")
                                                  : QStringLiteral("GetCompanyProfile")))
        , m_filter(filter)
        , m_kind(kind)
        , m_mode(promptMode(kind, mode))
        , m_heading(heading)
        , m_title(title)
        , m_options(options)
        , m_notes(notes)
    {
        // The entry functions pass their whole criteria record here, but only its ReportSettings
        // part is copied. The copy is worked on while the window is open and assigned back as one
        // piece by `writeShared` or `writeFilter`.
        m_settings = settings;
        m_userFields = userFields;
        // The saved-filter prompts ask the product condition only where their callers read it.
        if (filter)
            m_mode.product = kind == PromptKind::Contact && (mode == 9 || mode == 12);
        // This changes the caption only. Whether the tab shows still depends on
        // `m_mode.fieldList`, and `buildFieldList` uses the caption only when that is set.
        if (filter && mode == 4)
            m_mode.fieldTab = QStringLiteral("Select Printed Fields");
    }

    // Set by OK; what the caller takes.
    std::function<void(CriteriaWindow &)> write;
    // Both are working copies, public because the write helpers outside the class read them.
    kmcrm::ReportSettings m_settings;
    kmcrm::UserFieldCriteria m_userFields;
    // The codes and OIDs behind fields that show a description. They start empty and are filled by
    // lookups, by typed values that are found, or by picking a country. `m_typeCode` serves two
    // fields: the type of a contact and the group of a company.
    QString m_categoryCode, m_typeCode, m_memberOid, m_countryCode, m_homeCountryCode;
    QString m_filterOid; // of the saved filter named in VFILTERDESC
    const bool m_filter; // the saved-filter prompt: a filter in place of the ranges

    bool contact() const { return m_kind == PromptKind::Contact; }
    QString text(const QString &name) const { return fieldText(name); }
    // The text is read with the system's date picture, the same one `datesWhole` uses to write a
    // date back, so the two have to stay in step. The rest of the window takes 0 as "no date".
    rt::Date date(const QString &name) const { return rt::deformatDate(fieldText(name), GV_CSYSTEM.FM.DT.str()); }
    // A month and day typed as "MM-DD".
    std::int32_t monthDay(const QString &name) const
    {
        // Everything but the digits is dropped and the rest is read as one number, month times 100
        // plus day: "03-15" becomes "0315" and then 315, "12-25" becomes 1225. Such numbers sort
        // in calendar order. A blank field gives 0, which the pair check takes as missing.
        QString digits = fieldText(name);
        digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        return digits.toInt();
    }
    // Relies on `fieldText` giving "1" for a ticked check box; any other text counts as not
    // ticked.
    std::uint8_t ticked(const QString &name) const { return fieldText(name) == u"1" ? 1 : 0; }
    QString option(const QString &name) const
    {
        // Gives the value stored behind the chosen item, not the text shown: "Marked Contacts"
        // comes back as "Y". With nothing chosen the result is empty. The cast is unchecked, so
        // the name must be that of a combo box.
        auto *combo = static_cast<QComboBox *>(control(name));
        return combo->currentIndex() < 0 ? QString() : combo->currentData().toString();
    }

    // The order matters. The tables are opened first because the combo boxes are filled from them
    // while the tabs are built, and `prime` comes last because it finds the controls by name and
    // needs them all in place.
    rt::Level Init() override
    {
        setTitle(m_title);
        if (contact())
            setHelpTopic(m_filter ? kFilterHelp : kContactHelp);
        abc::Context &db = kmsys::records(context());
        // Tables already open are left alone. One that stays closed does not stop the window:
        // `listOf`, `countries` and `labels` then return empty lists, and the typed-value checks
        // treat the value as not found.
        for (const abc::TableInfo *t : { &DB_AREA::info(), &PRODUCT::info(), &USER_SYS::info(), &LABELS::info(),
                 &HV_COUNTRY::info(), &KM_CONTACT::info(), &KM_COMPANY::info(), &KM_CTRL::info(), &SYSDEF::info(), &KM_FILHDR::info() }) {
            abc::FileManager &fm = db.access(*t);
            if (!fm.isOpen())
                GV_CHKOPEN.openShown(fm, QStringLiteral("S"));
        }
        auto *headingLine = new QLabel;
        headingLine->setObjectName(QStringLiteral("TITLESTR1"));
        // The caller's heading shows only behind a prefix supplied by the mode; without one the
        // line stays blank, though the label is still there.
        if (!m_mode.heading.isEmpty())
            headingLine->setText(m_mode.heading + m_heading);
        layout()->addWidget(headingLine);
        m_tabs = new QTabWidget(window());
        m_tabs->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(m_tabs);
        // A filter prompt has no Company or Personal tab and only a short General tab, so controls
        // such as VID_NO2 or VGENDER_1 don't exist there. Code that runs for both sorts of prompt
        // has to test `m_filter` before it asks for them.
        if (m_filter) {
            buildFilter();
        } else {
            buildGeneral();
            buildAddress();
            if (contact())
                buildPersonal();
        }
        // These tabs are built in every mode and merely hidden where the mode has no use for them.
        // `accept` and the write helpers read the phone, title, label and product controls without
        // asking which tabs show, so leaving a tab out would take those controls away from them.
        buildPhone();
        buildFieldList();
        buildLabel();
        buildProduct();
        buildOrder();
        auto *bottom = new QHBoxLayout;
        bottom->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); }, bottom);
        // Posts the cancelled request without going through `accept`, so `write` is not called and
        // the entry function returns 1.
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, bottom);
        if (contact())
            addButton(
                QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, bottom);
        layout()->addLayout(bottom);
        keepAtBottom(bottom);
        // The saved-filter prompts start afresh at every call.
        if (m_filter || (m_options & kPromptPrime))
            prime();
        return rt::Level::Benign;
    }

private:
    // Adds a page and hands its layout back through `box`. A page that is not shown still gets its
    // controls, which keeps them reachable by name.
    QWidget *tab(const QString &text, bool shown, QVBoxLayout *&box)
    {
        auto *w = new QWidget;
        box = new QVBoxLayout(w);
        const int at = m_tabs->addTab(w, text);
        m_tabs->setTabVisible(at, shown);
        // A hidden tab is also disabled, so that Ctrl+Tab does not step onto it.
        m_tabs->setTabEnabled(at, shown);
        return w;
    }
    QLineEdit *entry(QHBoxLayout *row, const QString &name, int width, std::function<void()> lookup = {})
    {
        QLineEdit *e = addEntry(row, name, width);
        if (lookup) {
            // Kept under the field's name so that `typed` can open the same selection window when
            // a typed value is not found. This has to be a copy made before the button takes the
            // function over with `std::move` just below.
            m_lookups[name] = lookup;
            addButton(name + QStringLiteral("_LOOKUP"), QStringLiteral("..."), std::move(lookup), row)
                ->setMaximumWidth(32);
        }
        return e;
    }
    void dates(QVBoxLayout *box, const QString &label, const QString &from, const QString &to)
    {
        QHBoxLayout *row = addRow(label, box);
        dateEntry(row, from);
        row->addWidget(new QLabel(QStringLiteral("to")));
        dateEntry(row, to);
    }
    // A date entry with its calendar button, which shows the day picked.
    void dateEntry(QHBoxLayout *row, const QString &name)
    {
        DateEntryOptions options;
        // The two kinds use different calendar functions. The cast states which signature of
        // VQXAPI_CALENDAR is meant, so that both branches give one pointer type.
        options.calendar = contact() ? static_cast<rt::Date (*)(rt::Date)>(&VQXAPI_CALENDAR) : &VQXAPI_CALENDAR2;
        makeDateEntry(*this, addEntry(row, name, 12), row, options)->setMaximumWidth(32);
    }
    QComboBox *combo(QHBoxLayout *row, const QString &name, const std::vector<std::pair<QString, QString>> &items,
        bool editable = false)
    {
        auto *c = new QComboBox;
        c->setObjectName(name);
        c->setEditable(editable);
        for (const auto &[shown, value] : items)
            c->addItem(shown, value);
        // Qt selects the first item by itself when items are added to an empty, non-editable combo
        // box. Going back to -1 keeps "nothing chosen" apart from the first choice until `prime`
        // or the user picks one; `option` returns an empty string until then.
        c->setCurrentIndex(-1);
        row->addWidget(c);
        return c;
    }
    QCheckBox *check(QHBoxLayout *row, const QString &name, const QString &label)
    {
        auto *c = new QCheckBox(label);
        c->setObjectName(name);
        row->addWidget(c);
        return c;
    }

    // The rows of a SYSDEF list type, by description.
    std::vector<std::pair<QString, QString>> listOf(const QString &type)
    {
        // The description serves as both the shown text and the value. State and Job Title use
        // these lists in editable combo boxes, so their answer is read as text and may be
        // something that is not in the list.
        std::vector<std::pair<QString, QString>> out;
        abc::FileManager &fm = kmsys::records(context()).access(SYSDEF::info());
        if (!fm.isOpen())
            return out;
        auto &r = fm.rec<SYSDEF_Record>();
        // Cleared so that nothing from an earlier record is left in the key fields when the read
        // position is set for this type.
        fm.clearBuffer();
        r.TYPE1 = type;
        fm.setFrom(fm.info().keyIndex("DK_TYPEDESC"), 1);
        // The key keeps rows of one type together, so the first row of another type ends the list.
        // The test comes after each read because `next` may already have moved on to the following
        // type.
        while (fm.next().ok() && rt::equalsFixed(r.TYPE1, type))
            out.emplace_back(rt::clip(r.DESC1.str()), rt::clip(r.DESC1.str()));
        return out;
    }
    std::vector<std::pair<QString, QString>> countries()
    {
        // Shows the name and carries the code as the value, in name order. `addressRows` takes the
        // code from the chosen item, and that code is what reaches the criteria.
        std::vector<std::pair<QString, QString>> out;
        abc::FileManager &fm = kmsys::records(context()).access(HV_COUNTRY::info());
        if (!fm.isOpen())
            return out;
        auto &r = fm.rec<HV_COUNTRY_Record>();
        fm.set(fm.info().keyIndex("DK_COUNTRY_NAME"));
        while (fm.next().ok())
            out.emplace_back(rt::clip(r.COUNTRY_NAME.str()), rt::clip(r.COUNTRY_CODE.str()));
        return out;
    }
    std::vector<std::pair<QString, QString>> labels()
    {
        // The label type is both the text and the value, so R_MAILLABEL receives exactly what the
        // user saw. The list may be empty, a case `prime` allows for.
        std::vector<std::pair<QString, QString>> out;
        abc::FileManager &fm = kmsys::records(context()).access(LABELS::info());
        if (!fm.isOpen())
            return out;
        auto &r = fm.rec<LABELS_Record>();
        fm.set(fm.info().keyIndex("TYPE_KEY"));
        while (fm.next().ok())
            out.emplace_back(rt::clip(r.LABELTYPE.str()), rt::clip(r.LABELTYPE.str()));
        return out;
    }

    // Opens a selection window with the global request set to select: true when it completed.
    bool select(const std::function<void(ui::WindowContext &)> &open)
    {
        ui::WindowContext &c = context();
        c.GLOBALREQUEST() = ui::SelectRecord;
        open(c);
        const bool chosen = c.GLOBALRESPONSE() == ui::RequestCompleted;
        // Put back so that a window opened later through the same context does not find the select
        // request still set. The response is read before this, straight after the selection window
        // returns.
        c.GLOBALREQUEST() = ui::NoRequest;
        return chosen;
    }
    // Gives the one shared buffer of the table, not a copy. A selection window leaves its chosen
    // record here, and a fetch fills the same place, so a value must be taken out before anything
    // else reads that table.
    template <typename Record> Record &buffer(const abc::TableInfo &info)
    {
        return kmsys::records(context()).access(info).template rec<Record>();
    }
    // The name must belong to a line edit, as the cast is not checked.
    void setText(const QString &name, const QString &value) { static_cast<QLineEdit *>(control(name))->setText(value); }
    // A button that takes one value of the selection window's choice into the field.
    std::function<void()> pick(
        const QString &name, std::function<void(ui::WindowContext &)> open, std::function<QString()> value)
    {
        // The captures are copies because the returned function outlives this call, in the button
        // and in `m_lookups`. `value` runs only after a completed choice, when the buffer holds
        // the chosen record. Leaving the window without a choice keeps the text and returns the
        // focus to the field.
        return [this, name, open, value] {
            if (select(open))
                setText(name, value());
            else
                control(name)->setFocus();
        };
    }
    // A value typed and left is looked up first (`prime` fills the key); only one not found opens
    // the field's selection window. `found` takes more of the record found.
    void typed(const QString &name, const abc::TableInfo &info, const char *key,
        std::function<void(const QString &)> prime, std::function<void()> found = {})
    {
        // The control is looked up at once, so the field has to be created before this is called.
        // `info` is captured by reference and used each time the field is left, so it must outlive
        // the window.
        auto *e = static_cast<QLineEdit *>(control(name));
        watch(e, [this, e, name, &info, key, prime, found] {
            const QString value = rt::clip(e->text());
            if (value.isEmpty())
                return;
            abc::FileManager &fm = kmsys::records(context()).access(info);
            // The key is built from the cleared buffer and whatever `prime` puts in, so parts
            // `prime` does not set cannot carry over from the last record read. A closed table
            // skips the fetch and goes the same way as a value not found.
            fm.clearBuffer();
            prime(value);
            if (fm.isOpen() && fm.fetch(key).ok()) {
                if (found)
                    found();
                return;
            }
            // Looked up when the value is checked, not when the check is set up. A field without a
            // registered lookup simply keeps its text.
            if (const auto lookup = m_lookups.find(name); lookup != m_lookups.end())
                lookup->second();
        });
    }
    void typedUser(const QString &name)
    {
        typed(name, USER_SYS::info(), "PK_ID_NO",
            [this](const QString &v) { buffer<USER_SYS_Record>(USER_SYS::info()).ID_NO = v; });
    }
    void typedArea(const QString &name)
    {
        typed(name, DB_AREA::info(), "AREA_KEY",
            [this](const QString &v) { buffer<DB_AREA_Record>(DB_AREA::info()).AREA = v; });
    }
    // The key is made of the type and the description, so a text is found only within its own
    // list: one that exists under "ME1" does not satisfy the Source field, which asks for "MD5".
    void typedDescription(const QString &name, const QString &type, std::function<void()> found = {})
    {
        typed(
            name, KM_CTRL::info(), "DK_TYPEDESC",
            [this, type](const QString &v) {
                auto &r = buffer<KM_CTRL_Record>(KM_CTRL::info());
                r.TYPE1 = type;
                r.DESC1 = v;
            },
            std::move(found));
    }
    // A coded field (category, type or group): typed and found keeps the text and takes the code;
    // from the selection window the description shows. Clearing the field leaves the code.
    void coded(QHBoxLayout *row, const QString &name, const QString &type, QString &code)
    {
        // `code` is captured by reference and written long after this call, so it must be a member
        // of the window, not a local variable. The field uses `addEntry` and not `entry` because
        // its check calls `open` itself and needs no place in `m_lookups`.
        QLineEdit *e = addEntry(row, name, 30);
        const auto open = [this, e, type, &code] {
            // The typed text goes along to the selection window. If nothing is chosen, both the
            // text and the code held so far are kept.
            if (!select([&](ui::WindowContext &c) { Valid_KmControlCode(c, e->text(), type); })) {
                e->setFocus();
                return;
            }
            const auto &r = buffer<KM_CTRL_Record>(KM_CTRL::info());
            code = rt::clip(r.CODESTR.str());
            e->setText(rt::clip(r.DESC1.str()));
        };
        // Here the typed text is looked up as a code, together with the type, unlike in
        // `typedDescription`, where it is a description. A description typed by hand is therefore
        // normally not found and opens the selection window, which then supplies both the code and
        // the description.
        watch(e, [this, e, type, &code, open] {
            const QString typed = rt::clip(e->text());
            if (typed.isEmpty())
                return;
            abc::FileManager &fm = kmsys::records(context()).access(KM_CTRL::info());
            auto &r = fm.rec<KM_CTRL_Record>();
            fm.clearBuffer();
            r.TYPE1 = type;
            r.CODESTR = typed;
            if (fm.isOpen() && fm.fetch("PK_TYPE1").ok())
                code = rt::clip(r.CODESTR.str());
            else
                open();
        });
        addButton(name + QStringLiteral("_LOOKUP"), QStringLiteral("..."), open, row)->setMaximumWidth(32);
    }

    void buildGeneral()
    {
        // Contacts and companies get different fields but share the names VNAME1, VNAME2,
        // VCATEGORY, VSALESAREA and the entered and updated dates, so that `ok` and `writeShared`
        // can read them without knowing the kind. For a contact, VSALESAREA is on the Company tab
        // instead.
        QVBoxLayout *box = nullptr;
        tab(QStringLiteral("General"), m_mode.profile, box);
        if (contact()) {
            const auto contactPick = [this](const QString &name, std::function<QString()> value) {
                return pick(
                    name, [](ui::WindowContext &c) { Valid_Contact(c); }, std::move(value));
            };
            const auto idNo = [this] { return rt::clip(buffer<KM_CONTACT_Record>(KM_CONTACT::info()).ID_NO.str()); };
            const auto name1 = [this] { return rt::clip(buffer<KM_CONTACT_Record>(KM_CONTACT::info()).NAME1.str()); };
            const auto last
                = [this] { return rt::clip(buffer<KM_CONTACT_Record>(KM_CONTACT::info()).LAST_NAME.str()); };
            // Each row makes a from and a to field by adding 1 or 2 to the stem: "VID_NO" gives
            // VID_NO1 and VID_NO2. The lambdas are wrapped in `std::function` because each has a
            // type of its own, and the braced list needs tuples of one single type.
            for (const auto &[label, stem, width, value] :
                { std::tuple { "ID No:", "VID_NO", 10, std::function<QString()>(idNo) },
                    std::tuple { "Full Name:", "VNAME", 40, std::function<QString()>(name1) },
                    std::tuple { "Last Name:", "VLASTNAME", 30, std::function<QString()>(last) } }) {
                QHBoxLayout *row = addRow(QString::fromLatin1(label), box);
                for (const char *end : { "1", "2" }) {
                    const QString name = QString::fromLatin1(stem) + QLatin1String(end);
                    entry(row, name, width, contactPick(name, value));
                }
            }
            // Of the three ranges only the last names are checked when typed. ID and full name are
            // taken as they stand, so the end of a range need not be an existing contact. The
            // lookup used for a name not found is the one `entry` registered in the loop above,
            // which is why this follows it.
            for (const char *name : { "VLASTNAME1", "VLASTNAME2" })
                typed(QString::fromLatin1(name), KM_CONTACT::info(), "DK_LAST_NAME",
                    [this](const QString &v) { buffer<KM_CONTACT_Record>(KM_CONTACT::info()).LAST_NAME = v; });
            coded(addRow(QStringLiteral("Category:"), box), QStringLiteral("VCATEGORY"), QStringLiteral("MD1"),
                m_categoryCode);
            coded(addRow(QStringLiteral("Type:"), box), QStringLiteral("VTYPE"), QStringLiteral("MD2"), m_typeCode);
        } else {
            const auto firmPick = [this](const QString &name, std::function<QString()> value) {
                return pick(
                    name, [](ui::WindowContext &c) { Valid_CompanyProfile(c); }, std::move(value));
            };
            // Cut to ten characters, the width given to the ID fields.
            const auto code
                = [this] { return rt::clip(buffer<KM_COMPANY_Record>(KM_COMPANY::info()).ACC_CODE.str()).left(10); };
            const auto name
                = [this] { return rt::clip(buffer<KM_COMPANY_Record>(KM_COMPANY::info()).COMPANY_NAME.str()); };
            for (const auto &[label, stem, width, value] :
                { std::tuple { "ID:", "VACC_CODE", 10, std::function<QString()>(code) },
                    std::tuple { "Company Name:", "VNAME", 40, std::function<QString()>(name) } }) {
                QHBoxLayout *row = addRow(QString::fromLatin1(label), box);
                for (const char *end : { "1", "2" }) {
                    const QString field = QString::fromLatin1(stem) + QLatin1String(end);
                    entry(row, field, width, firmPick(field, value));
                }
            }
            coded(addRow(QStringLiteral("Category:"), box), QStringLiteral("VCATEGORY"), QStringLiteral("MC1"),
                m_categoryCode);
            // The group's code goes into `m_typeCode`, which GetCompanyProfile later writes as
            // GRPCODE; the contact window keeps its type in the same member.
            coded(addRow(QStringLiteral("Group:"), box), QStringLiteral("VGRP"), QStringLiteral("MC2"), m_typeCode);
            const auto user = [this] { return rt::clip(buffer<USER_SYS_Record>(USER_SYS::info()).ID_NO.str()); };
            entry(addRow(QStringLiteral("Sales Person:"), box), QStringLiteral("VSALESPERSON"), 15,
                pick(
                    QStringLiteral("VSALESPERSON"), [](ui::WindowContext &c) { Valid_User(c); }, user));
            typedUser(QStringLiteral("VSALESPERSON"));
            entry(addRow(QStringLiteral("Sales Area:"), box), QStringLiteral("VSALESAREA"), 10,
                pick(
                    QStringLiteral("VSALESAREA"), [](ui::WindowContext &c) { Valid_Area(c); },
                    [this] { return rt::clip(buffer<DB_AREA_Record>(DB_AREA::info()).AREA.str()); }));
            typedArea(QStringLiteral("VSALESAREA"));
        }
        // The two names of a pair must share a stem and end in 1 and 2, as `datesWhole` forms them
        // by adding the digit to the stem.
        dates(box, QStringLiteral("Date Entered:"), QStringLiteral("VDATEENTER1"), QStringLiteral("VDATEENTER2"));
        dates(box, QStringLiteral("Date Updated:"), QStringLiteral("VDATEUPDATE1"), QStringLiteral("VDATEUPDATE2"));
        if (contact()) {
            const auto user = [this] { return rt::clip(buffer<USER_SYS_Record>(USER_SYS::info()).ID_NO.str()); };
            entry(addRow(QStringLiteral("Record entered by:"), box), QStringLiteral("VENTERED_BY"), 15,
                pick(
                    QStringLiteral("VENTERED_BY"), [](ui::WindowContext &c) { Valid_User(c); }, user));
            typedUser(QStringLiteral("VENTERED_BY"));
            QHBoxLayout *row = addRow(QString(), box);
            // The letters behind the choices go into the criteria unchanged, so a new choice needs
            // a value that the readers of MARKED understand.
            combo(row, QStringLiteral("VMARKED"),
                { { QStringLiteral("All Contacts"), QStringLiteral("A") },
                    { QStringLiteral("Marked Contacts"), QStringLiteral("Y") },
                    { QStringLiteral("Unmarked Contacts"), QStringLiteral("N") } });
            row->addWidget(new QLabel(QStringLiteral("Contact status:")));
            combo(row, QStringLiteral("VCONTACTSTATUS"),
                { { QStringLiteral("All"), QStringLiteral("0") }, { QStringLiteral("Active"), QStringLiteral("A") },
                    { QStringLiteral("Inactive"), QStringLiteral("I") } });
            row->addWidget(new QLabel(QStringLiteral("Private/Public record:")));
            combo(row, QStringLiteral("VPRIVATE"),
                { { QStringLiteral("All"), QStringLiteral("0") }, { QStringLiteral("Private"), QStringLiteral("1") },
                    { QStringLiteral("Public"), QStringLiteral("2") } });
            const auto desc = [this] { return rt::clip(buffer<KM_CTRL_Record>(KM_CTRL::info()).DESC1.str()); };
            entry(addRow(QStringLiteral("Source:"), box), QStringLiteral("VSOURCE"), 20,
                pick(
                    QStringLiteral("VSOURCE"),
                    [this](ui::WindowContext &c) {
                        Valid_KmControlDesc(c, fieldText(QStringLiteral("VSOURCE")), QStringLiteral("MD5"));
                    },
                    desc));
            // Written out instead of using `pick` because two things are taken from the chosen
            // record: the name for the field and the OID for the criteria. Both come from the same
            // buffer and must be read before another control record is loaded.
            entry(addRow(QStringLiteral("Member:"), box), QStringLiteral("VMEMBERNAME"), 30, [this] {
                if (!select([this](ui::WindowContext &c) {
                        Valid_KmControlDesc(c, fieldText(QStringLiteral("VMEMBERNAME")), QStringLiteral("ME1"));
                    }))
                    return;
                const auto &r = buffer<KM_CTRL_Record>(KM_CTRL::info());
                setText(QStringLiteral("VMEMBERNAME"), rt::clip(r.DESC1.str()));
                m_memberOid = rt::clip(r.OID.str());
            });
            typedDescription(QStringLiteral("VSOURCE"), QStringLiteral("MD5"));
            // A member group typed and found gives its OID too.
            typedDescription(QStringLiteral("VMEMBERNAME"), QStringLiteral("ME1"),
                [this] { m_memberOid = rt::clip(buffer<KM_CTRL_Record>(KM_CTRL::info()).OID.str()); });
        }
        titleRow(box);
        QHBoxLayout *buttons = addRow(QString(), box);
        addButton(
            QStringLiteral("USERFIELDS"), QStringLiteral("User data fields selection"),
            [this] {
                // The prompt works on the window's own copy of the selection. The caller's copy is
                // replaced only when OK reaches the write helper, so Cancel here also drops what
                // was chosen in that prompt.
                GetUserFIelds(context(), QStringLiteral("User data fields Selection"), contact() ? 1 : 2, m_userFields);
            },
            buttons);
        box->addStretch();
    }

    void titleRow(QVBoxLayout *box)
    {
        QHBoxLayout *title = addRow(QString(), box);
        auto *prompt = new QLabel(QStringLiteral("Report Title:"));
        prompt->setObjectName(QStringLiteral("VRPTTITLE_PROMPT"));
        title->addWidget(prompt);
        QLineEdit *titleEntry = addEntry(title, QStringLiteral("VRPTTITLE"), 60);
        // The title field is built even when it stays hidden, because `prime` fills it and
        // `accept` copies it into R_RPTTITLE in every mode.
        const bool showTitle = (m_options & kPromptShowTitle) != 0;
        prompt->setVisible(showTitle);
        titleEntry->setVisible(showTitle);
    }

    // The saved filter's General tab: a description typed and found names its filter; one not
    // found opens the filters of the kind, and leaving them unchosen clears the filter.
    void buildFilter()
    {
        QVBoxLayout *box = nullptr;
        tab(QStringLiteral("General"), true, box);
        // Both kinds of filter share one table. The type is part of the lookup key, so a contact
        // prompt does not find a company filter with the same description.
        const std::int16_t type = contact() ? 10 : 11;
        // `typedIn` tells the two callers apart. From the button it is false, and leaving without
        // a choice keeps the filter already held. After a typed description that was not found it
        // is true, and the OID is cleared, since the text in the field no longer names the filter
        // it belonged to.
        const auto lookup = [this](bool typedIn) {
            const bool chosen = select([this](ui::WindowContext &c) {
                if (contact())
                    Valid_ContactFilter(c);
                else
                    Valid_CompanyFilter(c);
            });
            if (chosen) {
                const auto &r = buffer<KM_FILHDR_Record>(KM_FILHDR::info());
                setText(QStringLiteral("VFILTERDESC"), rt::clip(r.FILTER_DESC.str()));
                m_filterOid = rt::clip(r.OID.str());
            } else if (typedIn) {
                m_filterOid.clear();
                control(QStringLiteral("VFILTERDESC"))->setFocus();
            }
        };
        QHBoxLayout *row = addRow(QStringLiteral("Filter:"), box);
        addEntry(row, QStringLiteral("VFILTERDESC"), 40);
        addButton(
            QStringLiteral("CALLLOOKUPFILTER"), QStringLiteral("..."),
            [this, type, lookup] {
                // The kind and the text typed so far are put into the shared buffer before the
                // selection window opens. The text is not looked up here; that happens when the
                // field is left.
                auto &r = buffer<KM_FILHDR_Record>(KM_FILHDR::info());
                r.FILTER_TYPE = type;
                r.FILTER_DESC = fieldText(QStringLiteral("VFILTERDESC"));
                lookup(false);
            },
            row)
            ->setMaximumWidth(32);
        auto *e = static_cast<QLineEdit *>(control(QStringLiteral("VFILTERDESC")));
        watch(e, [this, e, type, lookup] {
            const QString typedIn = rt::clip(e->text());
            if (typedIn.isEmpty())
                return;
            abc::FileManager &fm = kmsys::records(context()).access(KM_FILHDR::info());
            auto &r = fm.rec<KM_FILHDR_Record>();
            fm.clearBuffer();
            r.FILTER_TYPE = type;
            r.FILTER_DESC = typedIn;
            // Only the OID is taken, as the field already holds the description. A description
            // that is not found, or a closed table, opens the list of filters instead.
            if (fm.isOpen() && fm.fetch("DK_FILTER_TYPE").ok())
                m_filterOid = rt::clip(r.OID.str());
            else
                lookup(true);
        });
        titleRow(box);
        box->addStretch();
    }

    void addressRows(QVBoxLayout *box, const QString &prefix, QString &countryCode)
    {
        // Used for two addresses, told apart by the prefix: "V" gives VCITY and VZIPCODE, "VHOME"
        // gives VHOMECITY and VHOMEZIPCODE. `countryCode` must refer to a member of the window,
        // because the handler below writes to it later.
        entry(addRow(QStringLiteral("City:"), box), prefix + QStringLiteral("CITY"), 20);
        combo(addRow(QStringLiteral("State:"), box), prefix + QStringLiteral("STATE"), listOf(QStringLiteral("LV1")),
            true);
        entry(addRow(QStringLiteral("Post Code:"), box), prefix + QStringLiteral("ZIPCODE"), 10);
        // `activated` comes only from a choice made by the user, so an index set by the program
        // does not touch the code. Without such a choice the code stays empty and the country
        // condition stays off.
        QComboBox *country
            = combo(addRow(QStringLiteral("Country:"), box), prefix + QStringLiteral("COUNTRY_NAME"), countries());
        QObject::connect(country, &QComboBox::activated, country,
            [country, &countryCode] { countryCode = country->currentData().toString(); });
    }

    void buildAddress()
    {
        QVBoxLayout *box = nullptr;
        tab(QStringLiteral("Company"), m_mode.profile, box);
        auto *group = new QGroupBox(QStringLiteral("Business Address:"));
        auto *inner = new QVBoxLayout(group);
        addressRows(inner, QStringLiteral("V"), m_countryCode);
        box->addWidget(group);
        if (contact()) {
            const auto user = [this] { return rt::clip(buffer<USER_SYS_Record>(USER_SYS::info()).ID_NO.str()); };
            entry(addRow(QStringLiteral("Assign to:"), box), QStringLiteral("VASSIGN_TO"), 15,
                pick(
                    QStringLiteral("VASSIGN_TO"), [](ui::WindowContext &c) { Valid_User(c); }, user));
            entry(addRow(QStringLiteral("Sales Area:"), box), QStringLiteral("VSALESAREA"), 10,
                pick(
                    QStringLiteral("VSALESAREA"), [](ui::WindowContext &c) { Valid_Area(c); },
                    [this] { return rt::clip(buffer<DB_AREA_Record>(DB_AREA::info()).AREA.str()); }));
            typedUser(QStringLiteral("VASSIGN_TO"));
            typedArea(QStringLiteral("VSALESAREA"));
        } else {
            // The stems build matching names: "EMPLOYEE" gives VSELEMPLOYEE for the choice and
            // VEMPLOYEE1 and VEMPLOYEE2 for the range. `prime` and GetCompanyProfile rely on that
            // pattern.
            for (const auto &[label, stem] :
                { std::pair { "No of Employees:", "EMPLOYEE" }, std::pair { "Revenue:", "REVENUE" } }) {
                QHBoxLayout *row = addRow(QString::fromLatin1(label), box);
                const QString s = QString::fromLatin1(stem);
                QComboBox *choice = combo(row, QStringLiteral("VSEL") + s,
                    { { QStringLiteral("All"), QStringLiteral("0") },
                        { QStringLiteral("Selected"), QStringLiteral("1") } });
                QLineEdit *from = addEntry(row, QStringLiteral("V") + s + u'1', 15);
                QLineEdit *to = addEntry(row, QStringLiteral("V") + s + u'2', 15);
                const auto follow = [choice, from, to] {
                    const bool on = choice->currentData().toString() == u"1";
                    from->setEnabled(on);
                    to->setEnabled(on);
                };
                QObject::connect(choice, &QComboBox::currentIndexChanged, choice, follow);
                // Called once by hand because the signal comes only when the index changes. At
                // this point nothing is chosen yet, so both range fields start disabled.
                follow();
            }
        }
        box->addStretch();
    }

    void buildPersonal()
    {
        QVBoxLayout *box = nullptr;
        tab(QStringLiteral("Personal"), m_mode.profile, box);
        QHBoxLayout *gender = addRow(QStringLiteral("Gender:"), box);
        check(gender, QStringLiteral("VGENDER_1"), QStringLiteral("Male"));
        check(gender, QStringLiteral("VGENDER_2"), QStringLiteral("Female"));
        QHBoxLayout *marital = addRow(QStringLiteral("Marital Status:"), box);
        int n = 0;
        // The order of the labels fixes the numbers: Single is VMARITAL_1 and Widowed is
        // VMARITAL_4, and GetContact stores them in MARITAL[0] to MARITAL[3]. Reordering the
        // labels would change the meaning of those slots.
        for (const char *label : { "Single", "Married", "Divorced", "Widowed" })
            check(marital, QStringLiteral("VMARITAL_%1").arg(++n), QString::fromLatin1(label));
        dates(box, QStringLiteral("Date of birth:"), QStringLiteral("VBIRTHDAY1"), QStringLiteral("VBIRTHDAY2"));
        QHBoxLayout *birthday = addRow(QStringLiteral("Birthday:"), box);
        // Read by `monthDay`, not as dates. The MMDD at the end of the name is what makes
        // `datesWhole` choose that reading.
        addEntry(birthday, QStringLiteral("VBIRTHDAYMMDD1"), 5);
        addEntry(birthday, QStringLiteral("VBIRTHDAYMMDD2"), 5);
        birthday->addWidget(new QLabel(QStringLiteral("(format in month-day)")));
        dates(box, QStringLiteral("Anniversary:"), QStringLiteral("VANNIVERSARY1"), QStringLiteral("VANNIVERSARY2"));
        QHBoxLayout *anniversary = addRow(QString(), box);
        addEntry(anniversary, QStringLiteral("VANNIVERSARYMMDD1"), 5);
        addEntry(anniversary, QStringLiteral("VANNIVERSARYMMDD2"), 5);
        combo(addRow(QStringLiteral("Job Title:"), box), QStringLiteral("VJOBTITLE"), listOf(QStringLiteral("LV4")),
            true);
        auto *group = new QGroupBox(QStringLiteral("Home Address:"));
        auto *inner = new QVBoxLayout(group);
        addressRows(inner, QStringLiteral("VHOME"), m_homeCountryCode);
        box->addWidget(group);
        box->addStretch();
    }

    void buildPhone()
    {
        QVBoxLayout *box = nullptr;
        tab(QStringLiteral("Phone"), m_mode.phone, box);
        auto *phones = new QGroupBox(QStringLiteral("Choose 2 phones"));
        phones->setObjectName(QStringLiteral("PHONEGROUP"));
        auto *phoneRow = new QHBoxLayout(phones);
        // Eight boxes for ten slots: `accept` fills the last two with 0. A ninth box would also
        // need the limit there raised.
        for (int n = 1; n <= 8; ++n)
            check(phoneRow, QStringLiteral("VPHONE_%1").arg(n), QStringLiteral("Phone %1").arg(n));
        box->addWidget(phones);
        // Where the phones are shown without a fax the whole fax group is hidden.
        auto *fax = new QGroupBox(QStringLiteral("Choose 1 Fax"));
        fax->setObjectName(QStringLiteral("FAXGROUP"));
        auto *faxRow = new QHBoxLayout(fax);
        for (int n = 1; n <= 2; ++n)
            check(faxRow, QStringLiteral("VFAX_%1").arg(n), QStringLiteral("Fax %1").arg(n));
        faxRow->addStretch();
        // The group is only hidden, not left out, because `accept` reads both fax boxes in every
        // mode.
        fax->setVisible(m_mode.fax);
        box->addWidget(fax);
        auto *titles = new QGroupBox(QStringLiteral("Phone Column Title"));
        auto *titleRows = new QVBoxLayout(titles);
        for (int n = 1; n <= 2; ++n)
            addEntry(addRow(QStringLiteral("Phone %1").arg(n), titleRows), QStringLiteral("VCOLTITLE_%1").arg(n), 20);
        box->addWidget(titles);
        box->addStretch();
    }

    void buildFieldList()
    {
        QVBoxLayout *box = nullptr;
        tab(m_mode.fieldList ? m_mode.fieldTab : QStringLiteral("Tab2"), m_mode.fieldList, box);
        if (contact()) {
            // A catalogue and a list of chosen fields are made even when the tab is hidden, since
            // `accept` calls `m_chosen->store` every time. The notes flag is set before INIT and
            // BUILDFIELDQ run, so it is in place when the catalogue is set up.
            auto c = std::make_unique<CCONTFILTEROBJ>(kmsys::records(context()));
            c->ADDCONTACTNOTES = m_notes;
            m_catalogue = std::move(c);
        } else {
            auto c = std::make_unique<CCOMPFILTEROBJ>(kmsys::records(context()));
            c->ADDCOMPANYNOTES = m_notes;
            m_catalogue = std::move(c);
        }
        m_chosen = std::make_unique<ChosenFields>(*m_catalogue);
        // Without the tab there is nothing to show, so the catalogue is not read and the tree
        // pointers stay null. The code that uses them runs only from controls created below this
        // point.
        if (!m_mode.fieldList)
            return;
        // The cast goes back to the class created above for the same kind, so both tests of
        // `contact()` have to agree. If INIT does not return 0 the field queue is not built; the
        // window still opens, with whatever entries the queue then holds.
        const std::int16_t init = contact() ? static_cast<CCONTFILTEROBJ &>(*m_catalogue).INIT(GV_CSYSTEM)
                                            : static_cast<CCOMPFILTEROBJ &>(*m_catalogue).INIT(GV_CSYSTEM);
        if (init == 0)
            m_catalogue->BUILDFIELDQ();
        m_chosen->load(m_settings, m_kind, m_mode.defaults);
        auto *lists = new QHBoxLayout;
        box->addLayout(lists);
        m_tree = new QTreeWidget;
        m_tree->setObjectName(QStringLiteral("FQLIST"));
        m_tree->setHeaderHidden(true);
        QTreeWidgetItem *group = nullptr;
        // Turns the flat queue into a tree of two levels: an entry of level 1 starts a group and
        // those after it become its children. Levels 1, 2, 2, 1 give two groups, the first with
        // two children. If the queue begins with a deeper level, `!group` makes that entry a top
        // item, so there is always a parent to add to.
        for (std::size_t i = 0; i < m_catalogue->FILFIELDQ.size(); ++i) {
            const kmcrm::FieldEntry &f = m_catalogue->FILFIELDQ[i];
            auto *item = new QTreeWidgetItem({ rt::clip(f.FIELDNAME.str()) });
            // The position in the queue travels with the item, because a child's place in the tree
            // says nothing about it. Add reads it back to tell `m_chosen` which catalogue entry is
            // meant.
            item->setData(0, Qt::UserRole, qulonglong(i));
            if (f.TREELEVEL == 1 || !group) {
                m_tree->addTopLevelItem(item);
                group = item;
            } else {
                group->addChild(item);
            }
        }
        lists->addWidget(m_tree);
        auto *buttons = new QVBoxLayout;
        lists->addLayout(buttons);
        m_chosenList = new QTreeWidget;
        m_chosenList->setObjectName(QStringLiteral("EQLIST"));
        m_chosenList->setRootIsDecorated(false);
        m_chosenList->setHeaderLabels({ QStringLiteral("Position"), m_mode.fieldColumn });
        lists->addWidget(m_chosenList);
        addButton(
            QStringLiteral("ADD"), QStringLiteral("Add"),
            [this] {
                if (QTreeWidgetItem *item = m_tree->currentItem())
                    m_chosen->add(std::size_t(item->data(0, Qt::UserRole).toULongLong()));
                showChosen(m_chosenList->topLevelItemCount() > 0 ? chosenRow() : 0);
            },
            buttons);
        addButton(
            QStringLiteral("REMOVE"), QStringLiteral("Remove"),
            [this] {
                m_chosen->remove(chosenRow());
                // `chosenRow` still sees the old list here, as only `showChosen` rebuilds it. The
                // same row number therefore selects the entry that moved up into the gap. Removing
                // the last of three (row 2) asks for row 2 again, and `showChosen` brings it down
                // to row 1.
                showChosen(chosenRow());
            },
            buttons);
        // The move buttons show arrows; the words stay as their accessible names and tips.
        for (const bool down : { true, false }) {
            QAbstractButton *move = addButton(
                down ? QStringLiteral("MOVEDOWN") : QStringLiteral("MOVEUP"), QString(),
                [this, down] {
                    // The row returned by the move is the one selected afterwards, so pressing the
                    // button repeatedly goes on from there.
                    showChosen(down ? m_chosen->moveDown(chosenRow()) : m_chosen->moveUp(chosenRow()));
                },
                buttons);
            const QString word = down ? QStringLiteral("Move down") : QStringLiteral("Move up");
            move->setAccessibleName(word);
            move->setToolTip(word);
            move->setIcon(move->style()->standardIcon(down ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
        }
        addButton(
            QStringLiteral("SELECTVIEW"), QStringLiteral("Select View"),
            [this] {
                const QString type = contact() ? QStringLiteral("MG1") : QStringLiteral("MG2");
                if (!select([&](ui::WindowContext &c) { BrowseViewSet(c, QString(), type); }))
                    return;
                // The view's field list is taken from MEMO1 of the record the selection window
                // left in the buffer. Leaving that window without a choice returns above and keeps
                // the present list.
                m_chosen->fromViewSet(buffer<KM_CTRL_Record>(KM_CTRL::info()).MEMO1.str());
                showChosen(0);
            },
            buttons);
        buttons->addStretch();
        showChosen(0);
    }
    std::size_t chosenRow() const
    {
        // With no current row the index is -1, which is raised to 0 so that the conversion to an
        // unsigned type cannot turn it into a huge number.
        return std::size_t(std::max(0, m_chosenList->indexOfTopLevelItem(m_chosenList->currentItem())));
    }
    // The visible list is rebuilt from `m_chosen` after each change, so `m_chosen` is what counts
    // and the widget only shows it. Positions are numbered from 1 while `current` counts from 0; a
    // value past the end selects the last row, and an empty list selects nothing.
    void showChosen(std::size_t current)
    {
        m_chosenList->clear();
        int pos = 0;
        for (const auto &e : m_chosen->entries())
            m_chosenList->addTopLevelItem(new QTreeWidgetItem({ QString::number(++pos), e.name }));
        if (pos > 0)
            m_chosenList->setCurrentItem(
                m_chosenList->topLevelItem(int(std::min<std::size_t>(current, std::size_t(pos - 1)))));
    }

    void buildLabel()
    {
        QVBoxLayout *box = nullptr;
        tab(QStringLiteral("Mailing Label"), m_mode.mailingLabel, box);
        combo(addRow(QStringLiteral("Mailing Label:"), box), QStringLiteral("VMAILLABEL"), labels());
        box->addStretch();
    }

    void buildProduct()
    {
        QVBoxLayout *box = nullptr;
        tab(QStringLiteral("Product"), m_mode.product, box);
        entry(addRow(QStringLiteral("Product:"), box), QStringLiteral("VPROD1"), 15,
            pick(
                QStringLiteral("VPROD1"), [](ui::WindowContext &c) { Valid_Product(c); },
                [this] { return rt::clip(buffer<PRODUCT_Record>(PRODUCT::info()).PROD_CODE.str()); }));
        typed(QStringLiteral("VPROD1"), PRODUCT::info(), "PROD_CODE_KEY",
            [this](const QString &v) { buffer<PRODUCT_Record>(PRODUCT::info()).PROD_CODE = v; });
        dates(box, QStringLiteral("Transaction Date:"), QStringLiteral("VINVDATE1"), QStringLiteral("VINVDATE2"));
        box->addWidget(new QLabel(contact()
                ? QStringLiteral("(Note: contact must link to a customer account to use the above condition)")
                : QStringLiteral("(Note: company must link to a customer account to use the above condition)")));
        box->addStretch();
    }

    void buildOrder()
    {
        QVBoxLayout *box = nullptr;
        tab(QStringLiteral("Order"), m_mode.order, box);
        // The two sort boxes don't exist when the mode has no order tab. `accept` tests the same
        // flag before it reads them.
        if (!m_mode.order)
            return;
        std::vector<std::pair<QString, QString>> pairs;
        for (const SortPair &p : sortPairs(m_kind))
            pairs.emplace_back(p.name, p.name);
        auto *group = new QGroupBox(QStringLiteral("Order report by:"));
        auto *inner = new QVBoxLayout(group);
        const QString start = contact() ? QStringLiteral("Name") : QStringLiteral("CompanyName");
        for (const auto &[label, name] :
            { std::pair { "Primary Sort:", "PRIMARYSORT" }, std::pair { "Secondary Sort:", "SECONDARYSORT" } }) {
            QComboBox *c = combo(addRow(QString::fromLatin1(label), inner), QString::fromLatin1(name), pairs);
            // Both sorts start on the same name. If `sortPairs` did not contain it, `findData`
            // would return -1 and the box would show no choice.
            c->setCurrentIndex(c->findData(start));
        }
        box->addWidget(group);
        box->addStretch();
        // A starting value for the working copy, "Name,Name" for contacts and
        // "CompanyName,CompanyName" for companies. `accept` replaces it with the expression built
        // from the two boxes.
        m_settings.R_RPTORDER = start + u',' + start;
    }

    void prime()
    {
        setText(QStringLiteral("VRPTTITLE"), m_title.toUpper());
        // The list has to match the controls that were built: the gender and marital boxes are
        // found only in a contact prompt without a saved filter, while the phone and fax boxes are
        // found in all of them.
        const QStringList ticked = contact() && !m_filter
            ? QStringList { QStringLiteral("VGENDER_1"), QStringLiteral("VGENDER_2"), QStringLiteral("VMARITAL_1"),
                  QStringLiteral("VMARITAL_2"), QStringLiteral("VMARITAL_3"), QStringLiteral("VMARITAL_4"),
                  QStringLiteral("VPHONE_1"), QStringLiteral("VPHONE_2"), QStringLiteral("VFAX_1") }
            : QStringList { QStringLiteral("VPHONE_1"), QStringLiteral("VPHONE_2"), QStringLiteral("VFAX_1") };
        for (const QString &name : ticked)
            static_cast<QCheckBox *>(control(name))->setChecked(true);
        setText(QStringLiteral("VCOLTITLE_1"), QStringLiteral("Phone1"));
        setText(QStringLiteral("VCOLTITLE_2"), QStringLiteral("Phone2"));
        // Selects by the stored value, so the shown wording can change without touching these
        // calls. For companies, going from no choice to "0" also triggers the handler that keeps
        // the range fields disabled.
        const auto choose = [this](const QString &name, const QString &value) {
            auto *c = static_cast<QComboBox *>(control(name));
            c->setCurrentIndex(c->findData(value));
        };
        if (m_filter) {
        } else if (contact()) {
            choose(QStringLiteral("VCONTACTSTATUS"), QStringLiteral("0"));
            choose(QStringLiteral("VPRIVATE"), QStringLiteral("0"));
            choose(QStringLiteral("VMARKED"), QStringLiteral("A"));
        } else {
            choose(QStringLiteral("VSELEMPLOYEE"), QStringLiteral("0"));
            choose(QStringLiteral("VSELREVENUE"), QStringLiteral("0"));
        }
        auto *label = static_cast<QComboBox *>(control(QStringLiteral("VMAILLABEL")));
        // With no label types on file the box stays without a choice and R_MAILLABEL becomes
        // empty.
        label->setCurrentIndex(label->count() > 0 ? 0 : -1);
        // The selection handed in by the caller is dropped and every USERFLAG is set to -1. A
        // range prompt opened without kPromptPrime does not come here and keeps the caller's
        // selection.
        m_userFields = kmcrm::UserFieldCriteria();
        m_userFields.USERFLAG.fill(-1);
    }

    // OK's date pairs: a Date Entered or Updated "from" alone reaches 1 January 2200; an incomplete
    // pair of the others keeps the window open with the focus on its missing date.
    bool datesWhole(const QStringList &openEnded, const QStringList &pairs)
    {
        const QString picture = GV_CSYSTEM.FM.DT.str();
        // Only a missing end is filled in, and only when a start was given; an end on its own is
        // left as it is. The date goes through the system's picture because the field is read back
        // with that same picture. It stays in the field even if a later pair sends the user back.
        for (const QString &stem : openEnded)
            if (date(stem + u'1') != 0 && date(stem + u'2') == 0)
                setText(stem + u'2', rt::FORMAT(QString::number(openEndDate()), picture).trimmed());
        for (const QString &stem : pairs) {
            const bool monthDayPair = stem.endsWith(QStringLiteral("MMDD"));
            // Both forms are plain numbers with 0 for blank, so one check does for dates and
            // month-days alike. A blank VBIRTHDAYMMDD1 beside "03-15" compares 0 with 315, and the
            // focus goes to the field ending in 1. The first incomplete pair ends the check.
            const std::int32_t from = monthDayPair ? monthDay(stem + u'1') : date(stem + u'1');
            const std::int32_t to = monthDayPair ? monthDay(stem + u'2') : date(stem + u'2');
            const PairGap gap = pairGap(from, to);
            if (gap != PairGap::None) {
                control(stem + (gap == PairGap::From ? u'1' : u'2'))->setFocus();
                return false;
            }
        }
        return true;
    }

    void ok()
    {
        if (m_filter) {
            filterOk();
            return;
        }
        // A blank upper end is replaced with the highest value, so leaving it empty means "to the
        // end" and not an empty range. A blank lower end needs no such help, since blank sorts
        // first. This writes into the fields because `write` reads them from there.
        const QString to = contact() ? QStringLiteral("VID_NO2") : QStringLiteral("VACC_CODE2");
        if (rt::clip(text(to)).isEmpty())
            setText(to, highestId());
        if (rt::clip(text(QStringLiteral("VNAME2"))).isEmpty())
            setText(QStringLiteral("VNAME2"), highestName());
        // These two pairs may be left open at the end. The others must be given whole or not at
        // all, and the contact window has more of them because only it builds the Personal tab.
        const QStringList openEnded { QStringLiteral("VDATEENTER"), QStringLiteral("VDATEUPDATE") };
        const QStringList pairs = contact()
            ? QStringList { QStringLiteral("VBIRTHDAY"), QStringLiteral("VBIRTHDAYMMDD"),
                  QStringLiteral("VANNIVERSARY"), QStringLiteral("VANNIVERSARYMMDD"), QStringLiteral("VINVDATE") }
            : QStringList { QStringLiteral("VINVDATE") };
        if (!datesWhole(openEnded, pairs))
            return;
        accept();
    }

    // A blank filter keeps the window open without a word; so does one transaction date alone.
    void filterOk()
    {
        // The test is on the description alone. The OID was set when that text was looked up or
        // picked.
        if (rt::clip(text(QStringLiteral("VFILTERDESC"))).isEmpty()) {
            control(QStringLiteral("VFILTERDESC"))->setFocus();
            return;
        }
        // No open-ended pairs here, as the filter prompt has no entered or updated dates. VINVDATE
        // exists even when the Product tab is hidden.
        if (!datesWhole({}, { QStringLiteral("VINVDATE") }))
            return;
        accept();
    }

    // The output choices both kinds of prompt write into the working copy.
    void accept()
    {
        // The settings must be complete before `write` runs, because the write helpers copy
        // `m_settings` into the caller's record as a whole. Anything set after that call would be
        // lost. The request is posted last, and it is what makes the entry function return 0.
        kmcrm::ReportSettings &s = m_settings;
        // Box numbers start at 1 and slots at 0, so VPHONE_1 goes to R_PHONE[0] and VPHONE_8 to
        // R_PHONE[7]. Slots 8 and 9 have no box and are set to 0, so nothing from an earlier run
        // stays ticked.
        for (int n = 1; n <= 10; ++n)
            s.R_PHONE[std::size_t(n - 1)] = n <= 8 ? ticked(QStringLiteral("VPHONE_%1").arg(n)) : 0;
        s.R_FAX = { ticked(QStringLiteral("VFAX_1")), ticked(QStringLiteral("VFAX_2")), 0 };
        s.R_EMAIL = {};
        s.R_COLTITLE[0] = text(QStringLiteral("VCOLTITLE_1"));
        s.R_COLTITLE[1] = text(QStringLiteral("VCOLTITLE_2"));
        s.R_COLTITLE[2] = QString();
        s.R_COLTITLE[3] = QString();
        s.R_MAILLABEL = option(QStringLiteral("VMAILLABEL"));
        s.R_RPTTITLE = text(QStringLiteral("VRPTTITLE"));
        // Writes the chosen fields into the same working copy, so it too has to come before
        // `write`.
        m_chosen->store(s);
        if (m_mode.order)
            s.R_RPTORDER = orderExpression(
                m_kind, option(QStringLiteral("PRIMARYSORT")), option(QStringLiteral("SECONDARYSORT")));
        if (write)
            write(*this);
        post(ui::RequestCompleted);
    }

    PromptKind m_kind;
    PromptMode m_mode;
    QString m_heading;
    QString m_title;
    std::int32_t m_options;
    std::uint8_t m_notes;
    QTabWidget *m_tabs = nullptr;
    QTreeWidget *m_tree = nullptr;
    QTreeWidget *m_chosenList = nullptr;
    // `m_chosen` is built on the catalogue and is declared after it, so it is destroyed first.
    // Keep the two in this order.
    std::unique_ptr<kmcrm::FieldCatalogue> m_catalogue;
    std::unique_ptr<ChosenFields> m_chosen;
    // Keyed by field name and filled by `entry`; `typed` reads it when a value is not found.
    std::map<QString, std::function<void()>> m_lookups;
};

// Turns a text into a selection flag. A field holding only blanks counts as empty, so it does not
// switch its condition on.
std::uint8_t set(const QString &value)
{
    return rt::clip(value).isEmpty() ? 0 : 1;
}

// What both criteria records take alike on OK.
template <typename Criteria>
void writeShared(Criteria &k, const CriteriaWindow &v, kmcrm::UserFieldCriteria &userFields)
{
    // The template works for both records because they use the same names for these fields. Values
    // are stored even when blank; the SEL flags set below say which conditions count.
    k.STATE = v.text(QStringLiteral("VSTATE"));
    k.CITY = v.text(QStringLiteral("VCITY")).left(20);
    k.ZIPCODE = v.text(QStringLiteral("VZIPCODE"));
    k.COUNTRY = v.m_countryCode;
    k.CATEGORYCODE = v.m_categoryCode;
    k.SALESAREA = v.text(QStringLiteral("VSALESAREA"));
    k.DATEENTER1 = v.date(QStringLiteral("VDATEENTER1"));
    k.DATEENTER2 = v.date(QStringLiteral("VDATEENTER2"));
    k.DATEUPDATE1 = v.date(QStringLiteral("VDATEUPDATE1"));
    k.DATEUPDATE2 = v.date(QStringLiteral("VDATEUPDATE2"));
    k.INVDATE1 = v.date(QStringLiteral("VINVDATE1"));
    k.INVDATE2 = v.date(QStringLiteral("VINVDATE2"));
    k.PROD1 = v.text(QStringLiteral("VPROD1"));
    k.SELSTATE = set(k.STATE);
    // Tests the field itself and not the copy, which was cut to 20 characters above.
    k.SELCITY = set(v.text(QStringLiteral("VCITY")));
    k.SELZIPCODE = set(k.ZIPCODE);
    k.SELCOUNTRY = set(k.COUNTRY);
    // Goes by the visible text, not the code. Clearing the field leaves `m_categoryCode` filled,
    // so a test of the code would keep the condition on after the user had removed it.
    k.SELCATEGORY = set(v.text(QStringLiteral("VCATEGORY")));
    k.SELSALESAREA = set(k.SALESAREA);
    k.SELPRODUCT = set(k.PROD1);
    // Either end is enough. With only a start typed, `datesWhole` has already filled in the end,
    // so both are normally set by now.
    k.SELDATEENTER = k.DATEENTER1 != 0 || k.DATEENTER2 != 0;
    k.SELDATEUPDATE = k.DATEUPDATE1 != 0 || k.DATEUPDATE2 != 0;
    k.SELINVDATE = k.INVDATE1 != 0 || k.INVDATE2 != 0;
    // Assigns only the ReportSettings part, so the criteria filled in above are not touched.
    static_cast<kmcrm::ReportSettings &>(k) = v.m_settings;
    userFields = v.m_userFields;
}

// The saved filter and the product condition the filter prompts hand back; the user-field
// selection comes back cleared, so a run takes only what its own prompt left.
template <typename Criteria>
void writeFilter(Criteria &k, const CriteriaWindow &v, kmcrm::UserFieldCriteria &userFields)
{
    // The OID identifies the filter and the description is the text shown with it. Other criteria
    // in the record are not changed here; the company prompt resets its own ranges afterwards.
    k.FILTEROID = v.m_filterOid;
    k.FILTERDESC = v.text(QStringLiteral("VFILTERDESC"));
    k.INVDATE1 = v.date(QStringLiteral("VINVDATE1"));
    k.INVDATE2 = v.date(QStringLiteral("VINVDATE2"));
    k.PROD1 = v.text(QStringLiteral("VPROD1"));
    // Where the Product tab is hidden the field is blank, so this gives 0 and switches off a
    // product condition the record may have carried in from an earlier run.
    k.SELPRODUCT = set(k.PROD1);
    k.SELINVDATE = k.INVDATE1 != 0 || k.INVDATE2 != 0;
    static_cast<kmcrm::ReportSettings &>(k) = v.m_settings;
    userFields = v.m_userFields;
}

} // namespace

// The record is passed twice, once for its report settings and once for its notes flag. Apart from
// what `writeFilter` sets, it keeps the values it came with. On Cancel nothing is written and 1 is
// returned.
std::int16_t GetContactFilter(ui::WindowContext &context, const QString &name, const QString &title,
    std::int16_t mode, CCONTACTCRITERIA &k, std::int32_t options, kmcrm::UserFieldCriteria &userFields)
{
    CriteriaWindow w(context, PromptKind::Contact, mode, name, title, options, k, k.ADDCONTACTNOTES, userFields, true);
    w.write = [&k, &userFields](CriteriaWindow &v) { writeFilter(k, v, userFields); };
    return w.run() == ui::RequestCompleted ? 0 : 1;
}

std::int16_t GetCompanyProfileFilter(ui::WindowContext &context, const QString &name, const QString &title,
    std::int16_t mode, CCOMPANYCRITERIA &k, std::int32_t options, kmcrm::UserFieldCriteria &userFields)
{
    CriteriaWindow w(context, PromptKind::Company, mode, name, title, options, k, k.ADDCOMPANYNOTES, userFields, true);
    w.write = [&k, &userFields](CriteriaWindow &v) {
        writeFilter(k, v, userFields);
        // The ranges open wide: the saved filter alone chooses.
        k.ACC_CODE1 = QString();
        // The upper ends get the highest values, just as `ok` does for blank ones, so the ID and
        // name ranges let every company through to the saved filter.
        k.ACC_CODE2 = highestId();
        k.COMPANY_NAME1 = QString();
        k.COMPANY_NAME2 = highestName();
        k.ZIPCODE = QString();
        k.CITY = QString();
        k.STATE = QString();
        k.COUNTRY = QString();
        k.CATEGORYCODE = QString();
        k.GRPCODE = QString();
        k.SALESAREA = QString();
        k.SALESPERSON = QString();
        k.REVENUE1 = rt::Decimal();
        k.REVENUE2 = rt::Decimal();
        k.EMPLOYEE1 = 0;
        k.EMPLOYEE2 = 0;
        k.DATEENTER1 = 0;
        k.DATEENTER2 = 0;
        k.DATEUPDATE1 = 0;
        k.DATEUPDATE2 = 0;
        // SELPRODUCT and SELINVDATE are not in these lists: they keep what `writeFilter` took from
        // the prompt, since the product condition works alongside the saved filter.
        k.SELZIPCODE = k.SELCITY = k.SELSTATE = k.SELCOUNTRY = k.SELCATEGORY = k.SELGRP = 0;
        k.SELSALESAREA = k.SELSALESPERSON = k.SELREVENUE = k.SELEMPLOYEE = k.SELDATEENTER = k.SELDATEUPDATE = 0;
    };
    return w.run() == ui::RequestCompleted ? 0 : 1;
}

// The lambda holds references to the caller's records. That works because the window is local and
// `run` returns before this function ends. `write` has to be set before `run`, as `accept` skips
// it when it is empty.
std::int16_t GetContact(ui::WindowContext &context, std::int16_t mode, CCONTACTCRITERIA &k, const QString &heading,
    const QString &title, std::int32_t options, kmcrm::UserFieldCriteria &userFields)
{
    CriteriaWindow w(context, PromptKind::Contact, mode, heading, title, options, k, k.ADDCONTACTNOTES, userFields);
    w.write = [&k, &userFields](CriteriaWindow &v) {
        writeShared(k, v, userFields);
        k.ID_NO1 = v.text(QStringLiteral("VID_NO1"));
        k.ID_NO2 = v.text(QStringLiteral("VID_NO2"));
        k.NAME1 = v.text(QStringLiteral("VNAME1"));
        k.NAME2 = v.text(QStringLiteral("VNAME2"));
        k.LASTNAME1 = v.text(QStringLiteral("VLASTNAME1"));
        k.LASTNAME2 = v.text(QStringLiteral("VLASTNAME2"));
        k.MARKED = v.option(QStringLiteral("VMARKED"));
        k.TYPECODE = v.m_typeCode;
        k.SOURCE = v.text(QStringLiteral("VSOURCE"));
        k.MEMBEROID = v.m_memberOid;
        k.ASSIGN_TO = v.text(QStringLiteral("VASSIGN_TO"));
        k.ENTERED_BY = v.text(QStringLiteral("VENTERED_BY"));
        k.JOBTITLE = v.text(QStringLiteral("VJOBTITLE"));
        // Kept as the texts "1" and "0", Male first and Female second: with only Female ticked the
        // pair is "0", "1".
        k.GENDER = { QString::number(v.ticked(QStringLiteral("VGENDER_1"))),
            QString::number(v.ticked(QStringLiteral("VGENDER_2"))) };
        for (int n = 1; n <= 4; ++n)
            k.MARITAL[std::size_t(n - 1)] = QString::number(v.ticked(QStringLiteral("VMARITAL_%1").arg(n)));
        k.BIRTHDAY1 = v.date(QStringLiteral("VBIRTHDAY1"));
        k.BIRTHDAY2 = v.date(QStringLiteral("VBIRTHDAY2"));
        k.BIRTHDAYMMDD1 = v.monthDay(QStringLiteral("VBIRTHDAYMMDD1"));
        k.BIRTHDAYMMDD2 = v.monthDay(QStringLiteral("VBIRTHDAYMMDD2"));
        k.ANNIVERSARY1 = v.date(QStringLiteral("VANNIVERSARY1"));
        k.ANNIVERSARY2 = v.date(QStringLiteral("VANNIVERSARY2"));
        k.ANNIVERSARYMMDD1 = v.monthDay(QStringLiteral("VANNIVERSARYMMDD1"));
        k.ANNIVERSARYMMDD2 = v.monthDay(QStringLiteral("VANNIVERSARYMMDD2"));
        k.HOMESTATE = v.text(QStringLiteral("VHOMESTATE"));
        k.HOMECITY = v.text(QStringLiteral("VHOMECITY")).left(20);
        k.HOMEZIPCODE = v.text(QStringLiteral("VHOMEZIPCODE"));
        k.HOMECOUNTRY = v.m_homeCountryCode;
        k.CONTACTSTATUS = v.option(QStringLiteral("VCONTACTSTATUS"));
        k.PRIVATE = v.option(QStringLiteral("VPRIVATE"));
        // As with the category, the visible text decides and not the code, because clearing the
        // field leaves the code in place.
        k.SELTYPE = set(v.text(QStringLiteral("VTYPE")));
        k.SELSOURCE = set(k.SOURCE);
        k.SELMEMBER = set(k.MEMBEROID);
        k.SELASSIGN_TO = set(k.ASSIGN_TO);
        k.SELJOBTITLE = set(k.JOBTITLE);
        k.SELHOMESTATE = set(k.HOMESTATE);
        k.SELHOMECITY = set(v.text(QStringLiteral("VHOMECITY")));
        k.SELHOMEZIPCODE = set(k.HOMEZIPCODE);
        k.SELHOMECOUNTRY = set(k.HOMECOUNTRY);
        k.SELLASTNAME = set(k.LASTNAME2);
        k.SELBIRTHDAY = k.BIRTHDAY1 != 0 || k.BIRTHDAY2 != 0;
        k.SELANNIVERSARY = k.ANNIVERSARY1 != 0 || k.ANNIVERSARY2 != 0;
    };
    return w.run() == ui::RequestCompleted ? 0 : 1;
}

// Takes the heading as `listName`, after the record, while GetContactFilter and
// GetCompanyProfileFilter take theirs before the mode. The result is the same 0 for OK and 1 for
// anything else.
std::int16_t GetCompanyProfile(ui::WindowContext &context, std::int16_t mode, CCOMPANYCRITERIA &k,
    const QString &listName, const QString &title, std::int32_t options, kmcrm::UserFieldCriteria &userFields)
{
    CriteriaWindow w(context, PromptKind::Company, mode, listName, title, options, k, k.ADDCOMPANYNOTES, userFields);
    w.write = [&k, &userFields](CriteriaWindow &v) {
        writeShared(k, v, userFields);
        k.ACC_CODE1 = v.text(QStringLiteral("VACC_CODE1"));
        k.ACC_CODE2 = v.text(QStringLiteral("VACC_CODE2"));
        k.COMPANY_NAME1 = v.text(QStringLiteral("VNAME1"));
        k.COMPANY_NAME2 = v.text(QStringLiteral("VNAME2"));
        k.GRPCODE = v.m_typeCode;
        k.SALESPERSON = v.text(QStringLiteral("VSALESPERSON"));
        // The picture decides how the typed amount is read. Text that does not fit it gives a
        // default Decimal instead of an error, and the window does not stop for it.
        k.REVENUE1 = rt::deformatNumber(v.text(QStringLiteral("VREVENUE1")), QStringLiteral("@n-15.2"))
                         .value_or(rt::Decimal());
        k.REVENUE2 = rt::deformatNumber(v.text(QStringLiteral("VREVENUE2")), QStringLiteral("@n-15.2"))
                         .value_or(rt::Decimal());
        // Blank or unreadable text gives 0, as Qt's `toInt` returns 0 when it fails.
        k.EMPLOYEE1 = v.text(QStringLiteral("VEMPLOYEE1")).trimmed().toInt();
        k.EMPLOYEE2 = v.text(QStringLiteral("VEMPLOYEE2")).trimmed().toInt();
        k.SELGRP = set(v.text(QStringLiteral("VGRP")));
        k.SELSALESPERSON = set(k.SALESPERSON);
        // The flag comes from the All/Selected box and not from the range fields, so amounts left
        // in the disabled fields have no effect under All. "1" gives 1, while "0" and no choice at
        // all both give 0.
        k.SELREVENUE = std::uint8_t(v.option(QStringLiteral("VSELREVENUE")).toInt());
        k.SELEMPLOYEE = std::uint8_t(v.option(QStringLiteral("VSELEMPLOYEE")).toInt());
    };
    return w.run() == ui::RequestCompleted ? 0 : 1;
}

} // namespace kmrpta
