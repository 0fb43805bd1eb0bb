/*
 * Shows the form that adds, renames or views a database record and leaves the outcome in the
 * context's GLOBALRESPONSE. UpdateUserCom picks the case from GLOBALREQUEST, and the form edits a
 * draft record instead of the USER_COM buffer. An add runs its save step while the form is still
 * open, so a refused one can be corrected and tried again; a change is written after the form has
 * closed. Deletion opens no form here and goes to kmsys::deleteDatabase.
 */
#include "sys/databases.h"

#include "data/dictionary/tables/user_com.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <functional>
#include <utility>

namespace
{

// What OK does with the typed name: the response the form closes with, or NoResponse to keep it
// open with what was typed (the failure has been shown).
using SaveStep = std::function<ui::Response(rt::ERRORCLASS &errors)>;

// The database form: its one field is the database's name.
class DatabaseForm : public ui::WindowManager
{
public:
    DatabaseForm(ui::WindowContext &context, const QString &title, kmdata::USER_COM_Record &draft, bool viewOnly,
        SaveStep save)
        : WindowManager(context, QStringLiteral("UpdateUserCom"))
        , m_title(title)
        , m_draft(draft)
        , m_viewOnly(viewOnly)
        , m_save(std::move(save))
    {
    }

    // m_name is null until this has built the controls. Both button actions capture the form
    // itself.
    rt::Level Init() override
    {
        setTitle(m_title);
        window()->setFont(QFont(QStringLiteral("Verdana")));
        auto *tabs = new QTabWidget(window());
        auto *general = new QWidget;
        auto *form = new QFormLayout(general);
        m_name = new QLineEdit(m_draft.NAME1.str());
        m_name->setObjectName(QStringLiteral("NAME1"));
        m_name->setMaxLength(40);
        m_name->setReadOnly(m_viewOnly);
        form->addRow(QStringLiteral("DataBase Name:"), m_name);
        tabs->addTab(general, QStringLiteral("General"));
        layout()->addWidget(tabs);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"),
            [this] {
                // clip drops trailing blanks, so a name of spaces alone counts as empty. Viewing
                // skips the test.
                if (!m_viewOnly && rt::clip(m_name->text()).isEmpty()) {
                    // A database without a name cannot be told apart in the login list.
                    errors().SETFIELD(QStringLiteral("DataBase Name"));
                    errors().Throw(rt::Msg::FieldRequired);
                    m_name->setFocus();
                    return;
                }
                // OK on a viewed record answers like Cancel, so editName returns false and nothing
                // is stored.
                if (m_viewOnly) {
                    post(ui::RequestCancelled);
                    return;
                }
                // The draft takes the name before the save step runs, because the add step reads
                // it from there.
                m_draft.NAME1 = m_name->text();
                // Without a save step, as for a change, OK closes the form at once and the caller
                // does the writing.
                const ui::Response response = m_save ? m_save(errors()) : ui::RequestCompleted;
                if (response != ui::NoResponse)
                    post(response);
            },
            buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        return rt::Level::Benign;
    }

private:
    QString m_title;
    // A reference to the caller's record: OK writes into it directly, so it must outlive the form.
    kmdata::USER_COM_Record &m_draft;
    bool m_viewOnly;
    SaveStep m_save;
    QLineEdit *m_name = nullptr;
};

// Asks for the database's name; false when cancelled.
bool editName(std::int32_t request, const QString &title, kmdata::USER_COM_Record &uco, bool viewOnly,
    SaveStep save = {})
{
    ui::WindowContext context;
    context.GLOBALREQUEST() = request;
    DatabaseForm form(context, title, uco, viewOnly, std::move(save));
    // Cancel, a view and an add whose folder could not be made all come back as false.
    return form.run() == ui::RequestCompleted;
}

} // namespace

void UpdateUserCom(abc::Context &context)
{
    abc::FileManager &list = kmdata::Access_USER_COM(context);
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    // Set first, so that an early return below reports a cancelled request; an add or change sets
    // RequestCompleted only once its record is written.
    context.GLOBALRESPONSE = ui::RequestCancelled;
    switch (context.GLOBALREQUEST) {
    case ui::InsertRecord: {
        kmdata::USER_COM_Record draft;
        draft.COMPANY = kmsys::nextDatabaseCode(context);
        // Captures by reference are sound here because editName runs the form to its end before
        // this block is left.
        const auto add = [&](rt::ERRORCLASS &errors) {
            bool shown = false;
            const store::Error e = kmsys::addDatabase(context, draft.NAME1.str(), nullptr, &shown);
            if (e.ok())
                return ui::RequestCompleted;
            // A folder that cannot be made has been reported and ends the form; a refused add keeps
            // it open with the name typed.
            if (shown)
                return ui::RequestCancelled;
            // A duplicate is reported with the key it hit; other failures show the table's label
            // with the error code and driver text.
            if (e.code == store::DuplicateKey)
                errors.ThrowMessage(rt::Msg::DuplicateKey, e.key);
            else
                errors.ThrowFile(
                    rt::Msg::AddFailed, QString::fromLatin1(list.info().label()), rt::FileError::of(e.code, e.driverText));
            return ui::NoResponse;
        };
        if (editName(ui::InsertRecord, QStringLiteral("Adding a DataBase Name Record"), draft, false, add))
            context.GLOBALRESPONSE = ui::RequestCompleted;
        return;
    }
    case ui::ChangeRecord: {
        kmdata::USER_COM_Record draft = uco;
        if (!editName(ui::ChangeRecord, QStringLiteral("Changing a DataBase Name Record"), draft, false))
            return;
        // Only the name is taken from the draft, and only after OK; a cancelled change leaves the
        // buffer as it was.
        uco.NAME1 = draft.NAME1;
        // When the renamed database is the one now open, the name held for the session has to
        // follow.
        if (rt::clip(uco.COMPANY.str()) == rt::clip(GV_CSYSTEM.KM.COMPANY.str()))
            GV_CSYSTEM.KM.COMNAME = uco.NAME1.str();
        // Kept across the pass over the users and put back before the update, so that the list
        // gets this record whatever the buffer holds by then.
        const kmdata::USER_COM_Record changed = uco;
        // An error converts to true, so this branch is the failure: the list record is then not
        // written.
        if (kmsys::updateDatabaseUsers(context, uco.COMPANY.str())) {
            rt::message(QStringLiteral("Unable to update system user record - user_sys. |Please try function again."),
                rt::kInformationWindow, rt::Icon::Warning);
            return;
        }
        uco = changed;
        if (list.update().ok())
            context.GLOBALRESPONSE = ui::RequestCompleted;
        return;
    }
    case ui::DeleteRecord:
        kmsys::deleteDatabase(context);
        return;
    default: {
        kmdata::USER_COM_Record draft = uco;
        editName(ui::ViewRecord, QStringLiteral("View Record"), draft, true);
        return;
    }
    }
}
