/*
 * Marks found text in a QTextDocument as merge fields, fills those fields with values, and copies
 * whole documents with their pictures. A field is ordinary text whose character format carries a
 * name under kMergeFieldProperty: addMergeField sets that property, and mergeFields finds it again
 * through fieldsOf and clears it on the text it fills in. Both edit from later positions to
 * earlier ones within a block or document, because each replacement shifts everything behind it.
 * Each wraps its changes in one edit block, so a single undo takes them back.
 */
#include "platform/office/rtfdocument.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

namespace office
{

namespace
{

// Positions count from the start of the document, not of the block, and `end` is one past the last
// character.
struct FieldSpan {
    int start = 0, end = 0;
    QString name;
    QTextCharFormat format;
};

// The merge fields of a block: runs of fragments marked with the same name.
std::vector<FieldSpan> fieldsOf(const QTextBlock &block)
{
    std::vector<FieldSpan> spans;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.isValid())
            continue;
        const QString name = f.charFormat().property(kMergeFieldProperty).toString();
        if (name.isEmpty())
            continue;
        // Formatting can split one field over several fragments: with "Na" bold at 10 to 12 and
        // "me" plain at 12 to 14, both under one name, the result is a single span 10 to 14 in the
        // bold format. Touching fields of the same name therefore count as one.
        if (!spans.empty() && spans.back().end == f.position() && spans.back().name == name) {
            spans.back().end = f.position() + f.length();
            continue;
        }
        spans.push_back({ f.position(), f.position() + f.length(), name, f.charFormat() });
    }
    return spans;
}

// Word's wildcards: ? one character, * any run, [...] a set, the rest as it stands.
QString wildcardPattern(const QString &text)
{
    // For example "b?[!x]*" becomes "b.[^x].*?", where the run takes as few characters as it can.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'?')
            out += u'.';
        else if (c == u'*')
            out += QLatin1String(".*?");
        else if (c == u'[') {
            const qsizetype close = text.indexOf(u']', i + 1);
            // Without a closing bracket the rest is literal text, which keeps the expression
            // valid.
            if (close < 0) {
                out += QRegularExpression::escape(text.mid(i));
                break;
            }
            // Backslashes are doubled so that they stay plain characters inside the set.
            out += u'[' + text.mid(i + 1, close - i - 1).replace(u'!', u'^').replace(u'\\', QLatin1String("\\\\"))
                + u']';
            i = close;
        } else {
            out += QRegularExpression::escape(QString(c));
        }
    }
    return out;
}

void removeBlock(QTextCursor &cursor, const QTextBlock &block)
{
    // A paragraph goes together with one separator, or an empty line would remain: the one after
    // it, or for the last block the one before it. A sole block is only emptied, as a document
    // keeps at least one.
    cursor.setPosition(block.position());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    if (block.next().isValid())
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    else if (block.previous().isValid()) {
        const int end = cursor.position();
        cursor.setPosition(block.position() - 1);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

} // namespace

void copyPictures(const QTextDocument &from, QTextDocument &to)
{
    // A fragment carries a picture's name only: the picture is the document's resource.
    for (QTextBlock block = to.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            const QUrl name(f.toImageFormat().name());
            const QVariant picture = from.resource(QTextDocument::ImageResource, name);
            // A picture the target already holds under that name is kept.
            if (picture.isValid() && !to.resource(QTextDocument::ImageResource, name).isValid())
                to.addResource(QTextDocument::ImageResource, name, picture);
        }
}

void RtfDocument::copyFrom(const RtfDocument &other)
{
    const RtfDocument *from = &other;
    const std::vector<QTextDocument *> mine = parts();
    // Paired with parts() by index, so the order here must match the order there.
    const std::vector<const QTextDocument *> theirs = { &from->body, &from->header, &from->footer };
    for (std::size_t i = 0; i < mine.size(); ++i) {
        mine[i]->clear();
        mine[i]->setDefaultFont(theirs[i]->defaultFont());
        if (!theirs[i]->isEmpty())
            QTextCursor(mine[i]).insertFragment(QTextDocumentFragment(theirs[i]));
        // Comes after the insertion, since it looks for picture names in the target's own
        // fragments.
        copyPictures(*theirs[i], *mine[i]);
    }
}

int mergeFields(QTextDocument &document, const FieldValue &value, bool suppressBlankLines)
{
    int filled = 0;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    std::vector<QTextBlock> blank;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const std::vector<FieldSpan> spans = fieldsOf(block);
        if (spans.empty())
            continue;
        bool anyFilled = false;
        // From the end, so that the earlier positions stay as found.
        for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
            const std::optional<QString> v = value(it->name);
            // No value leaves the field in place and still marked; an empty value counts as filled
            // and removes its text.
            if (!v)
                continue;
            QTextCharFormat format = it->format;
            format.clearProperty(kMergeFieldProperty);
            QString text = *v;
            text.remove(u'\r');
            // A line separator breaks the line inside the paragraph, whereas a line feed would
            // start a new block in the middle of the walk. "A\r\nB" thus stays one block with two
            // lines.
            text.replace(u'\n', QChar(0x2028));
            cursor.setPosition(it->start);
            cursor.setPosition(it->end, QTextCursor::KeepAnchor);
            cursor.insertText(text, format);
            anyFilled = true;
            ++filled;
        }
        // Only a line that a fill left blank is dropped: lines blank from the start, or still
        // holding an unfilled field, stay.
        if (suppressBlankLines && anyFilled && block.text().trimmed().isEmpty() && fieldsOf(block).empty())
            blank.push_back(block);
    }
    for (auto it = blank.rbegin(); it != blank.rend(); ++it)
        removeBlock(cursor, *it);
    cursor.endEditBlock();
    return filled;
}

QRegularExpression findExpression(const QString &text, const FindOptions &options)
{
    QString pattern = options.wildcards ? wildcardPattern(text) : QRegularExpression::escape(text);
    if (options.wholeWord)
        pattern = QLatin1String("\\b") + pattern + QLatin1String("\\b");
    return QRegularExpression(
        pattern, options.matchCase ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption);
}

int addMergeField(QTextDocument &document, const QString &text, const QString &field, const FindOptions &options)
{
    const QRegularExpression re = findExpression(text, options);
    if (text.isEmpty() || field.trimmed().isEmpty() || !re.isValid())
        return 0;
    struct Hit {
        int start, length;
    };
    std::vector<Hit> hits;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = re.globalMatch(block.text()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // A pattern such as "*" can match nothing at all, and an empty match has no text to
            // replace.
            if (m.capturedLength() > 0)
                hits.push_back({ block.position() + int(m.capturedStart()), int(m.capturedLength()) });
        }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    const QString name = field.trimmed();
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        // A cursor reports the format of the character before it, so one past the start gives that
        // of the match's first character. For a match at 15 of length 4, the format is read at 16
        // and 15 to 19 is replaced.
        cursor.setPosition(it->start + 1);
        QTextCharFormat format = cursor.charFormat();
        format.setProperty(kMergeFieldProperty, name);
        cursor.setPosition(it->start);
        cursor.setPosition(it->start + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(QChar(0xAB) + name + QChar(0xBB), format);
    }
    cursor.endEditBlock();
    return int(hits.size());
}

} // namespace office
