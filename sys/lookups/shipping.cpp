#include "sys/lookups/shipping.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_com_do.h"
#include "data/dictionary/tables/a_sysdef.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/formsheet.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <mutex>
#include <optional>

namespace
{

// Guards g_hooks, which is reached only through the two functions below.
std::mutex g_hooksLock;
AreaHooks g_hooks;

} // namespace

void setAreaHooks(const AreaHooks &hooks)
{
    std::lock_guard<std::mutex> lock(g_hooksLock);
    g_hooks = hooks;
}

// Hands out a copy, so the lock is free again before a hook is called, and a hook that itself asks
// for the hooks cannot block on it. Each hook may be empty and has to be tested before use.
AreaHooks areaHooks()
{
    std::lock_guard<std::mutex> lock(g_hooksLock);
    return g_hooks;
}

namespace kmsys
{

// Gives one more than the account's highest number: with addresses 1, 2 and 5 the next is 6, as
// gaps are not filled. It reads through A_COM_DO so that the address being edited in the COM_DO
// buffer stays untouched.
std::int16_t nextShippingNumber(abc::Context &db, const QString &account)
{
    abc::FileManager &other = kmdata::Access_A_COM_DO(db);
    if (!GV_CHKOPEN.OPENFILE(other).ok())
        return 1;
    auto &rec = kmdata::A_COM_DO_RECORD(db);
    other.clearBuffer();
    rec.ACC_CODE = account;
    // The largest possible number places the read behind the account's last address, so one step
    // back lands on the highest number in use.
    rec.NUM = std::numeric_limits<std::int16_t>::max();
    other.setFrom(other.info().keyIndex("ACC_CODE_KEY"));
    // For an account without addresses the step back ends on another account's record or on none,
    // so the account is compared before its number is used. The numbers then start at 1.
    if (other.previous().ok() && rec.ACC_CODE.str().compare(rt::clip(account), Qt::CaseInsensitive) == 0)
        return std::int16_t(rec.NUM + 1);
    return 1;
}

// Draws a number and calls write with it inside one transaction. The number is valid only during
// that call, so the record has to be stored there.
store::Error addShippingAddress(
    abc::Context &db, const QString &account, const std::function<store::Error(std::int16_t)> &write)
{
    // The write lock is taken before the number is read: another workstation's add waits for this one.
    abc::FileManager &addresses = kmdata::Access_A_COM_DO(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(addresses))
        return e;
    // The file is opened before the transaction that names it begins.
    store::Transaction unit(db.session(), { addresses.fileName() });
    if (!unit.ok())
        return unit.error();
    // An error from write leaves before the commit, so the add is not kept.
    if (store::Error e = write(nextShippingNumber(db, account)))
        return e;
    return unit.commit();
}

// Turns the packed fifth line into readable text. Characters 1 to 3 are the country code and the
// next ten the post code, so "ABC50450" is shown as the post code padded to ten places, a space
// and the country's name.
QString shippingFifthLine(abc::Context &db, const QString &addr5)
{
    const QString postCode = addr5.mid(3, 10).leftJustified(10);
    abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
    auto &hvc = kmdata::HV_COUNTRY_RECORD(db);
    if (GV_CHKOPEN.OPENFILE(countries).ok()) {
        countries.clearBuffer();
        hvc.COUNTRY_CODE = addr5.left(3);
        // A blank code is not looked up. For a blank or unknown code, or a country table that does
        // not open, the post code stands alone.
        if (!rt::clip(addr5.left(3)).isEmpty() && countries.fetch("PK_COUNTRY_CODE").ok())
            return QString(postCode + QLatin1Char(' ') + hvc.COUNTRY_NAME.str()).left(40);
    }
    return rt::clip(postCode);
}

// Describes the list without its address column, which Valid_DOAddr adds because it needs the
// caller's context to look up country names.
LookupMember shippingMember(const QString &account)
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_DOAddr");
    m.title = [](std::int32_t) { return QStringLiteral("Select a Shipping Address"); };
    m.tabs = { QStringLiteral("By &Number") };
    m.orders = { ui::SortOrder::on(QStringLiteral("ACC_CODE_KEY"))
                     .range({ rt::clip(account) })
                     .locate(ui::LocatorKind::Step, QStringLiteral("NUM"))
                     .typedOnList() };
    m.columns = { { QStringLiteral("Number"), QStringLiteral("NUM"), QStringLiteral("@n2") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    // The account is captured by value, so the form callback does not depend on the caller's
    // string staying alive.
    m.form = [account](ui::WindowContext &c) { UpdateDO_Addr1(c, account); };
    return m;
}

} // namespace kmsys

namespace
{

// The address table as the form sees it while its account is not stored: the buffer and the
// table's checks, and writes that keep the address in the buffer for the caller.
class DraftAddress : public ui::RecordFile
{
public:
    explicit DraftAddress(ui::TableRows &rows)
        : m_rows(rows)
    {
    }
    // What concerns the buffer and the checks goes on to the real table, so a draft is primed and
    // validated like a stored address.
    QString label() const override { return m_rows.label(); }
    ui::RecordAccess &record() override { return m_rows.record(); }
    void prime() override { m_rows.prime(); }
    ui::FileResult load(ui::RowId id) override { return m_rows.load(id); }
    // The three writes return a default result and leave the table alone. The form then goes
    // through its usual closing steps, and the finished address stays in the COM_DO buffer, where
    // EditDO_Addr picks it up.
    ui::FileResult insert() override { return {}; }
    ui::FileResult update() override { return {}; }
    ui::FileResult remove() override { return {}; }
    ui::RowId position() const override { return 0; }
    int validateFields(bool showMessage) override { return m_rows.validateFields(showMessage); }

private:
    ui::TableRows &m_rows;
};

class UpdateShippingWindow : public kmsys::LookupForm
{
public:
    // The billing record is kept as a pointer and has to outlive the window. A draft number is
    // given when the caller does the numbering, and it also turns off the second draw in
    // TakeCompleted.
    UpdateShippingWindow(ui::WindowContext &context, ui::RecordFile &rows, const QString &account,
        const kmdata::COMPANY_Record *billing, std::optional<std::int16_t> draftNumber = std::nullopt)
        : LookupForm(context, QStringLiteral("UpdateDO_Addr1"), rows)
        , m_account(rt::clip(account))
        , m_billing(billing)
        , m_draftNumber(draftNumber)
    {
    }

    // What the closing steps add to the city and state lists.
    QString city, state, postCode, countryCode;

    rt::Level Init() override
    {
        setTitles(QStringLiteral("Record Will Be Added"), QStringLiteral("Record Will Be Changed"));
        QFormLayout *general = ui::addSheetPage(*this, QStringLiteral("General"));
        // Sends the fields added from here on to the sheet page, until the layout is set back to
        // null below.
        setFieldLayout(general);
        QWidget *accountEntry
            = addField(QStringLiteral("Account :"), QStringLiteral("ACC_CODE"), QStringLiteral("@s10"));
        if (auto *edit = qobject_cast<QLineEdit *>(accountEntry))
            edit->setReadOnly(true);
        // The account's name beside its code, for display only.
        int accountRow = -1;
        QFormLayout::ItemRole role;
        // The row has to be asked for before the entry is removed, since afterwards the layout no
        // longer knows it. It stays -1 if the entry is not in this layout, and the entry is then
        // left where it is.
        general->getWidgetPosition(accountEntry, &accountRow, &role);
        m_accountName = new QLabel(window());
        m_accountName->setObjectName(QStringLiteral("ACC_NAME"));
        if (accountRow >= 0) {
            general->removeWidget(accountEntry);
            auto *line = new QHBoxLayout;
            line->addWidget(accountEntry);
            line->addWidget(m_accountName, 1);
            general->setLayout(accountRow, QFormLayout::FieldRole, line);
        }
        m_number = qobject_cast<QLineEdit *>(
            addField(QStringLiteral("Number:"), QStringLiteral("NUM"), QStringLiteral("@n_3")));
        addField(QStringLiteral("Address:"), QStringLiteral("SHIP_ADDR1"), QStringLiteral("@s40"));
        addField(QString(), QStringLiteral("SHIP_ADDR2"), QStringLiteral("@s40"));
        addField(QString(), QStringLiteral("SHIP_ADDR3"), QStringLiteral("@s40"));
        QFormLayout *rest = general;
        const AreaHooks hooks = areaHooks();
        // These entries are not bound to record fields, so the form neither fills nor stores them
        // by itself. The pick button is there only if its hook was set when the form opened.
        m_city = areaEntry(rest, QStringLiteral("City:"), QStringLiteral("CITY"), 20,
            hooks.validCity ? [this] { pickCity(); } : std::function<void()>());
        m_state = areaEntry(rest, QStringLiteral("State:"), QStringLiteral("STATE"), 20,
            hooks.validState ? [this] { pickState(); } : std::function<void()>());
        m_postCode = areaEntry(rest, QStringLiteral("Post Code:"), QStringLiteral("POSTCODE"), 10, {});
        m_country = new QComboBox(window());
        m_country->setObjectName(QStringLiteral("COUNTRY"));
        rest->addRow(QStringLiteral("Country:"), m_country);
        // The activated signal comes only from a choice by the user. When showCountry sets the
        // list itself, the code in m_countryCode is kept, even one that the list does not have.
        QObject::connect(m_country, &QComboBox::activated, m_country,
            [this] { m_countryCode = m_country->currentData().toString(); });
        for (const auto &[prompt, field] : { std::pair { "Telephone:", "SHIP_PHONE" }, std::pair { "Fax:", "SHIP_FAX" },
                 std::pair { "Attention:", "SHIP_ATTN" }, std::pair { "Email:", "SYSTEM4" } })
            addField(QString::fromLatin1(prompt), QString::fromLatin1(field), QStringLiteral("@s40"));
        setFieldLayout(nullptr);
        QAbstractButton *copy = addButton(QStringLiteral("Copy"), QStringLiteral("Copy "), [this] { copyBilling(); });
        copy->setToolTip(QStringLiteral("Copy Billing Address"));
        const rt::Level level = LookupForm::Init();
        // If the base Init did not go well, the record is not unpacked and no number is drawn.
        if (level != rt::Level::Benign)
            return level;
        abc::Context &db = kmsys::records(context());
        if (const std::optional<kmdata::COMPANY_Record> com = accountRecord())
            m_accountName->setText(rt::clip(com->COMPANYNAME.str()));
        fillCountries(db);
        ui::RecordAccess &rec = file().record();
        if (request() == ui::InsertRecord) {
            // A draft takes the caller's number. Otherwise the number is a proposal, since another
            // workstation may take it before this form is saved.
            m_drawn = m_draftNumber ? *m_draftNumber : kmsys::nextShippingNumber(db, m_account);
            m_number->setText(QString::number(m_drawn));
        } else {
            // Lines 4 and 5 hold city and state, country code and post code, in fixed places.
            const QString addr4 = rec.text(QStringLiteral("SHIP_ADDR4"));
            const QString addr5 = rec.text(QStringLiteral("SHIP_ADDR5"));
            m_city->setText(rt::clip(addr4.left(20)));
            m_state->setText(rt::clip(addr4.mid(20, 20)));
            m_postCode->setText(rt::clip(addr5.mid(3, 10)));
            showCountry(rt::clip(addr5.left(3)));
        }
        rec.setText(QStringLiteral("ACC_CODE"), m_account);
        // Shows the account code just put in the record. The drawn number is only in its entry and
        // not in the record, so it is written again after this.
        updateEntries();
        if (request() == ui::InsertRecord)
            m_number->setText(QString::number(m_drawn));
        const bool viewing = request() == ui::ViewRecord;
        for (QLineEdit *e : { m_city, m_state, m_postCode })
            e->setReadOnly(viewing);
        // A combo box has no read-only state, so it is disabled instead.
        m_country->setEnabled(!viewing);
        window()->setSizeGripEnabled(true);
        return level;
    }

    // Packs the separate entries into the two address lines, then stores the record. An insert
    // that still shows the proposed number is stored through addShippingAddress, and everything
    // else goes straight to the base form.
    rt::Level TakeCompleted() override
    {
        if (request() == ui::ViewRecord)
            return LookupForm::TakeCompleted();
        ui::RecordAccess &rec = file().record();
        city = m_city->text().left(20);
        state = m_state->text().left(20);
        postCode = m_postCode->text().left(10);
        countryCode = m_countryCode.left(3);
        // The city is padded to its full 20 places because the state is found by position: "Ipoh"
        // gets 16 blanks behind it. The short country code is padded to 3 for the same reason.
        rec.setText(QStringLiteral("SHIP_ADDR4"), city.leftJustified(20) + state);
        rec.setText(QStringLiteral("SHIP_ADDR5"), countryCode.leftJustified(3) + postCode);
        // The account is set again so that the address belongs to the account the form was opened
        // for, whatever its entry holds.
        rec.setText(QStringLiteral("ACC_CODE"), m_account);
        // A number typed over the proposal is the user's own choice and is not replaced.
        const bool ownNumber = m_number->text().trimmed() != QString::number(m_drawn);
        if (request() != ui::InsertRecord || ownNumber || m_draftNumber)
            return LookupForm::TakeCompleted();
        // The number shown was drawn when the form opened: the one stored is drawn again as it is written.
        rt::Level level = rt::Level::Notify;
        const store::Error e
            = kmsys::addShippingAddress(kmsys::records(context()), m_account, [&](std::int16_t number) {
                  // If the form opened with 4 and another workstation stored 4 meanwhile, this
                  // puts 5 in the entry. It has to happen before the base TakeCompleted, which
                  // stores what the form holds.
                  m_number->setText(QString::number(number));
                  level = LookupForm::TakeCompleted();
                  // The form has reported its own failure; the code only keeps the add from being kept.
                  return level == rt::Level::Benign ? store::Error() : store::Error::of(store::RecordNotAvailable);
              });
        // An error counts above the form's own level, because the commit can fail after the form
        // has completed well, and the address is then not stored.
        return e ? rt::Level::Notify : level;
    }

private:
    // Makes an entry that is known by its object name and holds at most width characters, matching
    // its place in the packed line. With an empty pick it gets a plain row, otherwise a button
    // beside it.
    QLineEdit *areaEntry(
        QFormLayout *rows, const QString &prompt, const QString &name, int width, std::function<void()> pick)
    {
        auto *edit = new QLineEdit(window());
        edit->setObjectName(name);
        edit->setMaxLength(width);
        if (!pick) {
            rows->addRow(prompt, edit);
            return edit;
        }
        auto *line = new QHBoxLayout;
        line->addWidget(edit);
        auto *button = new QPushButton(QStringLiteral("..."), window());
        button->setObjectName(QStringLiteral("Pick") + name);
        // In a dialog a push button is auto-default and could be pressed by Enter typed in an
        // entry, which would open the pick list.
        button->setAutoDefault(false);
        line->addWidget(button);
        watch(button, std::move(pick));
        rows->addRow(prompt, line);
        return edit;
    }

    void fillCountries(abc::Context &db)
    {
        m_country->clear();
        // Index 0 is the blank choice with an empty code; showCountry falls back on it. It is
        // added before the table is opened, so it is there even when the countries cannot be read.
        m_country->addItem(QString(), QString());
        abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
        if (!GV_CHKOPEN.OPENFILE(countries).ok())
            return;
        auto &hvc = kmdata::HV_COUNTRY_RECORD(db);
        countries.clearBuffer();
        countries.set(countries.info().keyIndex("DK_COUNTRY_NAME"));
        while (countries.next().ok())
            m_country->addItem(hvc.COUNTRY_NAME.str(), hvc.COUNTRY_CODE.str());
    }

    // A code without a country keeps the code and shows no name.
    void showCountry(const QString &code)
    {
        m_countryCode = code;
        // findData gives -1 for a code that is not in the list, and the blank item is shown. The
        // code itself stays in m_countryCode and is stored again unless the user picks a country.
        const int at = code.isEmpty() ? 0 : m_country->findData(code);
        m_country->setCurrentIndex(at < 0 ? 0 : at);
    }

    // The hook runs the city lookup on this form's context and leaves its choice in the SYSDEF
    // buffer. One choice fills city, post code, state and country together.
    void pickCity()
    {
        const AreaHooks hooks = areaHooks();
        if (!hooks.validCity)
            return;
        ui::WindowContext &c = context();
        c.GLOBALREQUEST() = ui::SelectRecord;
        hooks.validCity(c);
        // Without a completed response the buffer does not hold a choice, so the entries keep what
        // they had.
        if (c.GLOBALRESPONSE() != ui::RequestCompleted)
            return;
        const auto &def = kmdata::SYSDEF_RECORD(kmsys::records(c));
        m_city->setText(def.DESC1.str().left(20));
        m_postCode->setText(def.SYSTEM14.str());
        m_state->setText(def.STR1.str());
        showCountry(def.SYSTEM18.str().left(3));
    }

    // Works like pickCity, but this choice is read from the A_SYSDEF buffer, and only the state
    // changes.
    void pickState()
    {
        const AreaHooks hooks = areaHooks();
        if (!hooks.validState)
            return;
        ui::WindowContext &c = context();
        c.GLOBALREQUEST() = ui::SelectRecord;
        hooks.validState(c);
        if (c.GLOBALRESPONSE() == ui::RequestCompleted)
            m_state->setText(kmdata::A_SYSDEF_RECORD(kmsys::records(c)).DESC1.str().left(20));
    }

    // The account this form is for, as its form holds it, or read on its own so that the caller's
    // COMPANY buffer stays as it was.
    std::optional<kmdata::COMPANY_Record> accountRecord() const
    {
        // The caller's record comes first, since it can hold changes to the account that are not
        // stored yet, or an account that is not in the table at all.
        if (m_billing)
            return *m_billing;
        // A context of its own brings its own buffers and lasts only for this call, so the record
        // is returned as a copy.
        abc::Context own(kmdata::registry());
        abc::FileManager &accounts = kmdata::Access_COMPANY(own);
        auto &com = kmdata::COMPANY_RECORD(own);
        if (!GV_CHKOPEN.OPENFILE(accounts).ok())
            return std::nullopt;
        accounts.clearBuffer();
        com.ACC_CODE = m_account;
        // An account that is not found gives no record: Init then shows no name, and Copy changes
        // nothing.
        if (!accounts.fetch("ACC_CODE_KEY").ok())
            return std::nullopt;
        return com;
    }

    void copyBilling()
    {
        if (const std::optional<kmdata::COMPANY_Record> com = accountRecord())
            copyFrom(*com);
    }

    // Overwrites the address, phone, fax and contact entries, blank values included. The number
    // and the email keep what they had.
    void copyFrom(const kmdata::COMPANY_Record &com)
    {
        setFieldText(QStringLiteral("SHIP_ADDR1"), com.ADDRESS1.str());
        setFieldText(QStringLiteral("SHIP_ADDR2"), com.ADDRESS2.str());
        setFieldText(QStringLiteral("SHIP_ADDR3"), com.ADDRESS3.str());
        // City, state, country and post code are set directly because they are not bound fields;
        // the others go through setFieldText.
        m_city->setText(com.CITY.str().left(20));
        m_state->setText(com.STATE.str());
        showCountry(com.COUNTRY.str());
        m_postCode->setText(com.POSTCODE.str());
        setFieldText(QStringLiteral("SHIP_PHONE"), com.TELEPHONE.str());
        setFieldText(QStringLiteral("SHIP_FAX"), com.FAX.str());
        setFieldText(QStringLiteral("SHIP_ATTN"), com.CONTACT.str());
    }

    QString m_account;
    const kmdata::COMPANY_Record *m_billing = nullptr;
    QLabel *m_accountName = nullptr;
    std::optional<std::int16_t> m_draftNumber;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_city = nullptr;
    QLineEdit *m_state = nullptr;
    QLineEdit *m_postCode = nullptr;
    QComboBox *m_country = nullptr;
    // The code that will be stored, which need not be the one the list shows.
    QString m_countryCode;
    // The number proposed for an insert, compared with the entry when saving. It stays 0 for other
    // requests, where it is not used to choose a number.
    std::int16_t m_drawn = 0;
};

} // namespace

void Valid_DOAddr(ui::WindowContext &context, const QString &account)
{
    kmsys::LookupMember member = kmsys::shippingMember(account);
    ui::WindowContext *c = &context;
    // Puts each address in one cell of six lines: four stored lines, the fifth with the country's
    // name, and the contact. The callback keeps a pointer to the context, which holds because the
    // window is run before this function returns.
    member.columns.push_back(
        { QStringLiteral("Address"), QString(), QStringLiteral("@s40"), [c](const ui::RowView &row) {
             QStringList lines;
             for (const char *f : { "SHIP_ADDR1", "SHIP_ADDR2", "SHIP_ADDR3", "SHIP_ADDR4" })
                 lines.append(row.text(QString::fromLatin1(f)));
             lines.append(kmsys::shippingFifthLine(kmsys::records(*c), row.text(QStringLiteral("SHIP_ADDR5"))));
             lines.append(row.text(QStringLiteral("SHIP_ATTN")));
             return lines.join(QLatin1Char('\n'));
         } });
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_COM_DO(kmsys::records(context)));
    ui::TableRows &r = *rows;
    kmsys::LookupWindow window(context, std::move(member), r, r, rows);
    if (!r.openResult().ok())
        window.refuse();
    window.run();
}

void UpdateDO_Addr1(ui::WindowContext &context, const QString &account, const kmdata::COMPANY_Record *billing)
{
    // Read before the form runs, because the city and state pickers inside it set GLOBALREQUEST to
    // select.
    const std::int32_t request = context.GLOBALREQUEST();
    ui::TableRows rows(kmdata::Relate_COM_DO(kmsys::records(context)));
    UpdateShippingWindow window(context, rows, account, billing);
    window.run();
    // The lists are added to only after a completed insert or change; a cancelled, viewed or
    // deleted address adds nothing.
    if (window.response() != ui::RequestCompleted || (request != ui::InsertRecord && request != ui::ChangeRecord))
        return;
    // A city and a state typed by hand join their lists once the address is stored.
    const AreaHooks hooks = areaHooks();
    if (hooks.createCity)
        hooks.createCity(0, window.countryCode, window.postCode, window.state, window.city);
    if (hooks.createState)
        hooks.createState(0, window.state);
}

// Edits an address for a caller that keeps it itself: nothing is written to the table, and the
// city and state lists are not added to. The address is changed only on a completed response, so
// after a cancel the caller still has what it passed in.
std::int32_t EditDO_Addr(ui::WindowContext &context, std::int32_t request, const QString &account,
    kmdata::COM_DO_Record &address, std::int16_t number, const kmdata::COMPANY_Record &billing)
{
    abc::Context &db = kmsys::records(context);
    ui::TableRows rows(kmdata::Relate_COM_DO(db));
    DraftAddress draft(rows);
    // The form works on the COM_DO buffer, so an existing address is put there first. This
    // replaces whatever the context held in that buffer.
    if (request != ui::InsertRecord)
        kmdata::COM_DO_RECORD(db) = address;
    context.GLOBALREQUEST() = request;
    // The window refers to the draft and the draft to the rows, so the three are declared in this
    // order and destroyed in reverse.
    UpdateShippingWindow window(context, draft, account, &billing, number);
    window.run();
    if (window.response() == ui::RequestCompleted && request != ui::ViewRecord)
        address = kmdata::COM_DO_RECORD(db);
    return window.response();
}
