/*
 * Windows for saved filters of two kinds, contact and company, built from one set of classes: the
 * FilterKind picks the texts, the procedure names, the rights and the field catalogue. Control
 * runs downwards: the list of filters opens the header form, whose list of statement lines opens
 * the line form, which opens the field picker. The header form and the line form share the
 * KM_FILHDR buffer of the records context, where a new line finds the filter it belongs to. For
 * that reason a new header is written to the table as its form opens, and is deleted again with
 * its lines if the form is given up. Relations, value conversion, checking and counting are left
 * to functions of desk and to the catalogue.
 */
#include "desk/filterwindows.h"

#include "objects/filters/fieldcatalogue.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_filters.h"
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

using desk::FilterKind;
using desk::filterTwin;

namespace
{

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

void inform(const QString &text, rt::Icon icon = rt::Icon::Warning)
{
    rt::message(text, rt::kInformationWindow, icon);
}

// The answer to the right of a list button (empty for a button without one); the numbers stand at
// the calls, where the rights seed is checked against them.
QString buttonAnswer(FilterKind kind, const QString &control)
{
    // The rights stand in two runs in the same order, 10210 to 10213 for contacts and 10260 to
    // 10263 for companies; Change on a company filter thus asks 10261.
    const QString user = GV_CSYSTEM.UP.OID.str();
    const bool contacts = kind == FilterKind::Contact;
    if (control == u"Insert")
        return contacts ? CHECKACCESS2(user, 10210) : CHECKACCESS2(user, 10260);
    if (control == u"Change")
        return contacts ? CHECKACCESS2(user, 10211) : CHECKACCESS2(user, 10261);
    if (control == u"Delete")
        return contacts ? CHECKACCESS2(user, 10212) : CHECKACCESS2(user, 10262);
    if (control == u"Count")
        return contacts ? CHECKACCESS2(user, 10213) : CHECKACCESS2(user, 10263);
    // The null string tells TakeAccepted that this control asks no right. The test there is
    // isNull(), so an answer that is empty but not null still goes to accessGranted.
    return QString();
}

// The date picture of the system settings, or @d6 when that is blank. The line form uses it both
// to show a stored value and to read the typed one, so the two directions must keep the same
// picture.
QString datePicture()
{
    const QString dt = rt::clip(GV_CSYSTEM.FM.DT.str());
    return dt.isEmpty() ? s("@d6") : dt;
}

// The catalogue object of a twin on a window's buffers, built and with its relations.
std::unique_ptr<kmcrm::FieldCatalogue> makeCatalogue(abc::Context &db, FilterKind kind)
{
    // INIT is called on the concrete object, before the pointer is handed over as a
    // FieldCatalogue, and BUILDFIELDQ comes after it. Callers can look up names and types at once.
    std::unique_ptr<kmcrm::FieldCatalogue> catalogue;
    if (kind == FilterKind::Contact) {
        auto c = std::make_unique<CCONTFILTEROBJ>(db);
        c->INIT(GV_CSYSTEM);
        catalogue = std::move(c);
    } else {
        auto c = std::make_unique<CCOMPFILTEROBJ>(db);
        c->INIT(GV_CSYSTEM);
        catalogue = std::move(c);
    }
    catalogue->BUILDFIELDQ();
    return catalogue;
}

// Turns a stored FILTER_FIELD into a number. Blank or non-numeric text gives 0, which these
// windows use for no field.
std::int16_t fieldNumber(const QString &text)
{
    return std::int16_t(rt::clip(text).trimmed().toInt());
}

// None to five parentheses. The leading null entry lets a line go without any, and kLogic does the
// same for the and/or.
const QStringList kLeft { QString(), s("("), s("(("), s("((("), s("(((("), s("(((((") };
const QStringList kRight { QString(), s(")"), s("))"), s(")))"), s("))))"), s(")))))") };
const QStringList kLogic { QString(), s("and"), s("or") };

// Runs an action when the user moves into a control (a click or the tab key), after the event.
class EnterAction : public QObject
{
public:
    // The control becomes the parent, so the filter object lives and dies with it and the caller
    // need not keep the pointer.
    EnterAction(QWidget *control, std::function<void()> action)
        : QObject(control)
        , m_action(std::move(action))
    {
        control->installEventFilter(this);
    }

    // Returns false in all cases, so the control still handles its own focus event.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Focus that comes back because a window closed, or that code sets, has another reason
            // and is ignored; otherwise closing the picker would open it again at once. The zero
            // timer lets the focus change finish first, and with this object as its context it is
            // dropped if the control goes away.
            if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                QTimer::singleShot(0, this, m_action);
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

// The field picker.

class FieldPickerWindow : public ui::WindowManager
{
public:
    // The catalogue is held by reference and must outlive the picker.
    FieldPickerWindow(ui::WindowContext &context, FilterKind kind, kmcrm::FieldCatalogue &catalogue)
        : WindowManager(context, s(filterTwin(kind).pickerProcedure))
        , m_kind(kind)
        , m_catalogue(catalogue)
    {
    }

    rt::Level Init() override
    {
        setTitle(s(filterTwin(m_kind).pickerTitle));
        m_tree = new QTreeWidget(window());
        m_tree->setObjectName(s("FieldTree"));
        m_tree->setHeaderHidden(true);
        // The last level 1 entry seen; the entries after it become its children until the next
        // heading.
        QTreeWidgetItem *group = nullptr;
        for (const kmcrm::FieldEntry &e : m_catalogue.FILFIELDQ) {
            auto *item = new QTreeWidgetItem(QStringList { rt::clip(e.FIELDNAME.str()) });
            // Headings carry 0 instead of a field number, which is how choose() tells them from
            // fields.
            item->setData(0, Qt::UserRole, e.TREELEVEL == 1 ? 0 : e.FIELDNO);
            // A field that comes before any heading stands at the top level without becoming a
            // group. Levels 2, 1, 2, 2 give one loose field and then a heading with two children.
            if (e.TREELEVEL == 1 || !group) {
                m_tree->addTopLevelItem(item);
                if (e.TREELEVEL == 1)
                    group = item;
            } else {
                group->addChild(item);
            }
        }
        m_tree->expandAll();
        layout()->addWidget(m_tree, 1);
        QObject::connect(m_tree, &QTreeWidget::itemDoubleClicked, window(), [this] { choose(); });
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { choose(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        window()->resize(360, 480);
        return WindowManager::Init();
    }

    // Highlights the entry of a field number (or a group heading by its name).
    bool highlight(const QString &name)
    {
        // Needs the tree that Init() builds. Searches all levels for the exact name and takes the
        // first match; without a match the current entry stays as it was.
        const auto found = m_tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty())
            return false;
        m_tree->setCurrentItem(found.first());
        return true;
    }

    // Serves OK and the double click alike. With no current entry it ends as Cancel does; on a
    // heading it gives a message and leaves the window open.
    void choose()
    {
        QTreeWidgetItem *item = m_tree->currentItem();
        if (!item) {
            post(ui::RequestCancelled);
            return;
        }
        const int number = item->data(0, Qt::UserRole).toInt();
        if (number == 0) {
            inform(s("Cannot select header level field."), rt::Icon::Exclamation);
            return;
        }
        m_chosen = std::int16_t(number);
        post(ui::RequestCompleted);
    }

    // Stays 0 unless a field was accepted, so a cancelled picker answers 0.
    std::int16_t chosen() const { return m_chosen; }

private:
    FilterKind m_kind;
    kmcrm::FieldCatalogue &m_catalogue;
    QTreeWidget *m_tree = nullptr;
    std::int16_t m_chosen = 0;
};

// Runs the picker to its end and returns the field number, or 0 when none was chosen;
// fieldPicked() takes 0 as leave everything as it is.
std::int16_t pickField(ui::WindowContext &context, FilterKind kind, kmcrm::FieldCatalogue &catalogue)
{
    FieldPickerWindow picker(context, kind, catalogue);
    picker.run();
    return picker.chosen();
}

// The line form.

class FilterLineForm : public ui::FormWindow
{
public:
    FilterLineForm(ui::WindowContext &context, FilterKind kind, ui::TableRows &rows)
        : FormWindow(context, s(filterTwin(kind).lineProcedure), rows)
        , m_kind(kind)
        , m_db(kmsys::records(context))
    {
    }

    // Opens the file and builds the catalogue before anything else, since the names and types of
    // fields come from it. The row is read into the hand-made entries after FormWindow::Init() has
    // succeeded.
    rt::Level Init() override
    {
        errors().SetProcedureName(procedure());
        if (GV_CHKOPEN.OPENFILE(kmdata::Access_A_KM_FILTERS(m_db)))
            return rt::Level::Notify;
        m_catalogue = makeCatalogue(m_db, m_kind);
        setTitles(s("Adding a Filter Statement Line"), s("Changing a Filter Statement Line"));
        // One column in the order of the statement: parentheses, field, relation, value, parentheses, and/or.
        auto *entries = new QFormLayout;
        // Rows from addChoice go into this layout until it is reset to nullptr below, which keeps
        // them in order with the rows added by hand.
        setFieldLayout(entries);
        addChoice(QString(), s("PAREN_LEFT"), kLeft, kLeft);
        m_field = new QLineEdit(window());
        m_field->setObjectName(s("FieldName"));
        m_field->setReadOnly(true);
        m_field->setMaxLength(30);
        // Moving into the entry picks the field; the relation comes next.
        new EnterAction(m_field, [this] {
            // While viewing, entering the field must not open the picker. After a cancelled pick
            // the focus stays here, as there is no new field to choose a relation for.
            if (request() == ui::ViewRecord)
                return;
            const std::int16_t chosen = pickField(context(), m_kind, *m_catalogue);
            fieldPicked(chosen);
            if (chosen != 0)
                m_relation->setFocus();
        });
        auto *fieldRow = new QHBoxLayout;
        fieldRow->addWidget(m_field, 1);
        addButton(
            s("PickField"), s("..."), [this] { pick(); }, fieldRow);
        m_relation = new QComboBox(window());
        m_relation->setObjectName(s("Relation"));
        watch(m_relation, [this] { relationChosen(); });
        m_value = new QLineEdit(window());
        m_value->setObjectName(s("Value"));
        m_value->setMaxLength(30);
        entries->addRow(s("Field Name"), fieldRow);
        entries->addRow(s("Relation"), m_relation);
        entries->addRow(s("Value"), m_value);
        addChoice(QString(), s("PAREN_RIGHT"), kRight, kRight);
        addChoice(s("And/Or"), s("LOGIC_SYMBOL"), kLogic, kLogic);
        setFieldLayout(nullptr);
        layout()->addLayout(entries);
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        ui::RecordAccess &rec = file().record();
        if (request() == ui::InsertRecord) {
            // A new line has no field yet and starts with the relations of a text field;
            // fieldPicked() replaces them.
            m_type = kmcrm::kFilterText;
        } else {
            m_number = fieldNumber(rec.text(s("FILTER_FIELD")));
            // The row stores the field's number but not its type, so the type is looked up each
            // time. It must be known before the value can be shown.
            m_type = m_catalogue->GETFIELDTYPE(m_number);
            m_relationCode = std::int16_t(rec.text(s("RELATION_NO")).toInt());
            m_field->setText(m_catalogue->GETFIELDNAME(m_number));
            m_value->setText(desk::shownFilterValue(m_type, rec.text(s("CONDITION_STR")), datePicture()).left(30));
        }
        // Comes after the type and relation code are set: the list is filled by type, the
        // selection follows the code, and setUpValue() needs both.
        fillRelations();
        setUpValue();
        return rt::Level::Benign;
    }

    // Gives a new line its place and keys: the next sequence number within the header, an own OID,
    // and the header's OID as SOID, by which the header form's list finds it.
    void PrimeFields() override
    {
        // The header is the one in the form's context (the header form's own buffer).
        const QString header = rt::clip(kmdata::KM_FILHDR_RECORD(m_db).OID.str());
        ui::RecordAccess &rec = file().record();
        rec.setText(s("SEQ"), QString::number(desk::nextFilterSeq(m_db, header)));
        rec.setText(s("OID"), GV_CSYSTEM.GETOID(2).str());
        rec.setText(s("SOID"), header);
    }

    // Checks the line first, then converts the value, then lets the base class finish. A refusal
    // returns Notify before the base call, so the form stays open and the record's field, relation
    // and value are not touched.
    rt::Level TakeCompleted() override
    {
        if (request() == ui::ViewRecord) {
            post(ui::RequestCompleted);
            return rt::Level::Benign;
        }
        updateBuffer();
        // Index -1 means that no relation is selected, as when the code is not among those offered
        // for the type; the check then gets an empty name.
        const QString relationName = m_relation->currentIndex() >= 0 ? m_relation->currentText() : QString();
        desk::LineCheck check
            = desk::checkFilterLine(m_field->text(), relationName, m_type, m_relationCode, m_value->text());
        if (!check.refusal.isEmpty()) {
            inform(check.refusal);
            return rt::Level::Notify;
        }
        // Converts the value handed back by the check, not the text of the entry. No result means
        // that it cannot be stored for this type.
        const std::optional<QString> stored = desk::storedFilterValue(m_type, check.value, datePicture());
        if (!stored) {
            inform(CSAVEDFILTER::VALUEERRORTEXT(1));
            return rt::Level::Notify;
        }
        ui::RecordAccess &rec = file().record();
        // Field, relation and value are not bound to columns like the addChoice entries, so they
        // are put into the record by hand. The value is cut to 30 characters, the length of the
        // entry.
        rec.setText(s("FILTER_FIELD"), QString::number(m_number));
        rec.setText(s("RELATION_NO"), QString::number(m_relationCode));
        rec.setText(s("CONDITION_STR"), stored->left(30));
        return FormWindow::TakeCompleted();
    }

    // The picker's answer, as a user picking a field (tests set it straight).
    void fieldPicked(std::int16_t number)
    {
        // A cancelled pick keeps the earlier field, relation and value.
        if (number == 0)
            return;
        m_number = number;
        m_field->setText(m_catalogue->GETFIELDNAME(number));
        m_type = m_catalogue->GETFIELDTYPE(number);
        fillRelations();
        // The old relation may not suit the new type, so keptRelation settles the code again. The
        // selection is shown once more because fillRelations() made it with the old code.
        m_relationCode = desk::keptRelation(m_type, m_relationCode);
        showRelation();
        setUpValue();
    }

private:
    void pick()
    {
        if (request() != ui::ViewRecord)
            fieldPicked(pickField(context(), m_kind, *m_catalogue));
    }

    // Refills the choices for the current type, with each relation's code as item data, and
    // selects the current code again.
    void fillRelations()
    {
        m_relation->clear();
        for (const kmcrm::FilterRelation &r : desk::offeredRelations(m_type))
            m_relation->addItem(s(r.NAME), int(r.NO));
        showRelation();
    }

    // A code that is not in the list gives index -1 from findData, which leaves the box without a
    // selection.
    void showRelation() { m_relation->setCurrentIndex(m_relation->findData(int(m_relationCode))); }

    void relationChosen()
    {
        // The code is found from the text shown, and the value entry is then set up for it.
        m_relationCode = CSAVEDFILTER::RELATIONCODE(m_relation->currentText());
        setUpValue();
    }

    void setUpValue()
    {
        // Some relations take no value. The entry is then emptied as well as disabled, so that a
        // value typed for an earlier relation is not stored with this one.
        const bool unused = desk::valueUnused(m_type, m_relationCode);
        if (unused)
            m_value->clear();
        m_value->setEnabled(!unused && request() != ui::ViewRecord);
    }

    FilterKind m_kind;
    abc::Context &m_db;
    std::unique_ptr<kmcrm::FieldCatalogue> m_catalogue;
    QLineEdit *m_field = nullptr;
    QComboBox *m_relation = nullptr;
    QLineEdit *m_value = nullptr;
    // Number, type and relation code belong together: the type must be that of the field numbered
    // here, and 0 means that no field is picked yet.
    std::int16_t m_number = 0;
    std::int16_t m_type = kmcrm::kFilterText;
    std::int16_t m_relationCode = 0;
};

void runLineForm(ui::WindowContext &context, FilterKind kind)
{
    // The rows are declared before the form that works on them, so they are destroyed after it.
    ui::TableRows rows(kmdata::Relate_KM_FILTERS(kmsys::records(context)));
    FilterLineForm form(context, kind, rows);
    form.run();
}

// The header form.

class FilterHeaderForm : public ui::FormWindow
{
public:
    // The write hook set here keeps a pointer to this form, so the rows must not be written
    // through it once the form is gone. For a new filter, reserve() inserts directly and sets
    // m_reserved; OK then arrives with adding true and is turned into updateRow().
    FilterHeaderForm(ui::WindowContext &context, FilterKind kind, std::int16_t type, ui::UnitTableRows &rows)
        : FormWindow(context, s(filterTwin(kind).formProcedure), rows)
        , m_kind(kind)
        , m_type(type)
        , m_db(kmsys::records(context))
        , m_header(rows)
        , m_lines(kmdata::Relate_KM_FILTERS(m_db))
        , m_browse(*this, m_lines, m_lines)
    {
        // A header reserved at opening is written again on OK, never added twice.
        rows.write
            = [this](bool adding) { return adding && !m_reserved ? m_header.insertRow() : m_header.updateRow(); };
    }

    // The order matters: the base class prepares the record, reserve() writes a new header, and
    // then addLines() can limit its list to that header's OID.
    rt::Level Init() override
    {
        errors().SetProcedureName(procedure());
        if (!m_lines.openResult().ok() || GV_CHKOPEN.OPENFILE(kmdata::Access_A_KM_FILTERS(m_db)))
            return rt::Level::Notify;
        const desk::FilterTwin &twin = filterTwin(m_kind);
        setHelpTopic(s(twin.helpTopic));
        setTitles(s(twin.adding), s(twin.changing));
        addField(s("Filter Description:"), s("FILTER_DESC"), s("@s40"));
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        if (request() == ui::ViewRecord)
            setTitle(s("View Record"));
        // Set before reserve(), so that a new row is inserted with its user. The record of an
        // existing filter gets the current user too.
        file().record().setText(s("USER_ID"), rt::clip(GV_CSYSTEM.UP.USERID.str()));
        // Lines refer to their header by OID, so a new header must exist before the first line can
        // be added. If it cannot be written, the form does not open.
        if (request() == ui::InsertRecord && !reserve())
            return rt::Level::Notify;
        m_catalogue = makeCatalogue(m_db, m_kind);
        addLines();
        auto *buttons = new QHBoxLayout;
        addButton(
            s("Check"), s("C&heck"), [this] { check(); }, buttons)
            ->setToolTip(s("Check filter statement"));
        buttons->addStretch();
        layout()->addLayout(buttons);
        window()->resize(std::max(window()->width(), 720), std::max(window()->height(), 420));
        return rt::Level::Benign;
    }

    // m_reserved is set by a successful insert alone, so giving up a change of an existing filter
    // deletes nothing. If the delete fails the error is reported and the form still closes.
    void Kill() override
    {
        // A new filter given up goes with its lines.
        if (m_reserved && response() != ui::RequestCompleted) {
            if (const store::Error e = desk::deleteFilter(m_db, m_oid); !e.ok())
                errors().ThrowFile(rt::Msg::DeleteFailed, file().label(), rt::FileError::of(e.code, e.driverText));
        }
        FormWindow::Kill();
    }

    ui::BrowseClass &lines() { return m_browse; }

private:
    bool reserve()
    {
        ui::RecordAccess &rec = file().record();
        // The type must be in the record before the insert, or the reserved row would not fall
        // within the list of its type.
        rec.setText(s("FILTER_TYPE"), QString::number(m_type));
        const ui::FileResult r = m_header.insertRow();
        if (!r.ok()) {
            errors().ThrowFile(rt::Msg::AddFailed, file().label(), rt::FileError::of(r.code, r.text));
            return false;
        }
        // Set after the insert has succeeded; from here on OK updates the row and giving up
        // deletes it. The OID is kept apart so that Kill() does not depend on the record buffer.
        m_reserved = true;
        m_oid = rt::clip(rec.text(s("OID")));
        return true;
    }

    void addLines()
    {
        const QString oid = rt::clip(file().record().text(s("OID")));
        // Limits the list to lines whose SOID is this header's OID, located by their sequence
        // number.
        m_browse.addSortOrder(
            ui::SortOrder::on(s("PK_SOID")).range({ oid }).locate(ui::LocatorKind::Incremental, s("SEQ")));
        // The columns keep this plain pointer and call it for each row they show, so m_catalogue
        // must be set before this method and not replaced while the list is in use.
        kmcrm::FieldCatalogue *catalogue = m_catalogue.get();
        // The row's type decides how its value is shown. A FILTER_FIELD of 12 is turned into the
        // number 12, GETFIELDTYPE(12) gives the type, and shownFilterValue formats CONDITION_STR
        // by it.
        const auto type = [catalogue](const ui::RowView &row) {
            return catalogue->GETFIELDTYPE(fieldNumber(row.text(s("FILTER_FIELD"))));
        };
        m_browse.addColumn(QString(), s("PAREN_LEFT"), s("@s10"));
        m_browse.addColumn(s("Field Name"), [catalogue](const ui::RowView &row) {
            return catalogue->GETFIELDNAME(fieldNumber(row.text(s("FILTER_FIELD"))));
        });
        m_browse.addColumn(s("Relation"), [](const ui::RowView &row) {
            return CSAVEDFILTER::RELATIONTEXT(std::int16_t(row.text(s("RELATION_NO")).toInt()));
        });
        m_browse.addColumn(s("Value"), [type](const ui::RowView &row) {
            return desk::shownFilterValue(type(row), row.text(s("CONDITION_STR")), datePicture());
        });
        m_browse.addColumn(QString(), s("PAREN_RIGHT"), s("@s10"));
        m_browse.addColumn(s("And/Or"), s("LOGIC_SYMBOL"), s("@s3"));
        const bool viewing = request() == ui::ViewRecord;
        m_browse.setButtons(!viewing, !viewing, !viewing);
        m_browse.setKeepsFormat(false);
        const FilterKind kind = m_kind;
        // Kind and viewing are captured by value. While viewing, the procedure answers as
        // cancelled without opening the line form, so no line can be changed from here.
        m_browse.setUpdateProcedure([kind, viewing](ui::WindowContext &c) {
            if (viewing) {
                c.GLOBALRESPONSE() = ui::RequestCancelled;
                return;
            }
            runLineForm(c, kind);
        });
        m_browse.open();
        // The form closes by OK or Cancel only: the lines list's own Close would end it half done.
        // Nor has it a Help button of the list's (F1 opens the topic): its H is C&heck's.
        for (const char *name : { "Close", "Help" })
            for (QAbstractButton *button : window()->findChildren<QAbstractButton *>(s(name))) {
                button->hide();
                button->setEnabled(false);
            }
    }

    // Passes the filter's OID and not the entries on screen, so a description still being typed
    // plays no part.
    void check() { desk::checkFilter(*m_catalogue, rt::clip(file().record().text(s("OID")))); }

    FilterKind m_kind;
    std::int16_t m_type;
    abc::Context &m_db;
    // The same rows that the base class works on, kept here so that reserve() can insert ahead of
    // OK.
    ui::UnitTableRows &m_header;
    // Must stay declared before m_browse, which is built on it.
    ui::TableRows m_lines;
    ui::BrowseClass m_browse;
    std::unique_ptr<kmcrm::FieldCatalogue> m_catalogue;
    bool m_reserved = false;
    QString m_oid;
};

void runHeaderForm(ui::WindowContext &context, FilterKind kind, std::int16_t type)
{
    // Outlives the form, which holds a reference to these rows.
    ui::UnitTableRows rows(kmdata::Relate_KM_FILHDR(kmsys::records(context)));
    FilterHeaderForm form(context, kind, type, rows);
    form.run();
}

// The list.

class FilterListWindow : public ui::WindowManager
{
public:
    // The type arrives as text; blanks around it are dropped, and text that is no number gives
    // type 0.
    FilterListWindow(ui::WindowContext &context, FilterKind kind, const QString &type)
        : WindowManager(context, s(filterTwin(kind).listProcedure))
        , m_kind(kind)
        , m_type(std::int16_t(type.trimmed().toInt()))
        , m_rows(kmdata::Relate_KM_FILHDR(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        errors().SetProcedureName(procedure());
        if (!m_rows.openResult().ok() || GV_CHKOPEN.OPENFILE(kmdata::Access_A_KM_FILTERS(kmsys::records(context()))))
            return rt::Level::Notify;
        const desk::FilterTwin &twin = filterTwin(m_kind);
        setTitle(s(twin.listTitle));
        setHelpTopic(s(twin.helpTopic));
        m_browse.addTab(s("By Description"));
        // The list holds the filters of one type. Opened with "2", it ranges on 2 and hands 2 to
        // the header form, which writes it to FILTER_TYPE, so a filter added here appears here.
        m_browse.addSortOrder(ui::SortOrder::on(s("DK_FILTER_TYPE"))
                                  .range({ QString::number(m_type) })
                                  .locate(ui::LocatorKind::Incremental, s("FILTER_DESC")));
        m_browse.setFindPrompt(s("Find:"));
        m_browse.addColumn(s("Filter Description"), s("FILTER_DESC"), s("@s40"));
        m_browse.addColumn(s("User"), s("USER_ID"), s("@s15"));
        m_browse.setButtons(true, true, true);
        const FilterKind kind = m_kind;
        const std::int16_t filterType = m_type;
        m_browse.setUpdateProcedure([kind, filterType](ui::WindowContext &c) { runHeaderForm(c, kind, filterType); });
        m_browse.open();
        auto *buttons = new QHBoxLayout;
        // The control name must stay "Count", as buttonAnswer() finds the right by it.
        addButton(
            s("Count"), s("C&ount"), [this] { count(); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        window()->resize(std::max(window()->width(), 560), std::max(window()->height(), 420));
        return WindowManager::Init();
    }

    // Stands between a pressed button and its action: without the right the user gets the
    // no-access text, the focus returns to the button and the base class is not called. Controls
    // without a right pass straight on.
    rt::Level TakeAccepted(const QString &control) override
    {
        const QString answer = buttonAnswer(m_kind, control);
        if (!answer.isNull() && !accessGranted(answer)) {
            OverWrite2(QString(), QString(), noAccessText());
            if (QWidget *button = this->control(control))
                button->setFocus();
            return rt::Level::Notify;
        }
        return WindowManager::TakeAccepted(control);
    }

    ui::BrowseClass &browse() { return m_browse; }

private:
    void count()
    {
        QString oid;
        // loadHighlighted() must come before the OID is read, since the record buffer need not
        // hold the highlighted row. An empty list or a failed load leaves the OID empty and ends
        // in the message below.
        if (m_browse.highlighted() >= 0 && m_browse.loadHighlighted())
            oid = rt::clip(m_rows.record().text(s("OID")));
        if (oid.isEmpty()) {
            inform(s("No filter selected."));
            return;
        }
        desk::countFilter(context(), m_kind, oid);
    }

    FilterKind m_kind;
    std::int16_t m_type;
    // Declared before m_browse, which takes it in the constructor.
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseFilters(ui::WindowContext &context, const QString &type)
{
    return std::make_unique<FilterListWindow>(context, FilterKind::Contact, type);
}

std::unique_ptr<ui::WindowManager> makeBrowseFiltersCompany(ui::WindowContext &context, const QString &type)
{
    return std::make_unique<FilterListWindow>(context, FilterKind::Company, type);
}

// Opens the header form without the list; the type given is stored in a new filter.
void UpdateFilters(ui::WindowContext &context, std::int16_t type)
{
    runHeaderForm(context, FilterKind::Contact, type);
}

void UpdateFiltersCompany(ui::WindowContext &context, std::int16_t type)
{
    runHeaderForm(context, FilterKind::Company, type);
}

// Opens the line form on its own. For a new line the KM_FILHDR buffer of this context must already
// hold the header, because PrimeFields() takes the SOID from there.
void UpdateFilterItem(ui::WindowContext &context)
{
    runLineForm(context, FilterKind::Contact);
}

void UpdateFilterItemCompany(ui::WindowContext &context)
{
    runLineForm(context, FilterKind::Company);
}

// Answers 0 when the picker is closed without a choice. The catalogue is the caller's and should
// be built for contacts, as the kind passed here sets just the window's name and title.
std::int16_t SelectContactField(ui::WindowContext &context, kmcrm::FieldCatalogue &catalogue, const QString &)
{
    return pickField(context, FilterKind::Contact, catalogue);
}

std::int16_t SelectCompanyField(ui::WindowContext &context, kmcrm::FieldCatalogue &catalogue, const QString &)
{
    return pickField(context, FilterKind::Company, catalogue);
}
