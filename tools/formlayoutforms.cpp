/*
 * Runs the list of print forms, the entry form behind it and the selection list of form types. The
 * list loads its highlighted row into the shared SYSFORM buffer, and the designer, copy, field
 * setup and export windows are then opened on that buffer. The entry form edits the same buffer; a
 * new form is written by addStandardForm, a change by the LookupForm base, and a delete is done in
 * one transaction before any fields are built. Form types are read through the SYSSTDFM buffer,
 * which also carries the chosen type back from the selection list, so looking up a type name
 * replaces whatever that buffer held.
 */
#include "tools/formlayoutforms.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "data/formimages.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/printforms.h"
#include "sys/lookups/tablelookup.h"
#include "sys/records.h"
#include "tools/formcopy.h"
#include "tools/formdesign.h"
#include "tools/formexchange.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace
{

// Both ends belong to the range: types 50 to 59, ten values, count as labels.
constexpr int kMailLabel1 = 50;
constexpr int kMailLabel2 = 59;
// The one type that carries an inventory code in SYSTEM4; the entry form blanks the code for other
// types.
constexpr int kInventoryType = 30;

// The label and envelope types as typed conditions: inside the range, or outside it.
ui::RowCondition labelTypes()
{
    QStringList types;
    for (int t = kMailLabel1; t <= kMailLabel2; ++t)
        types.append(QString::number(t));
    return ui::RowCondition::oneOf(QStringLiteral("FORMTYPE"), types);
}

// Adds one "is not" condition per label type, ten for 50 to 59, so a row of type 55 fails one of
// them and stays off the tabs that use this order.
ui::SortOrder outsideLabels(const QString &key)
{
    ui::SortOrder o = ui::SortOrder::on(key);
    for (int t = kMailLabel1; t <= kMailLabel2; ++t)
        o.when(ui::RowCondition::isNot(QStringLiteral("FORMTYPE"), QString::number(t)));
    return o;
}

// Reads a form type into the SYSSTDFM buffer; false when SYSSTDFM does not hold it.
bool fetchType(abc::Context &db, int type)
{
    // Overwrites the shared SYSSTDFM buffer, also when the type is not found. A caller that still
    // needs the record in it must copy its values out first.
    abc::FileManager &types = kmdata::Access_SYSSTDFM(db);
    if (!GV_CHKOPEN.OPENFILE(types).ok())
        return false;
    // The buffer is cleared before the key field is set, so nothing of the previous record remains
    // beside the key during the fetch.
    types.clearBuffer();
    kmdata::SYSSTDFM_RECORD(db).FORMTYPE = std::int16_t(type);
    return types.fetch("FORMTYPE_KEY").ok();
}

// The name of a form type, blank for a type SYSSTDFM does not hold.
QString typeName(abc::Context &db, int type)
{
    return fetchType(db, type) ? rt::clip(kmdata::SYSSTDFM_RECORD(db).FORMNAME.str()) : QString();
}

// Describes the list for both BrowseForm and startFormList. The column lambda keeps a reference to
// the context, so `db` must outlive the window built from this.
kmsys::LookupMember formListMember(abc::Context &db)
{
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("BrowseForm");
    m.title = [](std::int32_t) { return QStringLiteral("Browse Form Format Records"); };
    m.tabs = { QStringLiteral("By Form Name"), QStringLiteral("By Form Type"), QStringLiteral("Label/Envelope"),
        QStringLiteral("Inventory") };
    // One order per tab, in tab order: the first two leave label types out, the third shows only
    // them, and the last shows only type 30. Type 30 is not a label type, so inventory forms also
    // appear on the first two tabs.
    m.orders = { outsideLabels(QStringLiteral("FORMNAME_KEY"))
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("FORMNAME")),
        outsideLabels(QStringLiteral("FORMTYPE_KEY")).locate(ui::LocatorKind::None),
        ui::SortOrder::on(QStringLiteral("FORMNAME_KEY")).when(labelTypes()).locate(ui::LocatorKind::None),
        ui::SortOrder::on(QStringLiteral("FORMNAME_KEY"))
            .when(ui::RowCondition::is(QStringLiteral("FORMTYPE"), QString::number(kInventoryType)))
            .locate(ui::LocatorKind::None) };
    m.tabOrders = { 0, 1, 2, 3 };
    // The type column names no field; its text is computed for each row by a SYSSTDFM lookup and
    // is blank when the number in FORMTYPE is unknown there.
    m.columns = { { QStringLiteral("Form Name"), QStringLiteral("FORMNAME"), QStringLiteral("@s30") },
        { QStringLiteral("Form Type"), QString(), QStringLiteral("@s20"),
            [&db](const ui::RowView &r) { return typeName(db, r.text(QStringLiteral("FORMTYPE")).trimmed().toInt()); } },
        { QStringLiteral("Inventory Code"), QStringLiteral("SYSTEM4"), QStringLiteral("@s5") },
        { QStringLiteral("Sequence No"), QStringLiteral("TRAN_NO"), QStringLiteral("@n10.0") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.form = [](ui::WindowContext &c) { UpdateForm(c); };
    return m;
}

// The form list with the designer's own buttons beside the standard ones.
class FormListWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        // Windows of the designer that come later say so; on an empty list the buttons do nothing.
        addButton(QStringLiteral("Design"), QStringLiteral("Desi&gn"), [this] {
            // loadHighlighted must succeed before the SYSFORM buffer is read, as the values passed
            // on below come from that buffer.
            if (browse().rowCount() == 0 || !browse().loadHighlighted())
                return;
            const auto &sfd = kmdata::SYSFORM_RECORD(kmsys::records(context()));
            FormDesignWindow::start(ui::WindowManager::frameArea(), QString::number(sfd.FORMTYPE), sfd.FORMNAME.str(),
                qint64(sfd.TRAN_NO.value().toDouble()));
        });
        // The windows on the highlighted form; the list shows what they added.
        const auto onForm = [this](const QString &name, const QString &text, auto &&open) {
            // `open` is captured by value because onForm and its arguments are gone once Init
            // returns, while the button can be pressed much later.
            addButton(name, text, [this, open] {
                if (browse().rowCount() == 0 || !browse().loadHighlighted())
                    return;
                open(kmdata::SYSFORM_RECORD(kmsys::records(context())));
                // The list is read again whatever the window did, since the callbacks report no
                // result.
                browse().resetFromFile();
            });
        };
        onForm(QStringLiteral("Duplicate"), QStringLiteral("D&uplicate"),
            [this](const kmdata::SYSFORM_Record &) { DuplicateReport(context()); });
        onForm(QStringLiteral("DataFieldSetup"), QStringLiteral("Data Field Setup"),
            [this](const kmdata::SYSFORM_Record &sfd) { DataFieldControl(context(), sfd.FORMTYPE, sfd.TRAN_NO); });
        onForm(QStringLiteral("Export"), QStringLiteral("Export"),
            [this](const kmdata::SYSFORM_Record &) { ExportUserForm(context()); });
        // An import needs no form: it works on an installation without any.
        addButton(QStringLiteral("Import"), QStringLiteral("Import"), [this] {
            // No row is loaded first, unlike the other buttons, so this also works on an empty
            // list.
            ImportUserForm(context());
            browse().resetFromFile();
        });
        return level;
    }
};

// The entry form for one SYSFORM record. The type decides whether an inventory code applies, and
// that rule is applied when the window opens, when a type is entered or chosen, and once more on
// completion.
class UpdateFormWindow : public kmsys::LookupForm
{
public:
    UpdateFormWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateForm"), rows)
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        // A delete needs no fields, so it branches off before any widget is made.
        if (request() == ui::DeleteRecord)
            return deleteForm();
        setTitles(QStringLiteral("Adding a Record"), QStringLiteral("Changing a Record"));
        // The fields stand on the form's one tab.
        auto *tabs = new QTabWidget(window());
        tabs->setObjectName(QStringLiteral("TABS"));
        auto *page = new QWidget(tabs);
        auto *fields = new QFormLayout(page);
        tabs->addTab(page, QStringLiteral("General"));
        layout()->insertWidget(0, tabs);
        // Sends the fields added from here on to the tab page; the call with nullptr further down
        // ends this before the base class Init runs.
        setFieldLayout(fields);
        m_type = qobject_cast<QLineEdit *>(addField(QStringLiteral("Form Type:"), QStringLiteral("FORMTYPE"), QStringLiteral("@n_3")));
        if (m_type)
            m_type->setToolTip(QStringLiteral("Type of form"));
        m_typeButton = addFieldButton(QStringLiteral("FORMTYPE"), QStringLiteral("LookupType"), QStringLiteral("..."),
            [this] { chooseType(); });
        // The type's name beside its number.
        m_typeName = new QLabel(page);
        m_typeName->setObjectName(QStringLiteral("TYPENAME"));
        // Looks for the form row whose field side is a layout holding the type entry and puts the
        // name label in that layout. indexOf gives -1 for rows that do not contain the entry.
        for (int r = 0; m_type && r < fields->rowCount(); ++r)
            if (QLayoutItem *item = fields->itemAt(r, QFormLayout::FieldRole))
                if (QLayout *box = item->layout(); box && box->indexOf(m_type) >= 0)
                    box->addWidget(m_typeName);
        if (QWidget *name = addField(QStringLiteral("Form Name:"), QStringLiteral("FORMNAME"), QStringLiteral("@s30")))
            name->setToolTip(QStringLiteral("Form Name"));
        // Both lists begin with an empty entry, so index 0 means "no code"; applyTypeRule relies
        // on that.
        QStringList texts { QString() }, codes { QString() };
        readInventoryCodes(texts, codes);
        m_code = addChoice(QStringLiteral("Inventory Code:"), QStringLiteral("SYSTEM4"), texts, codes);
        setFieldLayout(nullptr);
        const rt::Level level = LookupForm::Init();
        if (level != rt::Level::Benign)
            return level;
        if (m_type)
            QObject::connect(m_type, &QLineEdit::editingFinished, window(), [this] { typeEntered(); });
        // An existing form keeps its type. With the entry disabled, currentType reads the number
        // from the record instead of the text.
        if (request() == ui::ChangeRecord) {
            if (m_type)
                m_type->setEnabled(false);
            if (m_typeButton)
                m_typeButton->setEnabled(false);
        }
        // The code list is hidden only when changing a form: the type is fixed then, so the list
        // never has to come back. When inserting it is merely disabled, because the type may still
        // become 30.
        applyTypeRule(currentType(), request() == ui::ChangeRecord);
        // textChanged also fires when the program sets the text, so the name follows a type picked
        // from the list; editingFinished would not fire for that.
        if (m_type)
            QObject::connect(m_type, &QLineEdit::textChanged, window(), [this] { showTypeName(); });
        showTypeName();
        return level;
    }

    void PrimeFields() override { kmdata::SYSFORM_RECORD(m_db).FORMTYPE = 10; }

    rt::Level TakeCompleted() override
    {
        // Moves the entries into the SYSFORM buffer first, as the checks below read the buffer and
        // not the widgets.
        updateBuffer();
        auto &sfd = kmdata::SYSFORM_RECORD(m_db);
        // Repeats the type rule at the last moment: a record completed with type 10 gets a blank
        // SYSTEM4, while type 30 with a blank code keeps the window open and puts the focus on the
        // code.
        if (sfd.FORMTYPE != kInventoryType) {
            sfd.SYSTEM4 = QString();
        } else if (rt::clip(sfd.SYSTEM4.str()).isEmpty()) {
            rt::message(QStringLiteral("Inventory code must not be empty."), rt::kInformationWindow, rt::Icon::Exclamation);
            if (m_code)
                m_code->setFocus();
            return rt::Level::Notify;
        }
        // Only an insert goes its own way from here; a change is saved by the base class.
        if (request() != ui::InsertRecord)
            return LookupForm::TakeCompleted();
        if (!named({ QStringLiteral("FORMNAME") }))
            return rt::Level::Notify;
        // The form and its copy of the type's standard fields are one write.
        const std::int16_t type = sfd.FORMTYPE;
        const QString name = sfd.FORMNAME.str();
        const QString code = sfd.SYSTEM4.str();
        if (store::Error e = addStandardForm(m_db, type, name, code)) {
            rt::message(QStringLiteral("Unable to create standard fields for report.|") + e.text(), rt::kInformationWindow,
                rt::Icon::Exclamation);
            return rt::Level::Notify;
        }
        // The record is already written at this point, so the base class TakeCompleted is not
        // called; the response and the closing it would otherwise be left to are done here.
        setResponse(ui::RequestCompleted);
        window()->close();
        return rt::Level::Benign;
    }

private:
    void showTypeName()
    {
        if (m_typeName)
            m_typeName->setText(typeName(m_db, currentType()));
    }

    // Text that is not a number gives 0, as does an empty entry.
    int currentType()
    {
        if (m_type && m_type->isEnabled())
            return m_type->text().trimmed().toInt();
        return kmdata::SYSFORM_RECORD(m_db).FORMTYPE;
    }

    // The inventory code list is for type 30 only; any other type clears the code.
    void applyTypeRule(int type, bool hide = false)
    {
        // For type 30 the list is enabled and the chosen code stays. For type 10, say, the list
        // goes back to its empty entry and SYSTEM4 is blanked, so widget and buffer agree.
        const bool inventory = type == kInventoryType;
        if (!inventory) {
            if (auto *box = qobject_cast<QComboBox *>(m_code))
                box->setCurrentIndex(0);
            kmdata::SYSFORM_RECORD(m_db).SYSTEM4 = QString();
        }
        if (m_code) {
            m_code->setEnabled(inventory);
            if (hide)
                m_code->setVisible(inventory);
        }
    }

    void typeEntered()
    {
        const int typed = currentType();
        // Zero, which an empty entry also gives, is accepted without a lookup, so leaving the
        // field blank does not open the selection list.
        if (typed == 0 || fetchType(m_db, typed)) {
            applyTypeRule(typed);
            return;
        }
        // An unknown type opens the selection list; the rule follows the type chosen there.
        if (!chooseType() && m_type)
            m_type->setFocus();
    }

    bool chooseType()
    {
        // Saves what has been typed so far, since updateEntries below refills the entries from the
        // buffer and would otherwise bring back older values.
        updateBuffer();
        ui::WindowContext &c = context();
        // The request is shared through the context: it is set to SelectRecord for the lookup and
        // put back afterwards, so this form continues with its own insert or change request.
        const std::int32_t was = c.GLOBALREQUEST();
        c.GLOBALREQUEST() = ui::SelectRecord;
        Valid_FormType(c);
        c.GLOBALREQUEST() = was;
        const bool chosen = c.GLOBALRESPONSE() == ui::RequestCompleted;
        if (chosen) {
            // The type must be taken before updateEntries: a changed type text triggers
            // showTypeName, whose lookup clears and refills the SYSSTDFM buffer.
            kmdata::SYSFORM_RECORD(m_db).FORMTYPE = kmdata::SYSSTDFM_RECORD(m_db).FORMTYPE;
            updateEntries();
        }
        // Applied after a cancelled selection too, so the code list then matches the type still in
        // the entry.
        applyTypeRule(currentType());
        return chosen;
    }

    void readInventoryCodes(QStringList &texts, QStringList &codes)
    {
        abc::FileManager &ano = kmdata::Access_SYS_ANO1(m_db);
        // Without the file only the empty entry remains in the list.
        if (!GV_CHKOPEN.OPENFILE(ano).ok())
            return;
        auto &sa1 = kmdata::SYS_ANO1_RECORD(m_db);
        ano.clearBuffer();
        sa1.COMPANY = QStringLiteral("998");
        // Starts at the first record with company "998" in description order. The loop ends at the
        // first other company, as the key keeps equal companies together.
        ano.setFrom(ano.info().keyIndex("DESC_KEY"), 1);
        while (ano.next().ok() && rt::clip(sa1.COMPANY.str()) == u"998") {
            // Each record adds to both lists, so a text and its code share an index; code "A1"
            // described as "Parts" is shown as "A1  Parts".
            codes.append(rt::clip(sa1.SRC_MODULE.str()));
            texts.append(codes.last() + QStringLiteral("  ") + rt::clip(sa1.DESC.str()));
        }
    }

    // The form and its controls go in one write; nothing relates them in the dictionary.
    rt::Level deleteForm()
    {
        // Anything but a confirmation leaves before a file is touched.
        if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
            return rt::Level::Notify;
        abc::FileManager &forms = kmdata::Access_SYSFORM(m_db);
        abc::FileManager &ctrls = kmdata::Access_SYSCTRL(m_db);
        store::Error e = GV_CHKOPEN.OPENFILE(ctrls);
        if (e.ok()) {
            store::Transaction unit(m_db.session(), { forms.fileName() });
            e = unit.error();
            // Taken before the loop, to compare with each control read and to set the key again on
            // each pass.
            const auto number = kmdata::SYSFORM_RECORD(m_db).TRAN_NO;
            auto &scn = kmdata::SYSCTRL_RECORD(m_db);
            const int key = ctrls.info().keyIndex("TRAN_NO_KEY");
            while (e.ok()) {
                // Every pass seeks the first remaining control of the form afresh, so the loop
                // does not depend on a position in the file after a removal. With three controls
                // it removes one in each of three passes and stops in the fourth, when no record
                // or one with another TRAN_NO comes up.
                ctrls.clearBuffer();
                scn.TRAN_NO = number;
                ctrls.setFrom(key, 1);
                if (!ctrls.next().ok() || !(scn.TRAN_NO == number))
                    break;
                // A control of type 6 has an image stored under its ITEMNO; it goes first, while
                // the control's record still supplies that number.
                if (scn.FLDTYPE == 6)
                    e = kmdata::removeFormImage(m_db, scn.ITEMNO);
                if (e.ok())
                    e = ctrls.remove();
            }
            // The form goes last, and only when no step before it failed. A failure on the way
            // skips the remaining steps and ends in the rollback, which keeps form and controls
            // together.
            if (e.ok())
                e = forms.remove();
            if (e.ok())
                e = unit.commit();
            else
                unit.rollback();
        }
        if (e.ok())
            setResponse(ui::RequestCompleted);
        else
            rt::message(e.text(), rt::kInformationWindow, rt::Icon::Exclamation);
        // Notify is returned after a successful delete as well, so Init does not go on to build
        // the form; the response is what tells success from failure.
        return rt::Level::Notify;
    }

    // Held by reference, so the context must outlive the window.
    abc::Context &m_db;
    QLineEdit *m_type = nullptr;
    QAbstractButton *m_typeButton = nullptr;
    QLabel *m_typeName = nullptr;
    QWidget *m_code = nullptr;
};

} // namespace

void BrowseForm(ui::WindowContext &context)
{
    // The list is built on the caller's context and run here, so the call returns when the list is
    // done.
    kmsys::tableLookupOf<FormListWindow>(context, formListMember(kmsys::records(context)),
        kmdata::Relate_SYSFORM(kmsys::records(context)))
        ->run();
}

void UpdateForm(ui::WindowContext &context)
{
    // Declared before the window, which takes it by reference, and so destroyed after it.
    ui::TableRows rows(kmdata::Relate_SYSFORM(kmsys::records(context)));
    UpdateFormWindow window(context, rows);
    window.run();
}

// Selection list of the form types. The caller sets the request beforehand, then reads
// GLOBALRESPONSE and takes the chosen record from the SYSSTDFM buffer, as chooseType does.
void Valid_FormType(ui::WindowContext &context)
{
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("Valid_FormType");
    m.title = [](std::int32_t) { return QStringLiteral("Select A Form Type"); };
    m.tabs = { QStringLiteral("By Form Type"), QStringLiteral("By Form Description") };
    m.orders = { ui::SortOrder::on(QStringLiteral("FORMTYPE_KEY")).locate(ui::LocatorKind::None),
        ui::SortOrder::on(QStringLiteral("FORMNAME_KEY")).locate(ui::LocatorKind::Incremental, QStringLiteral("FORMNAME")) };
    m.tabOrders = { 0, 1 };
    m.columns = { { QStringLiteral("Form Type"), QStringLiteral("FORMTYPE"), QStringLiteral("@n3"), {}, {}, true },
        { QStringLiteral("Form Description"), QStringLiteral("FORMNAME"), QStringLiteral("@s20") } };
    kmsys::tableLookupOf(context, std::move(m), kmdata::Relate_SYSSTDFM(kmsys::records(context)))->run();
}

void startFormList(QMdiArea *area)
{
    // Unlike BrowseForm, this does not run the list itself: the function given to startThread
    // builds it on the context it receives and hands over ownership.
    ui::WindowManager::startThread([](ui::WindowContext &c) -> std::unique_ptr<ui::WindowManager> {
        return kmsys::tableLookupOf<FormListWindow>(c, formListMember(kmsys::records(c)), kmdata::Relate_SYSFORM(kmsys::records(c)));
    }, area);
}
