/*
 * Turns a binary Word file into a .docx by running LibreOffice's soffice on a copy in a temporary
 * folder. Each conversion gets its own folder, holding the copy, the output and a LibreOffice
 * profile. The returned ConvertedDocument owns that folder, so the .docx must be read or copied
 * before the object goes. A step that fails sets the error text and leaves the path blank, which
 * is how a caller tells the two outcomes apart.
 */
#include "platform/office/wordconvert.h"

#include "platform/rt/process.h"
#include "platform/rt/tempfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>

namespace office
{

namespace
{

// Milliseconds, so two minutes. It is atomic, so a change on one thread can meet a conversion on
// another.
std::atomic<int> conversionTimeout { 120 * 1000 };

QString cannotConvert(const QString &name, const QString &why)
{
    return QStringLiteral("%1 is a binary Word document (.doc) that could not be converted for the merge: %2|Save it "
                          "as a Word document (.docx) and merge that file.")
        .arg(name, why);
}

} // namespace

// A path that checkProgram refuses counts as no converter, which the conversion reports with the
// package to install.
QString wordConverterProgram()
{
    const QString program = rt::outsideProgramPath(QStringLiteral("soffice"));
    return rt::checkProgram(program).ok() ? program : QString();
}

void setWordConversionTimeout(int milliseconds)
{
    conversionTimeout = milliseconds;
}

// Defined here, where QTemporaryDir is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete the folder.
ConvertedDocument::ConvertedDocument() = default;
ConvertedDocument::~ConvertedDocument() = default;
ConvertedDocument::ConvertedDocument(ConvertedDocument &&) noexcept = default;
ConvertedDocument &ConvertedDocument::operator=(ConvertedDocument &&) noexcept = default;

ConvertedDocument convertBinaryWordDocument(const QString &file)
{
    ConvertedDocument result;
    const QString name = QFileInfo(file).fileName();
    const QString program = wordConverterProgram();
    if (program.isEmpty()) {
        result.error = QStringLiteral("%1 is a binary Word document (.doc). To merge it, install LibreOffice's "
                                      "converter (the package %2), or save it as a Word document (.docx) and merge "
                                      "that file.")
                           .arg(name, kWordConverterPackage);
        return result;
    }
    const QString base = rt::privateTempDir();
    if (base.isEmpty()) {
        result.error = cannotConvert(name, QStringLiteral("no private temporary folder."));
        return result;
    }
    result.m_folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/docconvert-XXXXXX"));
    if (!result.m_folder->isValid()) {
        result.error = cannotConvert(name, result.m_folder->errorString());
        return result;
    }
    // The converter reads a copy under a plain name, so that neither the name nor its output's
    // name can be taken for an option, and writes into a folder of its own.
    const QDir folder(result.m_folder->path());
    const QString input = folder.filePath(QStringLiteral("document.doc"));
    const QString output = folder.filePath(QStringLiteral("out"));
    if (!QFile::copy(file, input) || !folder.mkdir(QStringLiteral("out"))) {
        result.error = cannotConvert(name, QStringLiteral("its copy could not be made."));
        return result;
    }
    // A profile of its own: a LibreOffice the user has open would otherwise take the request
    // and leave this run with nothing.
    const QString profile = QUrl::fromLocalFile(folder.filePath(QStringLiteral("profile"))).toString();
    const rt::ProcessResult run = rt::runAndWait(program,
        { QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
            QStringLiteral("--convert-to"), QStringLiteral("docx"), QStringLiteral("--outdir"), output, input },
        conversionTimeout, folder.path());
    // The converter names its output after the input, so document.doc gives out/document.docx.
    const QString converted = QDir(output).filePath(QStringLiteral("document.docx"));
    // A run can end well and still write nothing, so the file itself is checked as well. The user
    // then gets what the converter said, cut to 300 characters, or the exit code when it said
    // nothing.
    if (!run.ok()) {
        result.error = cannotConvert(name, run.errorText);
    } else if (!QFileInfo(converted).isFile()) {
        const QString said = QString::fromLocal8Bit(run.standardError).trimmed();
        result.error = cannotConvert(name,
            said.isEmpty() ? QStringLiteral("%1 ended with code %2 and wrote no document.").arg(program).arg(run.exitCode)
                           : said.left(300));
    } else {
        result.path = converted;
    }
    return result;
}

} // namespace office
