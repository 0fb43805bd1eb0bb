/*
 * Turns the previewer's pages into mail, list files, PDF, HTML, text, pictures and archive
 * entries. The path is the same throughout: a page choice is set in PRINTINGOPTION, PAGEFROM and
 * PAGETO, SELECTPAGES then runs, and a writer takes what TEMPIMAGEQUEUE holds. Outputs that ask
 * only for a file name force the choice to all pages through selectAll, while the picture and
 * archive dialogs let RangeGroup edit it. The choice must be stored before SELECTPAGES is called,
 * and the queue must be filled before a writer reads it.
 */
#include "reports/frame/previewoutputs.h"

#include "platform/office/desktop.h"
#include "platform/report/fax.h"
#include "platform/report/output.h"
#include "platform/rt/messages.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportarchive.h"
#include "reports/frame/reportmail.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace
{

// An error that tests false means success and shows nothing, so callers can pass a result on
// without looking at it first.
void show(const report::Error &error, rt::Icon icon = rt::Icon::Exclamation)
{
    if (error)
        rt::message(error.text, error.title, icon);
}

// "All pages": the outputs without a dialog of their own take every page.
bool selectAll(CRPTPREVIEWER &p)
{
    // The choice is set before the selection runs, so that the queue tested below matches it. It
    // is not put back afterwards: a RangeGroup opened next starts from this value.
    p.PRINTINGOPTION = 1;
    p.SELECTPAGES();
    return !p.TEMPIMAGEQUEUE.isEmpty();
}

// Where the user keeps files (the documents folder, else home), and always a folder that exists: a
// dialog started in a missing one opens in the program's working folder.
QString documentsFolder()
{
    return office::exportFolder();
}

// The file a whole-report output goes to: asked for, starting with the report's title.
std::optional<QString> askOutputFile(
    const CRPTPREVIEWER &p, const QString &title, const QString &extension, const QString &filter)
{
    QString base = p.REPORTTITLE.trimmed();
    // Keeps ASCII letters, digits, space, underscore, dot and hyphen, and turns each other
    // character into an underscore, so the title cannot bring a path separator into the file name.
    // "Sales 3/2024: A&B" becomes "Sales 3_2024_ A_B".
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9 _.-]")), QStringLiteral("_"));
    // Only a blank title gets here empty. A title made of replaced characters alone keeps its
    // underscores.
    if (base.isEmpty())
        base = QStringLiteral("report");
    rt::FileChoiceRequest request;
    request.kind = rt::FileChoiceKind::Save;
    request.title = title;
    request.folder = documentsFolder();
    request.fileName = QDir(request.folder).filePath(base + QLatin1Char('.') + extension);
    request.filter = filter;
    // An empty optional means that no file was chosen, which saveAs takes as a quiet end.
    return rt::chooseFile(request);
}

// The "Save" and "Cancel" buttons of a save dialog, in a row at the end of its layout.
std::pair<QPushButton *, QPushButton *> addSaveCancel(QDialog &dialog, QVBoxLayout *layout)
{
    // The dialog is the parent of both buttons and the given layout takes over the row, so callers
    // connect the returned pointers but never delete them.
    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("Save"), &dialog);
    save->setObjectName(QStringLiteral("SAVE"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("CANCEL"));
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return { save, cancel };
}

// The page choice group of the archive and picture dialogs, bound to the previewer's choice.
class RangeGroup : public QGroupBox
{
public:
    RangeGroup(CRPTPREVIEWER &p, QWidget *parent)
        : QGroupBox(QStringLiteral("Save Ranges"), parent)
        , m_p(p)
    {
        auto *layout = new QVBoxLayout(this);
        m_group = new QButtonGroup(this);
        const char *names[] = { "SAVEALL", "SAVEMARKED", "SAVEUNMARKED", "SAVERANGE" };
        const QString texts[] = { QStringLiteral("All Pages"), QStringLiteral("Marked Pages Only"),
            QStringLiteral("Unmarked Pages Only"), QStringLiteral("Range of Pages") };
        for (int i = 0; i < 4; ++i) {
            auto *b = new QRadioButton(texts[i], this);
            b->setObjectName(QString::fromLatin1(names[i]));
            // The button ids are the values of PRINTINGOPTION itself: 1 all, 2 marked, 3 unmarked,
            // 4 range. take() stores the checked id unchanged, so the order of the two arrays
            // above must stay in step with these numbers.
            m_group->addButton(b, i + 1);
            layout->addWidget(b);
        }
        auto *range = new QHBoxLayout;
        m_from = new QSpinBox(this);
        m_from->setObjectName(QStringLiteral("PAGEFROM"));
        m_to = new QSpinBox(this);
        m_to->setObjectName(QStringLiteral("PAGETO"));
        // The limits come before the values because a spin box cuts a value to its current limits.
        // With Qt's default maximum of 99, a PAGEFROM of 150 would be lost if it were set first.
        // The lower bound of 1 keeps the limits in order when there are no pages.
        for (QSpinBox *s : { m_from, m_to })
            s->setRange(1, std::max(1, p.IMAGECOUNT));
        m_from->setValue(p.PAGEFROM);
        m_to->setValue(p.PAGETO);
        range->addWidget(new QLabel(QStringLiteral("From:"), this));
        range->addWidget(m_from);
        range->addWidget(new QLabel(QStringLiteral("To:"), this));
        range->addWidget(m_to);
        layout->addLayout(range);
        // A stored choice outside 1 to 4 opens as "All Pages", since the group has no button for
        // it and button() would return null.
        const int option = (p.PRINTINGOPTION >= 1 && p.PRINTINGOPTION <= 4) ? p.PRINTINGOPTION : 1;
        m_group->button(option)->setChecked(true);
        // Marked and unmarked pages can be picked only when the previewer counts at least one
        // marked page.
        m_group->button(2)->setEnabled(p.PAGEMARKED != 0);
        m_group->button(3)->setEnabled(p.PAGEMARKED != 0);
        // idClicked comes from the user's clicks and not from setChecked, so the first state of
        // the page fields needs the direct call below.
        connect(m_group, &QButtonGroup::idClicked, this, [this](int) { refresh(); });
        refresh();
    }
    // Writes the choice back to the previewer. The dialogs call it only after they were accepted,
    // so cancelling leaves the previewer's choice as it was.
    void take()
    {
        m_p.PRINTINGOPTION = m_group->checkedId() > 0 ? m_group->checkedId() : 1;
        m_p.PAGEFROM = m_from->value();
        m_p.PAGETO = m_to->value();
    }

private:
    void refresh()
    {
        // The page numbers are open for typing only with id 4, "Range of Pages". take() stores
        // them with the other choices too.
        const bool range = m_group->checkedId() == 4;
        m_from->setEnabled(range);
        m_to->setEnabled(range);
    }
    CRPTPREVIEWER &m_p;
    QButtonGroup *m_group = nullptr;
    QSpinBox *m_from = nullptr;
    QSpinBox *m_to = nullptr;
};

} // namespace

// Writes the list file for the pages already in the queue: mode 0 the plain page list, mode 1 the
// fax list. Returns 0 with the file's name in TEXTFILENAME, or 1 after a message, and then
// TEXTFILENAME keeps its former value.
int CRPTPREVIEWER::WRITEPAGELIST(int mode)
{
    if (TEMPIMAGEQUEUE.isEmpty() || (mode != 0 && mode != 1)) {
        rt::message(QStringLiteral("Unable to create report list file."), QStringLiteral("Message"));
        return 1;
    }
    // A fax list names a bitmap of each page, written where the fax program finds it (massfax.cpp).
    report::Result<QString> list
        = mode == 1 ? report::writeFaxList(TEMPIMAGEQUEUE) : report::writePageList(TEMPIMAGEQUEUE);
    if (!list.ok()) {
        show(list.error());
        return 1;
    }
    TEXTFILENAME = list.value();
    return 0;
}

void CRPTPREVIEWER::EMAILPAGES()
{
    if (!selectAll(*this)) {
        rt::message(QStringLiteral("No report page to email."), rt::kInformationWindow);
        return;
    }
    // Zero is success here, so the mail is started only with a TEXTFILENAME that was just written.
    if (WRITEPAGELIST(0) == 0)
        RPTTOEMAIL(QStringLiteral("c6"), TEXTFILENAME);
}

namespace
{

// Asks for the file, writes the chosen pages with `write` and tells what went wrong.
void saveAs(CRPTPREVIEWER &p, const QString &caption, const QString &extension, const QString &filter,
    const QString &kind, const std::function<report::Error(const QString &path)> &write)
{
    // With no pages the save ends before a file is asked for, and without a message.
    if (!selectAll(p))
        return;
    auto path = askOutputFile(p, caption, extension, filter);
    if (!path)
        return;
    // The wait cursor covers the writing alone. It is set after the file dialog and taken back
    // before the error message, so neither shows it. Qt stacks override cursors, so each one set
    // needs its own restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const report::Error e = write(*path);
    QApplication::restoreOverrideCursor();
    if (e)
        rt::message(QStringLiteral("Unable to generate %1 file.|").arg(kind) + e.text, QStringLiteral("Error"),
            rt::Icon::Exclamation);
}

} // namespace

void CRPTPREVIEWER::SAVETOPDF()
{
    // The lambda reads TEMPIMAGEQUEUE when saveAs calls it, which is after selectAll has run.
    // Passing the queue's contents at this point would hand over an earlier selection.
    saveAs(*this, QStringLiteral("Save report to PDF"), QStringLiteral("pdf"),
        QStringLiteral("PDF Files|*.pdf|All Files|*.*"), QStringLiteral("PDF"),
        [this](const QString &path) { return report::writePdf(TEMPIMAGEQUEUE, path, REPORTTITLE); });
}

void CRPTPREVIEWER::SAVETOHTML()
{
    saveAs(*this, QStringLiteral("Save report to HTML"), QStringLiteral("html"),
        QStringLiteral("HTML Files|*.html;*.htm|All Files|*.*"), QStringLiteral("HTML"),
        [this](const QString &path) { return report::writeHtml(TEMPIMAGEQUEUE, path, REPORTTITLE); });
}

void CRPTPREVIEWER::SAVETOTEXT()
{
    saveAs(*this, QStringLiteral("Save pages to text file"), QStringLiteral("txt"),
        QStringLiteral("Text Files|*.txt|All Files|*.*"), QStringLiteral("text"),
        [this](const QString &path) { return report::writeText(TEMPIMAGEQUEUE, path); });
}

void CRPTPREVIEWER::ASKSAVEPICTURES(QWidget *parent)
{
    // The dialog lives on the stack until the method ends and owns its fields, which is why their
    // texts can still be read after it has closed.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PictureDialog"));
    dialog.setWindowTitle(QStringLiteral("Save All Pages to Picture Files"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *ranges = new RangeGroup(*this, &dialog);
    layout->addWidget(ranges);
    layout->addWidget(new QLabel(QStringLiteral("Each report page will be in one picture file"), &dialog));
    auto *form = new QFormLayout;
    auto *folderRow = new QHBoxLayout;
    auto *folder = new QLineEdit(QDir::toNativeSeparators(documentsFolder()) + QDir::separator(), &dialog);
    folder->setObjectName(QStringLiteral("FOLDER"));
    folder->setMaxLength(255);
    folder->setMinimumWidth(40 * folder->fontMetrics().averageCharWidth()); // a whole folder path, not its tail
    auto *browse = new QPushButton(QStringLiteral("..."), &dialog);
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    form->addRow(QStringLiteral("Folder:"), folderRow);
    auto *type = new QComboBox(&dialog);
    type->setObjectName(QStringLiteral("PICTURETYPE"));
    // The list splits into JPG, BMP and PNG. The chosen text itself is handed to SAVEPICTURES,
    // which turns it back into a type, so an entry added to the constant must also be known to
    // pictureTypeFromText.
    type->addItems(previewoutputs::kPictureTypes.split(QLatin1Char('|')));
    form->addRow(QStringLiteral("Picture file type:"), type);
    auto *name = new QLineEdit(previewoutputs::kDefaultPictureName, &dialog);
    name->setObjectName(QStringLiteral("PICTURENAME"));
    name->setMaxLength(100);
    form->addRow(QStringLiteral("Picture name:"), name);
    layout->addLayout(form);
    const auto [save, cancel] = addSaveCancel(dialog, layout);

    QObject::connect(browse, &QPushButton::clicked, &dialog, [folder] {
        rt::FileChoiceRequest request;
        request.kind = rt::FileChoiceKind::Folder;
        request.title = QStringLiteral("Select folder to save pages to picture files");
        request.folder = folder->text();
        request.filter = QStringLiteral("All Files|*.*");
        // When no folder is chosen, the typed one stays.
        if (auto chosen = rt::chooseFile(request))
            folder->setText(*chosen);
    });
    // Refuses a name with a space anywhere in it, so "My Page" fails and "My_Page" passes. An
    // empty name passes as well.
    auto nameOk = [name] {
        if (!name->text().contains(QLatin1Char(' ')))
            return true;
        rt::message(QStringLiteral("Cannot use space in picture file name."), QString(), rt::Icon::Exclamation);
        name->setFocus();
        return false;
    };
    QObject::connect(name, &QLineEdit::editingFinished, &dialog, [nameOk] { nameOk(); });
    // Save checks the name again because the check made on leaving the field shows a message but
    // cannot keep the dialog from being accepted.
    QObject::connect(save, &QPushButton::clicked, &dialog, [&dialog, nameOk] {
        if (nameOk())
            dialog.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    if (runPreviewDialog(dialog) != QDialog::Accepted)
        return;
    // The accepted choice must be in the previewer before SELECTPAGES runs, and SAVEPICTURES works
    // on the queue that results.
    ranges->take();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SELECTPAGES();
    SAVEPICTURES(folder->text(), name->text(), type->currentText());
    QApplication::restoreOverrideCursor();
}

// Writes the pages now in the queue and does not select them itself, so the caller must have run
// SELECTPAGES. An empty queue or an unknown type text ends it without a message.
void CRPTPREVIEWER::SAVEPICTURES(const QString &folder, const QString &name, const QString &type)
{
    if (TEMPIMAGEQUEUE.isEmpty())
        return;
    const auto pictureType = report::pictureTypeFromText(type);
    if (!pictureType)
        return;
    const QString target = QDir::fromNativeSeparators(folder);
    // mkpath creates missing parent folders too, and it also succeeds when the folder is already
    // there.
    if (!QDir().mkpath(target)) {
        rt::message(QStringLiteral("Error in creating picture file.|File Name: ") + target, QStringLiteral("Message"),
            rt::Icon::Exclamation);
        return;
    }
    const report::PictureFiles files = report::savePictures(TEMPIMAGEQUEUE, target, name, *pictureType);
    // Page errors are collected during the save and told one by one afterwards.
    for (const report::Error &e : files.errors)
        rt::message(e.text, QStringLiteral("Message"), rt::Icon::Exclamation);
    rt::message(QStringLiteral("Picture file generation done."), QStringLiteral("Message"));
}

void CRPTPREVIEWER::ARCHIVEPAGES(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ArchiveDialog"));
    dialog.setWindowTitle(QStringLiteral("Save All Pages to Report Archive File"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *ranges = new RangeGroup(*this, &dialog);
    layout->addWidget(ranges);
    auto *form = new QFormLayout;
    auto *description = new QLineEdit(REPORTTITLE, &dialog);
    description->setObjectName(QStringLiteral("DESCRIPTION"));
    description->setMaxLength(260);
    form->addRow(QStringLiteral("Description:"), description);
    layout->addLayout(form);
    const auto [save, cancel] = addSaveCancel(dialog, layout);
    // A blank description keeps the dialog open with the focus on the field; only the accept()
    // below closes it as saved.
    QObject::connect(save, &QPushButton::clicked, &dialog, [&dialog, description] {
        if (description->text().trimmed().isEmpty()) {
            rt::message(QStringLiteral("Blank report description"), QString(), rt::Icon::Exclamation);
            description->setFocus();
            return;
        }
        dialog.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // The description is tested again for an acceptance that did not come through the Save
    // button's check.
    if (runPreviewDialog(dialog) != QDialog::Accepted || description->text().trimmed().isEmpty())
        return;
    // The same order as for pictures: store the choice, select the pages, then hand on their
    // files.
    ranges->take();
    SELECTPAGES();
    SF_RPTTOARCHIVE(TEMPIMAGEQUEUE.files(), description->text());
}
