/*
 * Carries the common working parts of the profile forms, from the tab sheet to the insert of a
 * listed document. The values live in fields and objects that the form refers to, and the controls
 * are a view of them. The pickers and lookups therefore store the controls first, change the
 * values next and show them again last. Controls that only make sense while editing are collected
 * as they are built, and showAsView later switches them off together.
 */
#include "crm/contacts/profileform.h"

#include "crm/contacts/accountsummary.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/a_sysdef.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "objects/bizobject.h"
#include "objects/contacts/address.h"
#include "objects/contacts/comm.h"
#include "objects/contacts/contactrules.h"
#include "objects/contacts/email.h"
#include "objects/contacts/phoneformat.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "sys/lookups/places.h"
#include "sys/records.h"
#include "util/shell.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// An item's text joins name and code, and its user data holds the code, so the bare name gets a
// role of its own.
constexpr int kCountryNameRole = Qt::UserRole + 1;

} // namespace

QString profileUserId()
{
    return GV_CSYSTEM.UP.USERID.str();
}

QString profileDatePicture()
{
    return GV_CSYSTEM.datePicture();
}

ProfileForm::ProfileForm(ui::WindowContext &context, const QString &procedure, ui::RecordFile &rows)
    : FormWindow(context, procedure, rows)
    , m_db(kmsys::records(context))
{
}

rt::Level ProfileForm::openRecord(const std::function<void()> &load)
{
    const rt::Level level = FormWindow::Init();
    // When the frame's Init does not succeed its level goes straight back, and load is not run.
    if (level != rt::Level::Benign)
        return level;
    showFrameStatus(QStringLiteral("Reading record.... "));
    load();
    showFrameStatus(QString());
    return rt::Level::Benign;
}

// Has to run before addPage and addSalesFigures, which both work on m_sheet.
ProfileForm::GeneralPage ProfileForm::buildSheet()
{
    m_sheet = new QTabWidget(window());
    m_sheet->setObjectName(QStringLiteral("Sheet"));
    layout()->addWidget(m_sheet);
    GeneralPage g;
    g.page = new QWidget(m_sheet);
    g.columns = new QHBoxLayout(g.page);
    g.left = new QFormLayout;
    g.right = new QFormLayout;
    g.columns->addLayout(g.left);
    g.columns->addLayout(g.right);
    m_sheet->addTab(g.page, QStringLiteral("&General"));
    setFieldLayout(g.left);
    return g;
}

QWidget *ProfileForm::addPage(const QString &caption)
{
    auto *page = new QWidget(m_sheet);
    m_sheet->addTab(page, caption);
    return page;
}

QPushButton *ProfileForm::editButton(
    const QString &name, const QString &text, std::function<void()> action, QBoxLayout *into)
{
    auto *button = qobject_cast<QPushButton *>(addButton(name, text, std::move(action), into));
    // The limit is four times the width of the text itself: if the dots measure 9 pixels, the
    // button grows to at most 36.
    if (text == QLatin1String("..."))
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(text) * 4);
    m_editOnly.push_back(button);
    return button;
}

// Acts on what has been collected up to now, so it belongs after the pages are built: an entry or
// button added later would stay editable. The notes tab must exist already, as m_notes is used
// without a test.
void ProfileForm::showAsView(const QString &title, std::initializer_list<const char *> readOnly)
{
    setTitle(title);
    m_entries.setReadOnly();
    m_notes->setReadOnly(true);
    for (QWidget *w : m_editOnly)
        w->setEnabled(false);
    for (const char *field : readOnly)
        if (auto *edit = qobject_cast<QLineEdit *>(control(QString::fromLatin1(field))))
            edit->setReadOnly(true);
}

// The controls are stored before any callback runs, so take and cancelled work on current values,
// and the redraw at the end brings their changes to the screen. The lookup window opens only when
// find does not know a value that is not blank.
void ProfileForm::lookupAccepted(const LookupEntry &l, bool blankCancels)
{
    updateBuffer();
    storeValues();
    const QString value = rt::clip(l.value());
    if (value.isEmpty()) {
        if (blankCancels && l.cancelled)
            l.cancelled();
    } else if (l.find(value) || l.select()) {
        // A typed value that was found and a row picked in the lookup are taken in the same way.
        l.take();
    } else {
        if (l.cancelled)
            l.cancelled();
        if (QWidget *w = control(l.name))
            w->setFocus();
    }
    updateEntries();
    showValues();
}

bool ProfileForm::selectWith(const std::function<void()> &lookup)
{
    return context().selectWith(lookup);
}

// Differs from lookupAccepted in that find is not tried and cancelled is not called: closing the
// lookup without a choice leaves the value as the entry had it.
bool ProfileForm::lookupButton(const QString &field, bool focusOnCancel)
{
    // A field without a lookup entry counts as nothing picked.
    const LookupEntry *l = lookupEntry(field);
    if (!l)
        return false;
    updateBuffer();
    storeValues();
    const bool completed = l->select();
    if (completed)
        l->take();
    else if (focusOnCancel)
        if (QWidget *w = control(field))
            w->setFocus();
    updateEntries();
    showValues();
    return completed;
}

void ProfileForm::addLookupButton(const QString &field, bool focusOnCancel)
{
    // The button keeps the field's name and finds the lookup entry at each press. A pointer into
    // m_lookups could be left dangling when the vector grows.
    m_editOnly.push_back(addFieldButton(field, field + QStringLiteral("Button"), QStringLiteral("..."),
        [this, field, focusOnCancel] { lookupButton(field, focusOnCancel); }));
}

void ProfileForm::addCityEntry(QFormLayout *form, const QString &button, const QString &name, CADDRESSOBJ &address,
    std::function<void(ui::WindowContext &)> cityList)
{
    auto *row = new QHBoxLayout;
    // The button goes into the row first, and addText then places the entry in front of it. The
    // address is captured by reference, so it has to live as long as the button can be pressed.
    editButton(
        button, QStringLiteral("..."), [this, &address, cityList] { pickCity(address, cityList); }, row);
    m_entries.addText(form, QStringLiteral("City:"), name, address.CITY, row);
}

void ProfileForm::addStateEntry(QFormLayout *form, const QString &button, const QString &name, CADDRESSOBJ &address)
{
    auto *row = new QHBoxLayout;
    editButton(
        button, QStringLiteral("..."), [this, &address] { pickState(address); }, row);
    m_entries.addText(form, QStringLiteral("State:"), name, address.STATE, row);
}

void ProfileForm::addCountryList(QFormLayout *form, const QString &name, CADDRESSOBJ &address)
{
    auto *country = new QComboBox(window());
    country->setObjectName(name);
    form->addRow(QStringLiteral("Country:"), country);
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // showCountries can select an item without writing to the address. Code and name are stored
    // together to keep the pair consistent.
    QObject::connect(country, &QComboBox::activated, country, [country, &address](int i) {
        address.COUNTRY = country->itemData(i).toString();
        address.COUNTRY_NAME = country->itemData(i, kCountryNameRole).toString();
    });
    // A combo box has no read-only state, so a view disables it along with the edit buttons.
    m_editOnly.push_back(country);
    m_countries.push_back(CountryList { country, &address });
}

// Reads the table once and fills each list registered so far, so it has to follow the last
// addCountryList. If the file does not open, the lists end up empty and showCountries still adds
// an address's own country.
void ProfileForm::fillCountries()
{
    std::vector<std::pair<QString, QString>> countries;
    abc::FileManager &file = Access_HV_COUNTRY(m_db);
    if (!GV_CHKOPEN.OPENFILE(file)) {
        const HV_COUNTRY_Record &c = HV_COUNTRY_RECORD(m_db);
        file.set(file.info().keyIndex("DK_COUNTRY_NAME"));
        while (file.next().ok())
            countries.emplace_back(c.COUNTRY_NAME.str(), c.COUNTRY_CODE.str());
    }
    for (const CountryList &l : m_countries) {
        l.combo->clear();
        for (const auto &[name, code] : countries) {
            l.combo->addItem(name + QStringLiteral("  ") + code, code);
            // The item was just appended, so it is the last one, at count minus one.
            l.combo->setItemData(l.combo->count() - 1, name, kCountryNameRole);
        }
    }
}

void ProfileForm::showCountries()
{
    for (const CountryList &l : m_countries) {
        const QString code = l.address->COUNTRY.str();
        int i = code.isEmpty() ? -1 : l.combo->findData(code);
        // A code missing from the list is appended with the name the address carries. With 200
        // countries listed it gets index 200, and the next call finds it there instead of adding
        // it again.
        if (i < 0 && !code.isEmpty()) {
            l.combo->addItem(l.address->COUNTRY_NAME.str() + QStringLiteral("  ") + code, code);
            i = l.combo->count() - 1;
            l.combo->setItemData(i, l.address->COUNTRY_NAME.str(), kCountryNameRole);
        }
        // An address without a country gives -1, which leaves the combo with nothing selected.
        l.combo->setCurrentIndex(i);
    }
}

QString ProfileForm::countryName(const QString &code)
{
    abc::FileManager &countries = Access_HV_COUNTRY(m_db);
    if (rt::clip(code).isEmpty() || GV_CHKOPEN.OPENFILE(countries))
        return QString();
    // The lookup reuses the shared HV_COUNTRY buffer, so a row read there earlier is gone after
    // this call.
    countries.clearBuffer();
    HV_COUNTRY_RECORD(m_db).COUNTRY_CODE = code;
    return countries.fetch("PK_COUNTRY_CODE").ok() ? HV_COUNTRY_RECORD(m_db).COUNTRY_NAME.str() : QString();
}

void ProfileForm::pickCity(CADDRESSOBJ &address, const std::function<void(ui::WindowContext &)> &cityList)
{
    // The showValues at the end redraws the form from the values; without storing first, text
    // typed but not yet accepted would be lost.
    storeValues();
    if (!selectWith([this, &cityList] { cityList(context()); }))
        return;
    const SYSDEF_Record &city = SYSDEF_RECORD(m_db);
    address.CITY = city.DESC1.str().left(30);
    address.ZIPCODE = city.SYSTEM14.str().left(10);
    address.STATE = city.STR1.str().left(20);
    address.COUNTRY = city.SYSTEM18.str().left(3);
    // The name comes from the country table by the code just set, and is blank when that code is
    // not on file, so no name of the former country stays behind.
    address.COUNTRY_NAME = countryName(address.COUNTRY.str());
    showValues();
}

// The state list leaves its choice in the A_SYSDEF buffer.
void ProfileForm::pickState(CADDRESSOBJ &address)
{
    // Stored first for the same reason as in pickCity.
    storeValues();
    if (!selectWith([this] { VALID_STATE(context()); }))
        return;
    address.STATE = A_SYSDEF_RECORD(m_db).DESC1.str().left(20);
    showValues();
}

void ProfileForm::addPhoneRows(QFormLayout *form, CCOMMOBJ &comm, const QString &typeName, const QString &extName)
{
    // The phone fields are separate members, so three tables of pointers let one loop bind them.
    // Index i ties a number to its type and extension, which means the tables must keep the same
    // order.
    rt::Text<20> *captions[] = { &comm.PHONE_DESC1, &comm.PHONE_DESC2, &comm.PHONE_DESC3, &comm.PHONE_DESC4,
        &comm.PHONE_DESC5, &comm.PHONE_DESC6, &comm.PHONE_DESC7, &comm.PHONE_DESC8 };
    rt::Text<25> *numbers[] = { &comm.PHONE1, &comm.PHONE2, &comm.PHONE3, &comm.PHONE4, &comm.PHONE5, &comm.PHONE6,
        &comm.PHONE7, &comm.PHONE8 };
    rt::Text<10> *extensions[] = { &comm.PHONE_EXT1, &comm.PHONE_EXT2, &comm.PHONE_EXT3, &comm.PHONE_EXT4,
        &comm.PHONE_EXT5, &comm.PHONE_EXT6, &comm.PHONE_EXT7, &comm.PHONE_EXT8 };
    for (int i = 0; i < 8; ++i) {
        auto *row = new QHBoxLayout;
        // With a null form the three entries are not placed by addText; they go into one row,
        // which is then added to the form as a whole. For i = 0 the number entry is named
        // PhoneNumber1.
        row->addWidget(m_entries.addText(nullptr, QString(), typeName.arg(i + 1), *captions[i]));
        row->addWidget(phoneEntry(nullptr, QStringLiteral("PhoneNumber%1").arg(i + 1), *numbers[i]), 1);
        row->addWidget(m_entries.addText(nullptr, QString(), extName.arg(i + 1), *extensions[i]));
        form->addRow(QStringLiteral("%1.").arg(i + 1), row);
    }
    phoneEntry(form, QStringLiteral("PhoneFax1"), comm.FAX1, QStringLiteral("Fax1:"));
    phoneEntry(form, QStringLiteral("PhoneFax2"), comm.FAX2, QStringLiteral("Fax2:"));
}

QLineEdit *ProfileForm::phoneEntry(QFormLayout *form, const QString &name, rt::Text<25> &field, const QString &prompt)
{
    // The name is what formatPhone later uses to tell phone entries from other entries.
    m_phoneEntries.append(name);
    return m_entries.addText(form, prompt, name, field);
}

// Names that are not phone entries are ignored, so it can be called for each accepted control.
// Only the text of the control changes here; the field receives the new layout when the entry is
// next stored.
void ProfileForm::formatPhone(const QString &name)
{
    if (m_phoneEntries.contains(name))
        if (auto *edit = qobject_cast<QLineEdit *>(control(name)); edit && !edit->isReadOnly())
            edit->setText(FormatPhoneNumber(edit->text()));
}

void ProfileForm::addMailRows(
    QFormLayout *form, CEMAILADDRESS &mail, bool inView, const std::function<void(int)> &after)
{
    for (int i = 0; i < CEMAILADDRESS::kSlots; ++i) {
        auto *row = new QHBoxLayout;
        const QString button = QStringLiteral("MailButton%1").arg(i + 1);
        // The slot is captured by value and the mail object by reference, so each button uses its
        // own slot with the address it holds when pressed.
        const auto send = [this, &mail, i] { mailTo(mail, i); };
        // A button made with addButton stays out of m_editOnly, and so showAsView leaves it
        // enabled.
        if (inView)
            addButton(button, QStringLiteral("Mail"), send, row);
        else
            editButton(button, QStringLiteral("Mail"), send, row);
        m_entries.addText(form, QStringLiteral("Email %1:").arg(i + 1), QStringLiteral("Email%1").arg(i + 1),
            mail.EMAIL[std::size_t(i)], row);
        if (after)
            after(i);
    }
}

void ProfileForm::mailTo(const CEMAILADDRESS &mail, int slot)
{
    // Brings an address that was typed but not yet accepted into the slot before it is read.
    storeValues();
    VQXAPI_SHELLEXECUTE(window(), QStringLiteral("Open"), mailtoAddress(mail.EMAIL[std::size_t(slot)].str()),
        QString(), QString(), 1);
}

void ProfileForm::openWeb(const std::function<QString()> &typed)
{
    // Stored before typed is called, so that typed can return what the screen shows. A blank
    // address ends quietly, while one that webAddress turns into nothing is reported to the user
    // and not opened.
    storeValues();
    const QString text = rt::clip(typed());
    if (text.isEmpty())
        return;
    const QString address = webAddress(text);
    if (address.isEmpty()) {
        rt::message(QStringLiteral("Only web addresses (http or https) can be opened.|") + text,
            rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    VQXAPI_SHELLEXECUTE(window(), QStringLiteral("Open"), address, QString(), QString(), 1);
}

void ProfileForm::buildNotesTab(rt::Text<2000> &notes)
{
    // Only a pointer is kept, so the field must outlive the form's use of the tab. From here on
    // each change of the text is copied into the field at once.
    m_notesField = &notes;
    QWidget *page = addPage(QStringLiteral("&Notes"));
    auto *box = new QVBoxLayout(page);
    m_notes = new QPlainTextEdit(page);
    m_notes->setObjectName(QStringLiteral("Notes"));
    QObject::connect(m_notes, &QPlainTextEdit::textChanged, m_notes, [this] { storeNotes(); });
    box->addWidget(m_notes);
}

void ProfileForm::showNotes()
{
    // Setting the text resets the cursor and the undo history, so it is done only when the text
    // differs; otherwise a redraw caused by another entry would disturb notes being written.
    if (m_notes->toPlainText() != m_notesField->str())
        m_notes->setPlainText(m_notesField->str());
}

// A view's notes are shown only.
void ProfileForm::storeNotes()
{
    // Text set by showNotes also raises textChanged, and the read-only test keeps a view from
    // writing it back. A text of 2100 characters is stored as its first 2000.
    if (!m_notes->isReadOnly())
        *m_notesField = m_notes->toPlainText().left(2000);
}

void ProfileForm::addStamps(std::initializer_list<Stamp> stamps)
{
    for (const Stamp &s : stamps)
        if (auto *edit = qobject_cast<QLineEdit *>(
                addField(QString::fromLatin1(s.prompt), QString::fromLatin1(s.field), s.picture)))
            edit->setReadOnly(true);
}

void ProfileForm::addSalesFigures(QFormLayout *rows, QWidget *parent, SalesFigures figures)
{
    m_sales = std::move(figures);
    const char *prompts[] = { "Last sales:", "Total number of sales:", "This month sales:", "Year to date sales:",
        "Total sales:", "First sales:" };
    // Names, prompts and the texts in showSalesFigures are matched by position alone, so a change
    // of order or number has to be made in all three.
    for (std::size_t i = 0; i < m_sales.names.size(); ++i) {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(m_sales.names[i]));
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        rows->addRow(QString::fromLatin1(prompts[i]), edit);
    }
    // The summary is read each time the tab is opened, not when the form is built. The tab is
    // recognised by its caption, ampersand included, so renaming the page would stop the figures
    // from appearing.
    QObject::connect(m_sheet, &QTabWidget::currentChanged, m_sheet, [this](int index) {
        if (m_sheet->tabText(index) == QLatin1String("&Record"))
            showSalesFigures();
    });
}

void ProfileForm::showSalesFigures()
{
    AccountSummaryGroup summary;
    // The account comes from a function, so the code used is the one in force when the tab opens.
    summary.ACC_CODE = m_sales.account().left(10);
    GetCompanyAccountSummary(m_db, m_sales.kind, summary);
    // A date of zero or less stands for no sale and gives a blank text. Otherwise date, user and
    // amount are joined into one phrase of at most 80 characters, with the padding of the amount's
    // picture trimmed off.
    auto sale = [](rt::Date date, const rt::Decimal &amount, const QString &by) {
        if (date <= 0)
            return QString();
        return QString(rt::FORMAT(date, profileDatePicture()) + QStringLiteral(" by ") + rt::clip(by)
            + QStringLiteral(" for ") + rt::FORMAT(amount, QStringLiteral("@n-_14.2")).trimmed())
            .left(80);
    };
    const QString texts[] = { sale(summary.LAST_SALE_DATE, summary.LAST_SALE_AMT, summary.LAST_SALE_BY.str()),
        rt::FORMAT(summary.SALE_CNT, QStringLiteral("@n-_5")).trimmed(),
        rt::FORMAT(summary.MTH_AMT.value(), QStringLiteral("@n-14.2")).trimmed(),
        rt::FORMAT(summary.YTD_AMT.value(), QStringLiteral("@n-14.2")).trimmed(),
        rt::FORMAT(summary.GT_AMT.value(), QStringLiteral("@n-14.2")).trimmed(),
        sale(summary.FIRST_SALE_DATE, summary.FIRST_SALE_AMT, summary.FIRST_SALE_BY.str()) };
    for (std::size_t i = 0; i < m_sales.names.size(); ++i)
        if (auto *edit = qobject_cast<QLineEdit *>(control(QString::fromLatin1(m_sales.names[i]))))
            edit->setText(texts[i]);
}

// Returns the first report that qualifies. A change by another station counts for whatever record
// it hit, but a duplicate key or a missing row counts only when the text begins with this table's
// heading: a duplicate key reported for a phone record is passed over. An empty result means that
// no report qualified.
std::optional<ui::FileResult> profileRowRefusal(const CollectedErrors &failures, const QString &table)
{
    const QString head = QStringLiteral("Error in updating ") + table + QStringLiteral(" record");
    for (const auto &entry : failures.entries()) {
        const int code = entry.error.code;
        const bool row = entry.text.startsWith(head);
        if (code == rt::FileErrorCode::RecordChangedByAnotherStation
            || (row && (code == store::DuplicateKey || code == store::RecordNotFound)))
            return ui::fileResult(entry.error);
    }
    return std::nullopt;
}

store::Error addProfileDocument(
    abc::Context &db, const CDOCLINKOBJ::Entry &entry, const QString &ownerName, const QString &contactOid)
{
    abc::FileManager &docs = Access_KM_DOCS(db);
    KM_DOCS_Record &doc = KM_DOCS_RECORD(db);
    // Priming comes before the assignments, so that its defaults cannot replace the values set
    // below.
    docs.PRIMEFIELDS();
    // An owner North and a file plan.doc give North-plan.doc, cut to 60 characters.
    doc.DESC1 = QString(rt::clip(ownerName) + QLatin1Char('-') + entry.FILE_NAME.str()).left(60);
    doc.FILE_NAME = entry.FILE_NAME;
    doc.FOLDER1 = entry.FOLDER1;
    doc.OID = GV_CSYSTEM.GETOID(2);
    doc.DATE_CREATED = GV_CSYSTEM.KM.SYSDT;
    doc.TIME_CREATED = rt::clockNow();
    doc.USE_DDE = "N";
    doc.CREATED_BY = profileUserId();
    doc.CONTACT_OID = contactOid;
    // The result goes back unreported, so the caller decides what a failed insert means for its
    // unit.
    return docs.insert();
}

} // namespace kmcrm
