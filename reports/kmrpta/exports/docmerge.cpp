/*
 * Merges selected contacts into a Word document from a small window. The user first selects
 * contacts, which leaves a set of selection tables with the window; OK then writes their rows to a
 * temporary data file and passes it with the document to the Word merge. The window owns both the
 * tables and the file, and releases them in Kill.
 */
#include "reports/kmrpta/exports/docmerge.h"

#include "platform/office/wordole.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "reports/kmrpta/exports/exportcontacts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QLineEdit>

namespace kmrpta
{

namespace
{

// Serves as the entry's length and as the cut in show(), so a progress line always fits the
// message entry.
constexpr int kMessageWidth = 40;

class DocMergeWindow : public ui::WindowManager
{
public:
    DocMergeWindow(ui::WindowContext &context, const QString &path)
        : ui::WindowManager(context, QStringLiteral("MailMergeDocLink"))
        , m_path(path)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("MS Word Mail Merge"));
        QLineEdit *path = addEntry(addRow(QStringLiteral("Microsoft Word File:")), QStringLiteral("DocumentPath"), 255);
        path->setText(m_path);
        // The document is fixed when the window is made; merge() uses m_path and never reads this
        // entry back.
        path->setReadOnly(true);
        path->setMinimumWidth(path->fontMetrics().averageCharWidth() * 50);
        QHBoxLayout *select = addRow();
        addButton(QStringLiteral("SelectContacts"), QStringLiteral("&Select contacts"), [this] { selectContacts(); }, select);
        select->addStretch();
        m_message = addEntry(addRow(), QStringLiteral("Message"), kMessageWidth);
        m_message->setReadOnly(true);
        QHBoxLayout *buttons = addRow();
        buttons->addStretch();
        addButton(QStringLiteral("OK"), QStringLiteral("&OK"), [this] { merge(); }, buttons);
        addButton(QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        return ui::WindowManager::Init();
    }

    void Kill() override
    {
        m_tables.reset();
        // The file holds contact data, so it goes with the window, whether a merge was completed
        // or cancelled. The name is empty if no merge got as far as creating it.
        if (!m_dataFile.isEmpty())
            QFile::remove(m_dataFile);
        ui::WindowManager::Kill();
    }

    // The data file of the last merge (removed when the window closes).
    const QString &dataFile() const { return m_dataFile; }

private:
    void show(const QString &text)
    {
        m_message->setText(text.left(kMessageWidth));
        // merge() keeps the event loop busy, so the new text would not be painted without this.
        // User input is held back so that a click on OK or Cancel can't start a second action in
        // the middle of the export.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    void selectContacts()
    {
        // A cancelled prompt keeps the selection made before.
        if (std::unique_ptr<SelectionTables> tables = promptContacts(
                context(), { 12, kPromptPrime, QStringLiteral("Select contact for mail merge"), true }))
            m_tables = std::move(tables);
    }

    void merge()
    {
        // Checked before the confirmation, so the question is asked only when there is something
        // to merge.
        if (!m_tables) {
            rt::message(QStringLiteral(
                "No contact selected.|Click on the Select contacts button to select contacts for mail merge."));
            control(QStringLiteral("SelectContacts"))->setFocus();
            return;
        }
        if (!rt::confirm(QStringLiteral("Comfirm to proceed with MS word mail merge?")))
            return;
        // The contacts' data go into a file only this user can read.
        if (m_dataFile.isEmpty()) {
            rt::FileError error;
            m_dataFile = rt::createTempFile(QStringLiteral("merge"), QStringLiteral(".csv"), &error);
            if (m_dataFile.isEmpty()) {
                rt::message(QStringLiteral("Unable to create the merge data file."), rt::kInformationWindow, rt::Icon::Hand);
                return;
            }
        }
        SelectionValues rows(*m_tables, false, { 40, 40, false });
        show(QStringLiteral("Building index, please wait..."));
        // An empty string means success here and for the writer below; the writer is skipped when
        // the rows can't be opened.
        QString problem = rows.open();
        if (problem.isEmpty())
            problem = writeDelimitedFile(rows, m_dataFile, u'\t',
                [this](const QString &name, std::int64_t) {
                    // A row without a name leaves the previous progress line standing.
                    if (!name.isEmpty())
                        show(QStringLiteral("Process ") + name);
                });
        if (!problem.isEmpty()) {
            rt::message(problem, rt::kInformationWindow, rt::Icon::Hand);
            // The selection is kept on failure, so OK can be tried again without selecting anew.
            return;
        }
        show(QStringLiteral("Process done."));
        m_tables.reset();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        office::runWordMerge(window(), 0, m_path, m_dataFile, false);
        QApplication::restoreOverrideCursor();
        // Posted only after the merge call returns, because closing the window removes the data
        // file.
        post(ui::RequestCompleted);
    }

    QString m_path;
    QLineEdit *m_message = nullptr;
    std::unique_ptr<SelectionTables> m_tables;
    QString m_dataFile;
};

} // namespace

std::unique_ptr<ui::WindowManager> MAILMERGEDOCLINK(ui::WindowContext &context, const QString &path, std::int16_t check)
{
    const QString document = rt::clip(path);
    // The test looks for ".doc" anywhere in the path, in either case: "Letter.DOCX" passes,
    // "letter.rtf" gets the message and no window. With a check other than 1 the path is taken as
    // it is.
    if (check == 1 && !document.toLower().contains(QStringLiteral(".doc"))) {
        rt::message(document + QStringLiteral(" is not a Microsoft word document."));
        return nullptr;
    }
    return std::make_unique<DocMergeWindow>(context, document);
}

ReportCommand docMergeCommand()
{
    ReportCommand command;
    command.open = [](ui::WindowContext &context, const ReportRun &run) {
        // The call's first string is the document path and its number is the check; a refused path
        // gives the dispatcher a null window.
        return MAILMERGEDOCLINK(context, run.first, run.number);
    };
    return command;
}

} // namespace kmrpta
