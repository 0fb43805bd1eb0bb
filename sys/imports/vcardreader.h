#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kmsys
{

// One property of a card, its value unfolded and decoded (quoted-printable, base64 and the
// charset), escapes still in place until a caller asks for text or components.
struct VCardProperty {
    QString group; // "item1" of "item1.TEL"
    QString name; // upper case
    std::vector<std::pair<QString, QString>> params; // names upper case; bare 2.1 words are TYPE
    QString value;

    // The TYPE words (upper case), from "TYPE=work,voice", "TYPE=work;TYPE=voice" or 2.1's "WORK;VOICE".
    QStringList types() const;
    bool hasType(const QString &type) const { return types().contains(type); }
    QString param(const QString &name) const;
    // The value with its escapes (\n \, \; \\) resolved.
    QString text() const;
    // A structured value (N, ADR, ORG) split at the unescaped semicolons, each part resolved.
    QStringList components() const;
};

struct VCard {
    QString version;
    std::vector<VCardProperty> properties;
    const VCardProperty *first(const QString &name) const;
};

// Reads the cards of a vCard file (4.0, 3.0 and 2.1) one after another, never the whole file at
// once. A card that is broken (no END, an unreadable line) is reported by `next` and the reading
// goes on with the card after it.
class VCardReader
{
public:
    // Longest logical line kept; anything longer is cut there (a photo may be large, a line of
    // megabytes is no contact data).
    static constexpr qsizetype kMaxLine = 1 << 20;

    bool open(const QString &path);
    QString errorText() const { return m_file.errorString(); }

    enum class [[nodiscard]] Result { Card, Broken, End };
    // The next card, or a broken one with `problem` set.
    Result next(VCard &card, QString &problem);

    qint64 position() const { return m_file.pos(); }
    qint64 size() const { return m_file.size(); }

    // The BEGIN:VCARD lines of a file: what the progress bar counts.
    static qint64 countCards(const QString &path);
    // Parses one unfolded line; false when it is no "name:value" line.
    static bool parseLine(const QByteArray &line, VCardProperty &property);

private:
    bool readPhysical(QByteArray &line);
    bool readLogical(QByteArray &line);

    QFile m_file;
    QByteArray m_buffer; // what each physical line is read into
    QByteArray m_pending;
    bool m_hasPending = false;
};

} // namespace kmsys
