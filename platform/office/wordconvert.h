#pragma once

// Binary Word documents (.doc) are merged after LibreOffice's headless converter has turned them
// into a .docx in a private folder. Without the converter they are refused with the package that
// brings it.

#include <QString>

#include <memory>

class QTemporaryDir;

namespace office
{

// The Debian package whose soffice converts a .doc.
inline const QString kWordConverterPackage = QStringLiteral("libreoffice-writer-nogui");

// The converter: the path set for "soffice" under the registry's "Programs" subkey, else soffice
// beside the running program or on the search path (PATH). Blank when there is none.
QString wordConverterProgram();

// How long a conversion may take (a first start of LibreOffice builds its profile); tests shorten it.
void setWordConversionTimeout(int milliseconds);

// A .doc converted into a .docx that lives as long as this object (its folder goes with it).
class ConvertedDocument
{
public:
    ConvertedDocument();
    ~ConvertedDocument();
    ConvertedDocument(ConvertedDocument &&) noexcept;
    ConvertedDocument &operator=(ConvertedDocument &&) noexcept;

    // The converted .docx; blank when the conversion failed.
    QString path;
    // Why not, for the user; blank on success.
    QString error;

private:
    friend ConvertedDocument convertBinaryWordDocument(const QString &file);
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Converts the binary Word document at `file` into a .docx.
ConvertedDocument convertBinaryWordDocument(const QString &file);

} // namespace office
