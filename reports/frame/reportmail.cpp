/*
 * Mails a finished report as a PDF attachment through the xdg-email command. The dialog takes a
 * PDF name and a comma-separated recipient list; OK checks both, turns the page files named in the
 * page list into one PDF, then passes that file and the addresses to the mail program. The PDF has
 * to be on disk before the mail step, which only attaches it by path. Failures in sending travel
 * back as message text, with an empty string for success, and the dialog closes as accepted only
 * when that text is empty.
 */
#include "reports/frame/reportmail.h"

#include "platform/office/desktop.h"
#include "platform/report/output.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/ui/context.h"
#include "reports/frame/previewer.h"
#include "sys/lookups/contacts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextStream>

namespace
{

const QString kError = QStringLiteral("Error");
// The mail program is given this long to hand the message to the mail client.
constexpr int kMailProgramTimeoutMs = 120000;

// Requires a regular file as well as the execute permission, because a directory normally carries
// that permission too.
bool runnable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The page files a page list names, one a line.
QStringList readPageList(const QString &path)
{
    // A list that cannot be opened gives the same empty result as a list without names, so a
    // caller that must tell them apart has to test for the file itself.
    QStringList files;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return files;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // Trimming drops stray blanks and line ends around a name, and blank lines add no page.
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            files << line;
    }
    return files;
}

} // namespace

QString mailProgramPath()
{
    const QString configured = rt::Registry(QStringLiteral("Programs")).text(QStringLiteral("xdg-email")).trimmed();
    // A configured path is final: if it cannot be run the result is empty, and the standard places
    // below are not tried.
    if (!configured.isEmpty())
        return runnable(configured) ? configured : QString();
    const QStringList candidates { QCoreApplication::applicationDirPath() + QStringLiteral("/xdg-email"),
        QStringLiteral("/usr/bin/xdg-email") };
    // The copy beside the application wins over the system's.
    for (const QString &candidate : candidates) {
        if (runnable(candidate))
            return candidate;
    }
    return QString();
}

QString sendReportWithMailProgram(const QString &pdf, const QString &recipients)
{
    const QString program = mailProgramPath();
    if (program.isEmpty())
        return QStringLiteral("No mail program found to take the report.|"
                              "Install xdg-utils or set the xdg-email program, then send it again.|"
                              "The PDF file is kept: ")
            + pdf;
    QStringList arguments { QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("Report"),
        QStringLiteral("--attach"), pdf };
    // Empty parts are skipped, so "ann,,bob" gives two addresses, but a part of blanks only, as in
    // "ann, ,bob", becomes empty after trimming and refuses the whole message. Nothing is sent
    // until every part has passed.
    for (const QString &part : recipients.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString address = part.trimmed().left(254);
        // An address is never taken for an option of the mail program.
        if (address.isEmpty() || address.startsWith(QLatin1Char('-')))
            return QStringLiteral("Invalid email address: ") + address;
        arguments << address;
    }
    const rt::ProcessResult r = rt::runAndWait(program, arguments, kMailProgramTimeoutMs);
    // A run that is not ok is told by its error text. One that is ok but answers a non-zero code
    // is told by that code and up to 300 characters of its standard error, or a setup hint when it
    // wrote nothing.
    if (!r.ok())
        return QStringLiteral("The mail program could not take the report.|") + r.errorText;
    if (r.exitCode != 0) {
        const QString detail = QString::fromLocal8Bit(r.standardError).trimmed().left(300);
        return QStringLiteral("No mail program took the report (xdg-email answered %1).|").arg(r.exitCode)
            + (detail.isEmpty() ? QStringLiteral("Set up a mail program on this computer.") : detail);
    }
    return QString();
}

RpttoEmail::RpttoEmail(const QString &kind, const QString &pagelist, QWidget *parent)
    : QDialog(parent)
    , m_pagelist(pagelist)
{
    Q_UNUSED(kind);
    setObjectName(QStringLiteral("RpttoEmail"));
    setWindowTitle(QStringLiteral("Email Report in PDF Format"));
    setFont(QFont(QStringLiteral("Verdana"), font().pointSize()));
    auto *grid = new QGridLayout(this);
    m_pdf = new QLineEdit(this);
    m_pdf->setObjectName(QStringLiteral("PDFNAME"));
    m_pdf->setMaxLength(255);
    m_pdf->setMinimumWidth(40 * m_pdf->fontMetrics().averageCharWidth()); // a whole file path, not its tail
    auto *pdfButton = new QPushButton(QStringLiteral("..."), this);
    pdfButton->setObjectName(QStringLiteral("PDFBROWSE"));
    m_to = new QLineEdit(this);
    m_to->setObjectName(QStringLiteral("SENDTO"));
    m_to->setMaxLength(2500);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("STATUS"));
    grid->addWidget(new QLabel(QStringLiteral("PDF File Name:"), this), 0, 0);
    grid->addWidget(m_pdf, 0, 1);
    grid->addWidget(pdfButton, 0, 2);
    auto *toButton = new QPushButton(QStringLiteral("..."), this);
    toButton->setObjectName(QStringLiteral("SENDTOPICK"));
    grid->addWidget(new QLabel(QStringLiteral("Send To:"), this), 1, 0);
    grid->addWidget(m_to, 1, 1);
    grid->addWidget(toButton, 1, 2);
    grid->addWidget(m_status, 2, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("CANCEL"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 3);

    const QString folder = office::documentsOrHome();
    m_pdf->setText(QDir(folder).filePath(QStringLiteral("report.pdf")));

    // The chooser starts in the folder found at construction, captured by value, and an abandoned
    // choice leaves the typed name alone.
    connect(pdfButton, &QPushButton::clicked, this, [this, folder] {
        rt::FileChoiceRequest request;
        request.kind = rt::FileChoiceKind::Save;
        request.title = QStringLiteral("Select PDF File");
        request.folder = folder;
        request.fileName = m_pdf->text();
        request.filter = QStringLiteral("PDF Files|*.pdf|All Files|*.*");
        if (auto chosen = rt::chooseFile(request))
            m_pdf->setText(*chosen);
    });
    connect(toButton, &QPushButton::clicked, this, [this] {
        // The picker answers the whole list, or nothing when it was left without Close.
        ui::WindowContext context;
        const QString chosen = Valid_ContactEmailAddr(context, m_to->text());
        if (!chosen.isEmpty())
            m_to->setText(chosen);
    });
    // The dialog stays open with its entries whenever takeOk() gives false.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (takeOk())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString RpttoEmail::status() const
{
    return m_status->text();
}

// Runs the checks that need only the entries first, then touches the disk, then mails; each
// failure returns false at once, so later steps can rely on the earlier ones.
bool RpttoEmail::takeOk()
{
    const QString recipients = m_to->text().trimmed();
    const QString pdf = m_pdf->text().trimmed();
    if (recipients.isEmpty()) {
        rt::message(QStringLiteral("No email address."), kError, rt::Icon::Exclamation);
        m_to->setFocus();
        return false;
    }
    // The sending function refuses such addresses as well; testing here stops before an existing
    // PDF is removed or a new one written.
    for (const QString &part : recipients.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (part.trimmed().startsWith(QLatin1Char('-'))) {
            rt::message(QStringLiteral("Invalid email address: ") + part.trimmed(), kError, rt::Icon::Exclamation);
            m_to->setFocus();
            return false;
        }
    }
    if (pdf.isEmpty()) {
        m_pdf->setFocus();
        return false;
    }
    // Removing the old file, once the user agrees, lets the existence test after writing tell a
    // new PDF from a leftover.
    if (QFileInfo::exists(pdf)) {
        if (!rt::confirm(QStringLiteral("PDF file already exists.|Overwrite?"), kError, rt::Button::Yes,
                rt::Icon::Exclamation)) {
            m_pdf->setFocus();
            return false;
        }
        QFile::remove(pdf);
    }
    // Tested here because readPageList() would turn a missing list into an empty page set without
    // a word.
    if (!QFileInfo::exists(m_pagelist)) {
        rt::message(QStringLiteral("No report list file found.|") + m_pagelist, kError, rt::Icon::Exclamation);
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const report::Error written
        = report::writePdf(report::PageSet::fromFiles(readPageList(m_pagelist)), pdf, QStringLiteral("Report"));
    // Qt stacks override cursors, so each set needs its restore; this one comes before any message
    // box can appear.
    QApplication::restoreOverrideCursor();
    if (written || !QFileInfo::exists(pdf)) {
        // The window stays with what was typed: the name or folder can be put right and OK pressed again.
        rt::message(QStringLiteral("No PDF file found.|Unable to create email.") + pdf
                + (written ? QStringLiteral("|") + written.text : QString()),
            kError, rt::Icon::Exclamation);
        m_pdf->setFocus();
        return false;
    }
    // The cut covers the label too: "Mail Client: " takes 13 of the 40 characters, leaving 27 for
    // recipients.
    m_status->setText(QString(QStringLiteral("Mail Client: ") + recipients).left(40));
    const QString failure = sendReportWithMailProgram(pdf, recipients);
    // The written PDF stays on disk after a failed send, so pressing OK again with the same name
    // asks about overwriting it.
    if (!failure.isEmpty()) {
        rt::message(failure, kError, rt::Icon::Exclamation);
        return false;
    }
    return true;
}

// The dialog lives only for this call, and the caller is not told whether the report was sent.
void RPTTOEMAIL(const QString &kind, const QString &pagelist)
{
    RpttoEmail window(kind, pagelist);
    runPreviewDialog(window);
}
