#pragma once

// Rich Text Format to and from QTextDocument: letters, faxes, merges and the RTF editor share it.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QTextDocument;

namespace office
{

// Whether the bytes start as an RTF document ("{\rtf", leading blanks allowed).
bool isRtf(const QByteArray &bytes);

// Reads RTF into the document, replacing what it held. What cannot be shown is skipped keeping its
// visible text; malformed input never reads past its end, and nothing a field names is opened.
// False, with the document empty and `error` set, when the bytes are not RTF at all.
bool readRtf(const QByteArray &rtf, QTextDocument &document, QString *error = nullptr);

// The document as RTF: ASCII only, other characters as \uN with a fallback, pictures as PNG.
QByteArray writeRtf(const QTextDocument &document);

// The text of an RTF document, paragraphs ending in a line feed.
QString rtfPlainText(const QByteArray &rtf);

// Replaces every "[[TAG]]" of the document's text in one pass, also where formatting splits a
// tag, with its value as plain text in the format of the tag's first character. A tag for which
// `value` answers nothing is left as it stands. Values are never searched again for tags.
// Answers the number of tags replaced.
using MergeValue = std::function<std::optional<QString>(const QString &tag)>;
int mergeTags(QTextDocument &document, const MergeValue &value);

} // namespace office
