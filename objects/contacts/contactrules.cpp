/*
 * Works out names, text edits and link addresses from values alone, with the contact record as the
 * only thing changed. autoFillName picks a direction by mode and leaves the splitting to
 * splitFullName. selectionOf turns an edit's 0-based selection into the 1-based one that the copy,
 * cut and paste functions take.
 */
#include "objects/contacts/contactrules.h"

#include "data/dictionary/tables/km_contact.h"
#include "platform/rt/text.h"

#include <QRegularExpression>
#include <QUrl>

namespace kmcrm
{

// "Ann Mary Lee" gives last name "Lee" and first and informal name "Ann"; the middle word goes
// nowhere. A single word becomes both last and first name and leaves the informal name as it was.
void splitFullName(kmdata::KM_CONTACT_Record &contact)
{
    const QString full = contact.NAME1.str().trimmed();
    if (full.isEmpty())
        return;
    const qsizetype firstBlank = full.indexOf(u' ');
    if (contact.LAST_NAME.isBlank()) {
        const qsizetype lastBlank = full.lastIndexOf(u' ');
        contact.LAST_NAME = lastBlank < 0 ? full : full.mid(lastBlank + 1);
        if (firstBlank > 0)
            contact.NICK_NAME = full.left(firstBlank);
    }
    if (contact.FIRST_NAME.isBlank())
        contact.FIRST_NAME = firstBlank < 0 ? full : full.left(firstBlank);
}

bool autoFillName(int mode, NameEntry accepted, bool adding, kmdata::KM_CONTACT_Record &contact)
{
    switch (mode) {
    case 1:
        if (accepted != NameEntry::Full || !adding)
            return false;
        splitFullName(contact);
        return true;
    case 2:
        if (accepted == NameEntry::Full)
            return false;
        // Trimming drops the joining blank when one of the two names is empty.
        contact.NAME1 = QString(contact.FIRST_NAME.str() + u' ' + contact.LAST_NAME.str()).trimmed();
        return true;
    case 3:
        if (accepted != NameEntry::Full)
            return false;
        // Both names are emptied first because splitFullName fills only blank ones; otherwise the
        // old names would stay.
        contact.FIRST_NAME = QString();
        contact.LAST_NAME = QString();
        splitFullName(contact);
        return true;
    default:
        return false;
    }
}

TextSelection selectionOf(int cursor, int selectionStart, int selectionLength)
{
    // Start 2 and length 3 become 3 to 5, both ends included.
    if (selectionLength > 0 && selectionStart >= 0)
        return { selectionStart + 1, selectionStart + selectionLength };
    return { cursor + 1, 0 };
}

QString copiedText(const QString &value, TextSelection s)
{
    if (s.end < 1 || s.start < 1)
        return QString();
    return value.mid(s.start - 1, s.end - s.start + 1).left(100);
}

QString cutText(const QString &value, TextSelection s)
{
    if (s.end < 1 || s.start < 1)
        return value;
    // "abcdef" with 3 to 5 keeps "ab" and "f".
    return value.left(s.start - 1) + rt::clip(value).mid(s.end);
}

QString pastedText(const QString &value, TextSelection s, const QString &clipboard, int width)
{
    const QString text = rt::clip(clipboard.left(100));
    const int start = qMax(1, s.start);
    QString out;
    if (s.end < 1) {
        const QString clipped = rt::clip(value);
        // A cursor beyond the text appends right after its last character, so trailing blanks
        // never separate the two.
        if (clipped.size() < start)
            out = clipped + text;
        else
            out = value.left(start - 1) + text + value.mid(start - 1);
    } else {
        out = value.left(start - 1) + text + value.mid(s.end);
    }
    // The limit applies to the joined text, so what is lost is the end of the old value before the
    // end of the paste.
    return out.left(width);
}

QString mailtoAddress(const QString &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address.trimmed());
    return url.toString(QUrl::FullyEncoded);
}

QString webAddress(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return QString();
    // A scheme is a name and a colon that no port number follows ("example.com:8080" has none).
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(?!\\d)"));
    const QRegularExpressionMatch m = scheme.match(text);
    // A drive path such as "C:\docs" ends here too: "C" is taken for a scheme and refused.
    if (m.hasMatch()) {
        const QString name = m.captured(1).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https"))
            return QString();
    } else {
        if (text.startsWith(u'/') || text.startsWith(u'\\') || text.startsWith(u'.') || text.startsWith(u'~'))
            return QString();
        text = QStringLiteral("http://") + text;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || text.contains(u' '))
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

} // namespace kmcrm
