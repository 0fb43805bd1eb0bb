#pragma once

// An RTF letter as the word-processor stand-in keeps it: the body with its page header and footer,
// the merge fields in them marked on their shown result.

#include <QRegularExpression>
#include <QString>
#include <QTextDocument>
#include <QTextFormat>

#include <functional>
#include <optional>
#include <vector>

namespace office
{

// The character property that marks the shown result of a merge field with the field's name.
inline constexpr int kMergeFieldProperty = QTextFormat::UserProperty + 0x4D46;

// The field name of a MERGEFIELD instruction (any case, quoted or not), or blank for any other
// field.
QString mergeFieldName(const QString &instruction);

struct RtfDocument {
    QTextDocument body, header, footer;
    // Another document with the same content.
    void copyFrom(const RtfDocument &other);
    // The three parts, body first.
    std::vector<QTextDocument *> parts() { return { &body, &header, &footer }; }
};

// Gives `to` the pictures of `from` that its text names (after a fragment of `from` went in).
void copyPictures(const QTextDocument &from, QTextDocument &to);

// Reads RTF with its first page header and footer; a MERGEFIELD's result keeps the field's name.
// False, with the body empty and `error` set, when the bytes are not RTF.
bool readRtfDocument(const QByteArray &rtf, RtfDocument &document, QString *error = nullptr);
// Sections one after the other, each on a new page with its own header and footer; merge fields
// are written as fields.
QByteArray writeRtfDocument(const std::vector<const RtfDocument *> &sections);

// Fills every merge field of the document with the value `value` gives for its name, as text in
// the field's own format; a field `value` answers nothing for keeps its result. With
// `suppressBlankLines`, a paragraph left holding nothing but blanks, of which at least one came
// from a field, is taken out. Answers the number of fields filled.
using FieldValue = std::function<std::optional<QString>(const QString &field)>;
int mergeFields(QTextDocument &document, const FieldValue &value, bool suppressBlankLines);

// Turns every occurrence of `text` into a merge field named `field` whose result shows
// "«field»". Answers the number of occurrences turned.
struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
    bool wildcards = false;
};
// What a find with these options looks for: Word's wildcards (? one character, * any run, [...] a
// set) when asked, the text as it stands otherwise.
QRegularExpression findExpression(const QString &text, const FindOptions &options);
int addMergeField(QTextDocument &document, const QString &text, const QString &field, const FindOptions &options);

} // namespace office
