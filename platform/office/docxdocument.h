#pragma once

// A .docx held in memory as its zip entries, for the word-processor stand-in: merge fields added
// and filled in the document, its headers and its footers.

#include "platform/office/mailmerge.h"
#include "platform/office/rtfdocument.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <utility>
#include <vector>

namespace office
{

class DocxDocument
{
public:
    // Reads the file; empty on success, else why, for the user. A binary .doc, a file that is no
    // zip, one without a document part and one with an entry over the size cap are refused.
    QString load(const QString &path);
    // Writes the entries as a new zip (mode 0600). Empty on success, else why.
    QString save(const QString &path) const;

    bool isEmpty() const { return m_entries.empty(); }
    QByteArray part(const QString &name) const;
    void setPart(const QString &name, const QByteArray &data);
    // The header and footer parts, in the order of the zip.
    QStringList headerFooterParts() const;

    // Every occurrence of `text` within one run in the body (and with `headersToo` in the
    // headers and footers) becomes a merge field named `field`. The number turned.
    int addMergeField(const QString &text, const QString &field, bool headersToo, const FindOptions &options);

    // The document merged with the data: the body once per row, each copy a section on a new page
    // whose headers and footers carry that row's values (a page break between copies when the
    // document has no header or footer). The document's own data-source settings are dropped.
    DocxDocument merged(const MergeData &data, bool suppressBlankLines) const;

    // Replaces every occurrence of `target` (any case) within one run of the body by `text`. The
    // number replaced.
    int replaceText(const QString &target, const QString &text);

    // Replaces what `find` matches within one run of the body (with `headersToo`, of the headers
    // and footers too) by `text` in that run's format. The number replaced.
    int replaceMatches(const QRegularExpression &find, const QString &text, bool headersToo);

    // Every section's paper size (twips, as the portrait sheet) and orientation, and its margins
    // (twips); the other page settings stay.
    void setPageSize(int width, int height, bool landscape);
    void setPageMargins(int top, int bottom, int left, int right);

    // The visible text of the body, paragraphs ending in a line feed.
    QString bodyText() const;
    // The same of each header and footer.
    QStringList headerFooterTexts() const;

private:
    std::vector<std::pair<QString, QByteArray>> m_entries;
};

// The visible text of a part's XML: its w:t texts, each paragraph ending in a line feed.
QString docxText(const QByteArray &xml);

} // namespace office
