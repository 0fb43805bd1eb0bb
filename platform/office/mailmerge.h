#pragma once

// The word-processor merge: the delimited data file a merge reads, and the merge of a .docx
// document's merge fields with its rows into one document, a copy of the body per row.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace office
{

struct MergeData {
    QStringList fields;
    QList<QStringList> rows;
};

// One line of the data file: each value in double quotes (a quote inside written twice), the
// values separated by one TAB, no separator after the last, no line end.
QString mergeDataLine(const QStringList &values);
// Reads a data file back: the first line names the fields. Nullopt, with `error` set, when the
// file cannot be read.
std::optional<MergeData> readMergeData(const QString &path, QString *error = nullptr);

// Whether the bytes are a binary word-processor document (an OLE compound file), not a zip.
bool isBinaryWordDocument(const QByteArray &head);

// Merges the .docx at `templatePath` with the rows into a new .docx at `outputPath`: the body once
// per row, each copy on a new page (a section of its own with its row's headers and footers when
// the document has any), each MERGEFIELD (simple or complex) replaced by the row's value of the
// field of that name (any case) as text in the field's own run format. A field the data does not
// name keeps its result. The document's own data-source settings are dropped. Empty on success,
// else why, for the user.
QString mergeDocx(const QString &templatePath, const MergeData &data, const QString &outputPath);

// The document part of a .docx after merging (tests, the merge itself).
QByteArray mergeDocumentXml(const QByteArray &documentXml, const MergeData &data);

} // namespace office
