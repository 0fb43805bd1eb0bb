/*
 * Runs the two prompt windows that merge a mailing list into a letter, one for RTF text and one
 * for a Word document. In both, build() adds the choice of source to the base window, and ok()
 * checks the answers, gathers the recipients and performs the merge. The RTF window hands its text
 * to a report and previews it, while the Word window writes a data file, reads it back, merges it
 * into a new document and opens that on the desktop. The lookups leave their result in a member
 * that ok() relies on, so they must run before the merge. The functions at the end start each
 * window on its own thread.
 */
#include "mail/lists/listprompt.h"
#include "mail/reports/mailmerge.h"

#include "objects/bizobject.h"
#include "objects/lists/listtools.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/office/desktop.h"
#include "platform/office/mailmerge.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/reportframe.h"
#include "sys/records.h"
#include "sys/lookups/maillookups.h"
#include "util/tempnames.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>

using namespace kmdata;

namespace
{

// The letter comes from a stored quick letter or from a file on disk. The radio choice sets
// m_fromFile, which decides the branch ok() takes, and the margin boxes write straight into
// m_print, which goes to the report unchanged.
class RtfMergeWindow : public mailmerge::ListPromptWindow
{
public:
    RtfMergeWindow(ui::WindowContext &context, const QString &listOid)
        : mailmerge::ListPromptWindow(context, QStringLiteral("MailMergeUseMailList_Rtf"),
            QStringLiteral("Mail Merge Quick Letter Using Mailing List"),
            QStringLiteral("kestrova.chm::Main_Menu\\DocCenter\\QuickLetterMailMerge.htm"), listOid)
    {
    }

protected:
    void build() override
    {
        auto *letter = new QGroupBox(QStringLiteral("Letter to mail merge:"), window());
        auto *inner = new QVBoxLayout(letter);
        layout()->addWidget(letter);
        auto *choice = new QButtonGroup(window());
        QHBoxLayout *row = addRow(QString(), inner);
        radio(row, choice, QStringLiteral("RTFSEL1"), QStringLiteral("Quick letter name"), 1)->setChecked(true);
        m_letter = addEntry(row, QStringLiteral("QUICKLETTER"), 80);
        m_letterButton = addButton(
            QStringLiteral("CALLLOOKUPQUICKLETTER"), QStringLiteral("..."), [this] { pickLetter(); }, row);
        row = addRow(QString(), inner);
        radio(row, choice, QStringLiteral("RTFSEL0"), QStringLiteral("Rtf file name"), 0);
        m_file = addEntry(row, QStringLiteral("RTFFILE"), 255);
        m_fileButton = addButton(
            QStringLiteral("RTFFILEBUTTON"), QStringLiteral("..."), [this] { pickFile(); }, row);
        QObject::connect(choice, &QButtonGroup::idClicked, window(), [this](int id) { enable(id); });
        // Checking a radio button from code does not emit idClicked, so the starting state is set
        // by hand. The numbers are the button ids: 1 for the quick letter, 0 for the file.
        enable(1);

        auto *margins = new QGroupBox(QStringLiteral("Paper Margins (in inches):"), window());
        auto *grid = new QHBoxLayout(margins);
        layout()->addWidget(margins);
        // Each box is tied to a field of m_print through a pointer, so its starting value is that
        // field's default and no values need collecting in ok().
        for (auto [name, label, value] : { std::tuple { "PAPERTOPMARGIN", "Top:", &m_print.top },
                 std::tuple { "PAPERBOTTOMMARGIN", "Bottom:", &m_print.bottom },
                 std::tuple { "PAPERLEFTMARGIN", "Left:", &m_print.left },
                 std::tuple { "PAPERRIGHTMARGIN", "Right:", &m_print.right } }) {
            grid->addWidget(new QLabel(QString::fromLatin1(label), window()));
            auto *spin = new QDoubleSpinBox(window());
            spin->setObjectName(QString::fromLatin1(name));
            spin->setDecimals(2);
            spin->setRange(0, 999.99);
            spin->setSingleStep(0.25);
            spin->setValue(*value);
            // The lambda holds its own copy of the pointer, since the tuple it comes from is gone
            // after the loop, while m_print lasts as long as this object.
            double *target = value;
            QObject::connect(spin, &QDoubleSpinBox::valueChanged, window(), [target](double v) { *target = v; });
            grid->addWidget(spin);
        }
    }

    void ok() override
    {
        // Without a list nothing else is checked and the window posts no request.
        const QString list = chosenList();
        if (list.isEmpty())
            return;
        QByteArray rtf;
        if (m_fromFile) {
            const QString name = rt::clip(m_file->text());
            if (name.isEmpty())
                return void(refuse(m_file, QStringLiteral("Rtf file name is blank.")));
            if (!name.toLower().contains(QLatin1String(".rtf")))
                return void(refuse(m_file, name + QStringLiteral(" is not a Rich Text Format(Rtf) document.")));
            QFile file(name);
            // The isFile() test turns away folders. A file that exists but cannot be opened gets
            // the same message.
            if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly))
                return void(refuse(m_file, name + QStringLiteral(" file does not exists.")));
            rtf = file.readAll();
        } else {
            const QString name = rt::clip(m_letter->text());
            if (name.isEmpty())
                return void(refuse(m_letter, QStringLiteral("Quick letter name is blank.")));
            // A typed name is tried first, and the lookup opens when it matches no letter. Past
            // this line m_letterOid holds the letter found or picked, which letterText() depends
            // on; leaving the lookup without a choice puts the focus back on the name.
            if (!findLetter(name) && !pickLetter())
                return void(m_letter->setFocus());
            rtf = letterText();
        }
        merge(list, rtf);
        post(ui::RequestCompleted);
    }

private:
    void enable(int choice)
    {
        // The ids must stay as build() gave them to the radio buttons, with 0 meaning the file.
        m_fromFile = choice == 0;
        m_letter->setEnabled(!m_fromFile);
        m_letterButton->setEnabled(!m_fromFile);
        m_file->setEnabled(m_fromFile);
        m_fileButton->setEnabled(m_fromFile);
    }

    bool findLetter(const QString &name)
    {
        // Overwrites any earlier choice: an unknown name leaves the OID empty, not pointing at the
        // letter picked before.
        m_letterOid = quickLetterOid(context(), name);
        return !m_letterOid.isEmpty();
    }
    bool pickLetter()
    {
        QString name;
        // Without a choice the entry's text is left alone.
        if (!pickQuickLetter(context(), name, m_letterOid))
            return false;
        m_letter->setText(name);
        return true;
    }
    // The letter's stored RTF; empty when it has none.
    QByteArray letterText()
    {
        abc::Context &db = records();
        abc::FileManager &bodies = Access_HV_NOTE_MEMO(db);
        // A table that cannot be opened gives the same empty result as a letter with no text.
        if (GV_CHKOPEN.OPENFILE(bodies))
            return QByteArray();
        HV_NOTE_MEMO_Record &memo = HV_NOTE_MEMO_RECORD(db);
        // The buffer is cleared before the key fields are set; the other way round would wipe the
        // key. The OID and memo type 1 together select the row.
        bodies.clearBuffer();
        memo.SOID = m_letterOid;
        memo.MEMO_TYPE = 1;
        return bodies.fetch("PK_SOID").ok() ? QByteArray(memo.BLOB1) : QByteArray();
    }
    void pickFile()
    {
        rt::FileChoiceRequest request;
        request.title = QStringLiteral("Choose a Rich Text File (RTF)");
        request.folder = mailmerge::documentsFolder();
        request.filter = QStringLiteral("Rich Text Files (*.rtf)|*.rtf|All Files|*.*");
        // Cancelling keeps the entry as it was. The choice is not checked here, because the name
        // can also be typed; ok() checks both cases.
        if (const std::optional<QString> file = rt::chooseFile(request))
            m_file->setText(*file);
    }

    void merge(const QString &list, const QByteArray &rtf)
    {
        // The limit and the question go to the base window, which returns no value when the merge
        // is not to go on. That differs from an empty list, which passes this test and is handled
        // below.
        const std::optional<QStringList> contacts = recipients(list, 500,
            QStringLiteral("There are more than 500 contacts in list. It may take some time to perform mail merge,  "
                           "continue the process?"));
        if (!contacts)
            return;
        status(QStringLiteral("Process: Merging..."));
        // With no recipients the report is skipped, so no empty preview opens, and the status
        // still ends at Done.
        if (!contacts->isEmpty()) {
            std::unique_ptr<report::ReportProcedure> report
                = mailmerge::makeMailMergeRtfReport(*contacts, rtf, m_print);
            ReportFrameOptions options;
            options.progressTitle = QStringLiteral("Progress...");
            options.previewTitle = QStringLiteral("Mail Merge");
            // The report belongs to this block, so it must not be used once the frame has
            // returned.
            runReportFrame(*report, options);
        }
        status(QStringLiteral("Done."));
    }

    mailmerge::PrintGroup m_print;
    // Matches the starting choice in build(), the quick letter.
    bool m_fromFile = false;
    // Written by findLetter() and pickLetter(), read by letterText().
    QString m_letterOid;
    QLineEdit *m_letter = nullptr;
    QLineEdit *m_file = nullptr;
    QWidget *m_letterButton = nullptr;
    QWidget *m_fileButton = nullptr;
};

// The document comes from a file name or from a stored document link, and the contacts can be
// narrowed by the date they were added to the list. It owns two generated files with different
// lifetimes: the data file, deleted with the window, and the merged document, which is kept.
class WordMergeWindow : public mailmerge::ListPromptWindow
{
public:
    WordMergeWindow(ui::WindowContext &context, const QString &listOid)
        : mailmerge::ListPromptWindow(context, QStringLiteral("MailMergeUseMailList"),
            QStringLiteral("MS Word Mail Merge Using Mailing List"),
            QStringLiteral("kestrova.chm::messages\\MailListWordMerge.htm"), listOid)
    {
    }

    // m_dataFile is empty until ok() has picked a name, so closing the window before a merge
    // deletes nothing.
    void Kill() override
    {
        // The data file goes with the window; the merged document stays for the word processor.
        if (!m_dataFile.isEmpty())
            QFile::remove(m_dataFile);
        mailmerge::ListPromptWindow::Kill();
    }

protected:
    void build() override
    {
        // These fields belong to the base window; ok() reads them back through datesSelected(),
        // m_from and m_to.
        addDateAddedRange(QStringLiteral("Date contact added to list:"));

        auto *word = new QGroupBox(QStringLiteral("MS Word file:"), window());
        auto *wordRows = new QVBoxLayout(word);
        layout()->addWidget(word);
        auto *source = new QButtonGroup(window());
        QHBoxLayout *row = addRow(QString(), wordRows);
        radio(row, source, QStringLiteral("WORDSEL0"), QStringLiteral("File name"), 0)->setChecked(true);
        m_file = addEntry(row, QStringLiteral("WORDFILE"), 255);
        m_fileButton = addButton(
            QStringLiteral("WORDFILEBUTTON"), QStringLiteral("..."), [this] { pickFile(); }, row);
        row = addRow(QString(), wordRows);
        radio(row, source, QStringLiteral("WORDSEL1"), QStringLiteral("Use document link"), 1);
        m_link = addEntry(row, QStringLiteral("WORDFILEDOCLINK"), 60);
        m_linkButton = addButton(
            QStringLiteral("CALLLOOKUPDOCLINK"), QStringLiteral("..."), [this] { pickLink(); }, row);
        QObject::connect(source, &QButtonGroup::idClicked, window(), [this](int id) { enableSource(id == 1); });
        enableSource(false);
    }

    void ok() override
    {
        const QString list = chosenList();
        if (list.isEmpty())
            return;
        QString document;
        // Remembers the entry in use, so the checks shared by both sources below send the user to
        // the right one.
        QWidget *field = m_useLink ? m_link : m_file;
        if (m_useLink) {
            // Blank text is refused before any lookup. Otherwise the typed name is searched for,
            // then the lookup is offered; whichever succeeds has set m_linkFile, read just below.
            if (rt::clip(m_link->text()).isEmpty() || (!findLink(rt::clip(m_link->text())) && !pickLink()))
                return void(refuse(m_link, QStringLiteral("Word file name is blank.")));
            document = m_linkFile;
        } else {
            document = rt::clip(m_file->text());
            if (document.isEmpty())
                return void(refuse(m_file, QStringLiteral("Word file name is blank.")));
        }
        // The test ignores case, and .docx passes as well because it contains .doc.
        if (!document.toLower().contains(QLatin1String(".doc")))
            return void(refuse(field, document + QStringLiteral(" is not a Microsoft word document.")));
        // Needed for links too, since a stored path may name a file that has since been moved or
        // deleted.
        if (!QFileInfo(document).isFile())
            return void(refuse(field, QStringLiteral("Word file does not exists.")));
        // The dates stay 0 when no range is chosen; the writer then ignores them because it is
        // told that none is selected.
        rt::Date from = 0, to = 0;
        if (datesSelected()) {
            from = rt::DEFORMAT(m_from->text(), mailmerge::datePicture()).toInt();
            to = rt::DEFORMAT(m_to->text(), mailmerge::datePicture()).toInt();
        }
        const std::optional<QStringList> contacts = recipients(list, 200,
            QStringLiteral("There are more than 200 contacts in list. It may take some time to perform MS Word mail "
                           "merge,  continue the process?"));
        if (!contacts)
            return void(post(ui::RequestCancelled));
        // The name is stored in the member before anything is written, so Kill() can remove the
        // file whichever way the steps below end.
        m_dataFile = VQXAPI_TEMPFILENAME(
            rt::clip(GV_CSYSTEM.KM.INSTALL_DIR.str()), QStringLiteral("w"), QStringLiteral("1"), QStringLiteral("csv"));
        QString error;
        int count = 0;
        const int lines = mailmerge::writeWordMergeData(
            records(), list, *contacts, datesSelected(), from, to, m_dataFile, &error, [&](const QString &name) {
                // The count starts at 1 and covers the contacts written, not those skipped. The
                // callback returns true each time, so the run is not stopped from here.
                status(QStringLiteral("Process ") + QString::number(++count) + u' ' + name);
                return true;
            });
        if (lines < 0) {
            rt::message(QStringLiteral("Unable to write the merge data file.|") + error, rt::kInformationWindow,
                rt::Icon::Hand);
            return;
        }
        // No data lines means no contact stayed in, so the window completes without creating a
        // document.
        if (lines == 0)
            return void(post(ui::RequestCompleted));
        status(QStringLiteral("Starting Word....."));
        const std::optional<office::MergeData> data = office::readMergeData(m_dataFile, &error);
        const QString merged = VQXAPI_TEMPFILENAME(rt::clip(GV_CSYSTEM.KM.INSTALL_DIR.str()), QStringLiteral("w"),
            QStringLiteral("1"), QStringLiteral("docx"));
        // One string carries the errors of both steps: if the data could not be read back, the
        // reader's message is kept; otherwise the merge's result replaces it, and empty means
        // success.
        error = data ? office::mergeDocx(document, *data, merged) : error;
        if (!error.isEmpty()) {
            // Removes whatever a failed merge left behind. No request is posted on this path.
            QFile::remove(merged);
            rt::message(error, rt::kInformationWindow, rt::Icon::Exclamation);
            status(QString());
            return;
        }
        const QString opened = office::openWithDesktop(merged);
        // A document that cannot be opened is still a finished merge: the message is shown, the
        // file is kept and the window completes.
        if (!opened.isEmpty())
            rt::message(opened, rt::kInformationWindow, rt::Icon::Exclamation);
        m_mergedFile = merged;
        status(QStringLiteral("Done."));
        post(ui::RequestCompleted);
    }

public:
    // Empty until a merge has succeeded, since ok() sets it after the error check.
    QString mergedFile() const { return m_mergedFile; }

private:
    void enableSource(bool link)
    {
        // Keeps the flag ok() branches on in step with the entries the user can reach.
        m_useLink = link;
        m_file->setEnabled(!link);
        m_fileButton->setEnabled(!link);
        m_link->setEnabled(link);
        m_linkButton->setEnabled(link);
    }
    bool findLink(const QString &name)
    {
        abc::Context &db = records();
        abc::FileManager &docs = Access_KM_DOCS(db);
        if (GV_CHKOPEN.OPENFILE(docs))
            return false;
        docs.clearBuffer();
        // The typed text is matched as the link's description, and the record's FOLDER1 supplies
        // the document's path. On failure m_linkFile is not touched, so callers must go by the
        // result and not by the member.
        KM_DOCS_RECORD(db).DESC1 = name;
        if (!docs.fetch("PK_DESC1").ok())
            return false;
        m_linkFile = rt::clip(KM_DOCS_RECORD(db).FOLDER1.str());
        return true;
    }
    bool pickLink()
    {
        // The request has to be set before the lookup is called, as it tells the lookup to select
        // a record; the response is read afterwards. On completion the chosen link is taken from
        // the shared KM_DOCS record.
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_DocumentLinks(context());
        if (context().GLOBALRESPONSE() != ui::RequestCompleted)
            return false;
        const KM_DOCS_Record &d = KM_DOCS_RECORD(records());
        m_link->setText(rt::clip(d.DESC1.str()));
        m_linkFile = rt::clip(d.FOLDER1.str());
        return true;
    }
    void pickFile()
    {
        rt::FileChoiceRequest request;
        request.title = QStringLiteral("Choose a MS Word File");
        request.folder = mailmerge::documentsFolder();
        request.filter = QStringLiteral("Word Files|*.doc;*.docx|All Files|*.*");
        if (const std::optional<QString> file = rt::chooseFile(request))
            m_file->setText(*file);
    }

    bool m_useLink = false;
    // The path behind the chosen link, kept apart from m_link, which shows its description.
    QString m_linkFile;
    QString m_dataFile;
    QString m_mergedFile;
    QLineEdit *m_file = nullptr;
    QLineEdit *m_link = nullptr;
    QWidget *m_fileButton = nullptr;
    QWidget *m_linkButton = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeMailMergeUseMailList_Rtf(ui::WindowContext &context, const QString &listOid)
{
    return std::make_unique<RtfMergeWindow>(context, listOid);
}

std::unique_ptr<ui::WindowManager> makeMailMergeUseMailList(ui::WindowContext &context, const QString &listOid)
{
    return std::make_unique<WordMergeWindow>(context, listOid);
}

void MailMergeUseMailList_Rtf(const QString &listOid)
{
    // The OID is captured by value, because the window is created on the new thread, when the
    // caller's string may already be gone.
    ui::WindowManager::startThread(
        [listOid](ui::WindowContext &c) { return makeMailMergeUseMailList_Rtf(c, listOid); });
}

void MailMergeUseMailList(const QString &listOid)
{
    // Captured by value for the same reason as in the RTF window's starter.
    ui::WindowManager::startThread([listOid](ui::WindowContext &c) { return makeMailMergeUseMailList(c, listOid); });
}
