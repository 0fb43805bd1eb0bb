/*
 * Copies a print form with its controls under a new name, and puts missing standard data fields
 * onto a form. Both windows start from the SYSFORM record the caller has loaded and work through
 * the caller's record buffers, so reading controls or adding records overwrites what those buffers
 * held. A copy runs from the OK button through a fresh read of the source and formControls() to
 * addFormWithControls(), which writes everything in one transaction. The data field window keeps a
 * set of the names on the form, which its list colours and its duplicate test depend on.
 */
#include "tools/formcopy.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/formimages.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/lookups/printforms.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTableView>

namespace
{

constexpr int kNameWidth = 30;

// Goes through a 64-bit integer so the number comes out as plain digits, for example 1234567,
// without decimals or exponent, for the row condition on TRAN_NO.
QString formNumberText(const rt::Decimal &formNo)
{
    return QString::number(qint64(formNo.toDouble()));
}

// A message of the designer's own that names no window.
void exclaim(const QString &text)
{
    rt::message(text, QString(), rt::Icon::Exclamation);
}

class DuplicateReportWindow : public ui::WindowManager
{
public:
    explicit DuplicateReportWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("DuplicateReport"))
        , m_db(kmsys::records(context))
    {
    }

    // Builds the window from the SYSFORM buffer without fetching anything, so the caller must have
    // loaded the form. Type and name are kept in members because duplicate() finds the source
    // again by them.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Duplicate Record"));
        const auto &sfd = kmdata::SYSFORM_RECORD(m_db);
        m_type = sfd.FORMTYPE;
        m_name = sfd.FORMNAME.str();
        auto *grid = new QGridLayout;
        layout()->addLayout(grid);
        const auto shown = [&](int row, const QString &prompt, const QString &name, const QString &text) {
            auto *value = new QLabel(text, window());
            value->setObjectName(name);
            grid->addWidget(new QLabel(prompt, window()), row, 0);
            grid->addWidget(value, row, 1);
        };
        shown(0, QStringLiteral("Form type:"), QStringLiteral("FormType"), QString::number(m_type));
        shown(1, QStringLiteral("Form Name:"), QStringLiteral("FormName"), m_name);
        m_target = new QLineEdit(offeredCopyName(m_name), window());
        m_target->setObjectName(QStringLiteral("DuplicateTo"));
        m_target->setMaxLength(kNameWidth);
        grid->addWidget(new QLabel(QStringLiteral("Duplicate to:"), window()), 2, 0);
        grid->addWidget(m_target, 2, 1);
        watch(m_target);
        const WindowFoot foot = addMessageAndButtons(*this, [this] { duplicate(); });
        m_message = foot.message;
        m_ok = foot.ok;
        window()->resize(420, window()->sizeHint().height());
        return rt::Level::Benign;
    }

private:
    void duplicate()
    {
        const QString name = rt::clip(m_target->text());
        if (name.isEmpty()) {
            m_target->setFocus();
            return;
        }
        m_message->setText(QStringLiteral("Duplicating..."));
        // The source as it is now: renamed or deleted meanwhile, nothing is copied.
        abc::FileManager &forms = kmdata::Access_SYSFORM(m_db);
        auto &sfd = kmdata::SYSFORM_RECORD(m_db);
        bool found = GV_CHKOPEN.OPENFILE(forms).ok();
        if (found) {
            forms.clearBuffer();
            sfd.FORMTYPE = m_type;
            sfd.FORMNAME = m_name;
            found = forms.fetch("FORMTYPE_KEY").ok();
        }
        if (!found) {
            m_message->clear();
            m_ok->setFocus();
            return;
        }
        // A separate record, because addFormWithControls() writes into the SYSFORM buffer that sfd
        // refers to. The source's own TRAN_NO is still in sfd when its controls are read for the
        // call below.
        kmdata::SYSFORM_Record copy = sfd;
        copy.FORMNAME = name;
        const auto failed = addFormWithControls(
            m_db, copy, formControls(m_db, sfd.TRAN_NO),
            [this](const QString &field) { m_message->setText(QStringLiteral("Duplicating...") + field); }, true);
        m_message->clear();
        if (failed) {
            // A control of -1 stands for the steps that concern no single control: opening the
            // tables, starting the transaction, adding the form and committing. From 0 upward it
            // is the index of the control that failed.
            if (failed->control < 0) {
                exclaim(QStringLiteral("Unable to add sysform record.|Error:") + failed->error.text());
            } else {
                exclaim(QStringLiteral("Unable to add sysctrl record.|Error:") + failed->error.text());
                exclaim(QStringLiteral("Unable to duplicate record."));
            }
            m_ok->setFocus();
            return;
        }
        rt::message(QStringLiteral("Ducplicate Done."), QString(), rt::Icon::None);
        post(ui::RequestCompleted);
    }

    abc::Context &m_db;
    std::int16_t m_type = 0;
    QString m_name;
    QLineEdit *m_target = nullptr;
    QLabel *m_message = nullptr;
    QAbstractButton *m_ok = nullptr;
};

// A list of data fields whose rows take a colour of their own.
class FieldList : public ui::BrowseClass
{
public:
    using Colour = std::function<QColor(const ui::RowView &)>;
    FieldList(ui::WindowManager &window, ui::TableRows &rows, Colour colour)
        : BrowseClass(window, rows, rows)
        , m_colour(std::move(colour))
    {
    }

    // The base class fills the row first, so the colours set here stand. The selected colour is
    // the same one, which keeps a marked row recognisable while it is highlighted.
    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        BrowseClass::SetQueueRecord(row, record);
        record.foreground = m_colour(row);
        record.selectedForeground = record.foreground;
    }

private:
    Colour m_colour;
};

const QStringList kDataFieldKinds { QStringLiteral("1"), QStringLiteral("5") };

class DataFieldWindow : public ui::WindowManager
{
public:
    DataFieldWindow(ui::WindowContext &context, std::int16_t formType, const rt::Decimal &formNo)
        : WindowManager(context, QStringLiteral("DataFieldControl"))
        , m_db(kmsys::records(context))
        , m_type(formType)
        , m_formNo(formNo)
    {
    }

    rt::Level Init() override
    {
        for (abc::FileManager *file : { &kmdata::Access_SYSCTRL(m_db), &kmdata::Access_SYSSTDFL(m_db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*file)) {
                rt::message(e.text(), rt::kInformationWindow, rt::Icon::Exclamation);
                return rt::Level::Fatal;
            }
        // The name comes from the SYSFORM buffer while type and number come from the constructor,
        // so the caller must have the same form loaded.
        setTitle(QStringLiteral("Data Field Controls:  ") + rt::clip(kmdata::SYSFORM_RECORD(m_db).FORMNAME.str()));
        // Has to come before the first list opens, because its colour function looks names up in
        // m_onForm.
        readFormFields();

        layout()->addWidget(new QLabel(QStringLiteral("Standard Form Data Fields"), window()));
        m_standardRows = std::make_unique<ui::TableRows>(kmdata::Relate_SYSSTDFL(m_db));
        // Magenta marks a standard field that is not on the form yet; a field already there gets
        // an invalid QColor.
        m_standard = std::make_unique<FieldList>(*this, *m_standardRows, [this](const ui::RowView &row) {
            return m_onForm.contains(row.text(QStringLiteral("FLDNAME")).trimmed()) ? QColor() : QColor(255, 0, 255);
        });
        m_standard->addSortOrder(ui::SortOrder::on(QStringLiteral("FORMTYPE_KEY"))
                                     .range({ QString::number(m_type) })
                                     .when(ui::RowCondition::oneOf(QStringLiteral("FLDTYPE"), kDataFieldKinds))
                                     .locate(ui::LocatorKind::Incremental, QStringLiteral("FLDNAME")));
        m_standard->addColumn(QStringLiteral("Field Name"), QStringLiteral("FLDNAME"), QStringLiteral("@s20"));
        openList(*m_standard, QStringLiteral("Standard"));

        auto *transferRow = new QHBoxLayout;
        layout()->addLayout(transferRow);
        addButton(QStringLiteral("Transfer"), QStringLiteral("&Transfer"), [this] { transfer(); }, transferRow)
            ->setToolTip(QStringLiteral("Transfer Data field to user form."));
        transferRow->addStretch();

        layout()->addWidget(new QLabel(QStringLiteral("User Form Data Fields"), window()));
        m_userRows = std::make_unique<ui::TableRows>(kmdata::Relate_SYSCTRL(m_db));
        m_user = std::make_unique<FieldList>(*this, *m_userRows, [](const ui::RowView &row) {
            return row.text(QStringLiteral("STAT")).trimmed() == u"1" ? QColor() : QColor(255, 0, 0);
        });
        // The order is by field name, so the form is picked out by a condition on TRAN_NO and not
        // by a key range as in the list above.
        m_user->addSortOrder(ui::SortOrder::on(QStringLiteral("FLDNAME_KEY"))
                                 .when(ui::RowCondition::is(QStringLiteral("TRAN_NO"), formNumberText(m_formNo)))
                                 .when(ui::RowCondition::oneOf(QStringLiteral("FLDTYPE"), kDataFieldKinds))
                                 .locate(ui::LocatorKind::Incremental, QStringLiteral("FLDNAME")));
        m_user->addColumn(QStringLiteral("Field Name"), QStringLiteral("FLDNAME"), QStringLiteral("@s20"));
        m_user->addColumn(
            QStringLiteral("Active"),
            [](const ui::RowView &row) {
                return row.text(QStringLiteral("STAT")).trimmed() == u"1" ? QStringLiteral("YES") : QStringLiteral("NO");
            },
            0);
        openList(*m_user, QStringLiteral("User"));

        auto *bottom = new QHBoxLayout;
        m_status = new QLabel(window());
        m_status->setObjectName(QStringLiteral("Status"));
        bottom->addWidget(m_status, 1);
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, bottom);
        keepAtBottom(bottom);
        window()->resize(360, 560);
        return rt::Level::Benign;
    }

private:
    // A list builds its own controls under common names: they take the list's name, and the
    // list's own buttons give way to the window's.
    void openList(ui::BrowseClass &list, const QString &name)
    {
        list.setButtons(false, false, false);
        list.setKeepsFormat(false);
        list.open();
        for (const char *own : { "List", "Find", "ReadStatus", "Select", "Close", "Cancel", "Help" })
            if (QWidget *w = control(QString::fromLatin1(own))) {
                // Renaming after open() frees the common names, so that control() finds the second
                // list's parts and not those of the first.
                w->setObjectName(name + QString::fromLatin1(own));
                if (qobject_cast<QAbstractButton *>(w))
                    w->hide();
            }
    }

    // Rebuilds the set from the form's stored controls, strings, lines and boxes included, since
    // no kind is filtered out. It overwrites the SYSCTRL buffer, as formControls() reads through
    // it.
    void readFormFields()
    {
        m_onForm.clear();
        for (const auto &control : formControls(m_db, m_formNo))
            m_onForm.insert(control.FLDNAME.str());
    }

    // Adds the highlighted standard field to the form unless a control of that name is there. An
    // empty list or a row that cannot be loaded ends it without a message.
    void transfer()
    {
        if (m_standard->rowCount() == 0 || !m_standard->loadHighlighted())
            return;
        const QString field = kmdata::SYSSTDFL_RECORD(m_db).FLDNAME.str();
        // Read again right before the test, so a field added after the window opened is found too.
        readFormFields();
        if (m_onForm.contains(field)) {
            exclaim(field.leftJustified(20) + QStringLiteral("field already exist in user form"));
            m_standard->view()->setFocus();
            return;
        }
        if (addStandardField(m_db, m_formNo)) {
            exclaim(QStringLiteral("Error in trasnfer field ") + field.leftJustified(20));
            return;
        }
        m_status->setText(QStringLiteral("Field transfer ") + field);
        // The set comes first, then the lists: the upper list would otherwise still paint the new
        // field magenta.
        readFormFields();
        m_standard->resetFromFile();
        m_user->resetFromFile();
    }

    abc::Context &m_db;
    std::int16_t m_type;
    rt::Decimal m_formNo;
    QSet<QString> m_onForm;
    // The row sources stand before the lists built on them, so they are destroyed after those
    // lists.
    std::unique_ptr<ui::TableRows> m_standardRows;
    std::unique_ptr<ui::TableRows> m_userRows;
    std::unique_ptr<FieldList> m_standard;
    std::unique_ptr<FieldList> m_user;
    QLabel *m_status = nullptr;
};

} // namespace

// Positions on the form's number in TRAN_NO_KEY and copies records until the number changes or
// reading fails. The result is empty for a form without controls and also when SYSCTRL cannot be
// opened.
std::vector<kmdata::SYSCTRL_Record> formControls(abc::Context &db, const rt::Decimal &formNo)
{
    std::vector<kmdata::SYSCTRL_Record> out;
    abc::FileManager &ctrls = kmdata::Access_SYSCTRL(db);
    if (!GV_CHKOPEN.OPENFILE(ctrls).ok())
        return out;
    auto &scn = kmdata::SYSCTRL_RECORD(db);
    const decltype(scn.TRAN_NO) number(formNo);
    ctrls.clearBuffer();
    scn.TRAN_NO = formNo;
    ctrls.setFrom(ctrls.info().keyIndex("TRAN_NO_KEY"), 1);
    while (ctrls.next().ok() && scn.TRAN_NO == number)
        out.push_back(scn);
    return out;
}

namespace
{

FormCopyFailure formFailure(const store::Error &e)
{
    FormCopyFailure failure;
    failure.error = e;
    return failure;
}

} // namespace

// Adds the form first to learn its number, then the controls under that number, and leaves at the
// first error. The controls come by value, apart from the SYSCTRL buffer that the inserts use.
std::optional<FormCopyFailure> addFormWithControls(abc::Context &db, const kmdata::SYSFORM_Record &form,
    std::vector<kmdata::SYSCTRL_Record> controls, const std::function<void(const QString &)> &progress,
    bool copiedHere)
{
    abc::FileManager &forms = kmdata::Access_SYSFORM(db);
    abc::FileManager &ctrls = kmdata::Access_SYSCTRL(db);
    for (abc::FileManager *file : { &forms, &ctrls })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return formFailure(e);
    store::Transaction unit(db.session(), { forms.fileName() });
    if (!unit.ok())
        return formFailure(unit.error());
    auto &sfd = kmdata::SYSFORM_RECORD(db);
    sfd = form;
    if (store::Error e = forms.insert()) {
        unit.rollback();
        return formFailure(e);
    }
    auto &scn = kmdata::SYSCTRL_RECORD(db);
    for (size_t i = 0; i < controls.size(); ++i) {
        if (progress)
            progress(controls[i].FLDNAME.str());
        scn = controls[i];
        // The source's number is replaced by the one now in the SYSFORM buffer; without this the
        // controls would be added to the source form again.
        scn.TRAN_NO = sfd.TRAN_NO;
        store::Error e = ctrls.insert();
        // The image follows the insert because it is kept under the new item number. controls[i]
        // is untouched by the insert and still has the number of the control it was copied from.
        if (e.ok() && scn.FLDTYPE == 6)
            e = kmdata::keepFormImage(db, scn.ITEMNO, scn.TEXTLINE.str(), copiedHere ? controls[i].ITEMNO : 0);
        if (e) {
            unit.rollback();
            return FormCopyFailure { e, int(i), scn.FLDNAME.str(), scn.ITEMNO };
        }
    }
    if (store::Error e = unit.commit())
        return formFailure(e);
    return std::nullopt;
}

// Adds to the end of the window's layout, so a window calls it after its own rows. Cancel holds a
// reference to the window, which must outlive the button. The returned pointers let the caller
// write the message and focus OK.
WindowFoot addMessageAndButtons(ui::WindowManager &window, std::function<void()> ok)
{
    WindowFoot foot;
    foot.message = new QLabel(window.window());
    foot.message->setObjectName(QStringLiteral("Message"));
    window.layout()->addWidget(foot.message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    window.layout()->addLayout(buttons);
    foot.ok = window.addButton(QStringLiteral("OK"), QStringLiteral("OK"), std::move(ok), buttons);
    window.addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [&window] { window.post(ui::RequestCancelled); }, buttons);
    return foot;
}

// INVOICE is offered as INVOICE #2. A name of up to 27 characters keeps the whole suffix; with a
// longer one the end is cut off at 30.
QString offeredCopyName(const QString &formName)
{
    return QString(rt::clip(formName) + QStringLiteral(" #2")).left(kNameWidth);
}

void DuplicateReport(ui::WindowContext &context)
{
    DuplicateReportWindow window(context);
    window.run();
}

void DataFieldControl(ui::WindowContext &context, std::int16_t formType, const rt::Decimal &formNo)
{
    DataFieldWindow window(context, formType, formNo);
    window.run();
}
