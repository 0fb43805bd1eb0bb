/*
 * Finds misspelt words with a Hunspell dictionary. SpellChecker opens the first dictionary pair it
 * finds in the folder set with setDictionaryFolder, and misspeltWords runs the words of the texts
 * past it. A caller then asks the checker for suggestions and searches with wholeWordExpression,
 * which shares its word boundaries with misspeltWords, so that a replacement hits what the check
 * reported. The folder setting is guarded by a lock and read once for each checker.
 */
#include "platform/office/spelling.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <hunspell.hxx>

namespace office
{

namespace
{

const QString kDefaultLanguage = QStringLiteral("en_US");

QMutex &folderLock()
{
    static QMutex m;
    return m;
}

QString &folderSetting()
{
    static QString f;
    return f;
}

// A letter, then letters, with apostrophes inside ("don't"); not touching a digit or another letter.
const QString kWordBoundaryBefore = QStringLiteral("(?<![\\p{L}\\p{M}\\p{N}_'\u2019])");
// Without this look-ahead "abc1" would yield "abc"; falling back to "ab" fails too, as a letter
// follows it.
const QString kWordBoundaryAfter = QStringLiteral("(?![\\p{L}\\p{M}\\p{N}_'\u2019])");

} // namespace

void setDictionaryFolder(const QString &folder)
{
    QMutexLocker lock(&folderLock());
    folderSetting() = folder;
}

QString dictionaryFolder()
{
    QMutexLocker lock(&folderLock());
    return folderSetting().isEmpty() ? QStringLiteral("/usr/share/hunspell") : folderSetting();
}

// Both files of a pair must exist for it to be taken, and the first pair wins. With only en_US
// installed, "en_GB" is passed over and language() answers en_US.
SpellChecker::SpellChecker(const QString &language)
{
    const QString folder = dictionaryFolder();
    QStringList languages;
    languages << (language.isEmpty() ? QLocale().name() : language) << kDefaultLanguage;
    for (const QString &l : languages) {
        const QString aff = folder + u'/' + l + QStringLiteral(".aff");
        const QString dic = folder + u'/' + l + QStringLiteral(".dic");
        if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile())
            continue;
        m_speller = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
        m_utf8 = QString::fromStdString(m_speller->get_dict_encoding()).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive)
            == 0;
        m_language = l;
        return;
    }
    m_error = QStringLiteral("The spelling cannot be checked: no dictionary for %1 is installed in %2. Install the "
                             "package %3 or the Hunspell dictionary of your language.")
                  .arg(languages.first(), folder, kDictionaryPackage);
}

SpellChecker::~SpellChecker() = default;

// A typographic apostrophe becomes a straight one, so both ways of writing "don't" get the same
// answer.
QByteArray SpellChecker::encode(const QString &word) const
{
    QString w = word;
    w.replace(QChar(0x2019), u'\'');
    return m_utf8 ? w.toUtf8() : w.toLatin1();
}

// With no dictionary each word counts as correct, so ask isValid() first.
bool SpellChecker::isCorrect(const QString &word) const
{
    return !m_speller || m_speller->spell(encode(word).toStdString());
}

QStringList SpellChecker::suggestions(const QString &word) const
{
    QStringList out;
    if (!m_speller)
        return out;
    for (const std::string &s : m_speller->suggest(encode(word).toStdString()))
        out << (m_utf8 ? QString::fromStdString(s) : QString::fromLatin1(s.data(), qsizetype(s.size())));
    return out;
}

QStringList misspeltWords(const QStringList &texts, const SpellChecker &checker)
{
    static const QRegularExpression word(kWordBoundaryBefore
        + QStringLiteral("\\p{L}[\\p{L}\\p{M}]*(?:['\u2019][\\p{L}\\p{M}]+)*") + kWordBoundaryAfter);
    static const QRegularExpression field(QStringLiteral("\u00AB[^\u00AB\u00BB]*\u00BB"));
    QStringList out;
    QSet<QString> seen;
    for (QString text : texts) {
        // A field's shown name is no word of the letter.
        text.replace(field, QStringLiteral(" "));
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString w = it.next().captured(0);
            // A repeated word is dropped before the dictionary is asked, so it costs one lookup
            // and is listed once; "The" and "the" count as two words.
            if (w.size() < 2 || w == w.toUpper() || seen.contains(w))
                continue;
            seen.insert(w);
            if (!checker.isCorrect(w))
                out << w;
        }
    }
    return out;
}

QRegularExpression wholeWordExpression(const QString &word)
{
    return QRegularExpression(kWordBoundaryBefore + QRegularExpression::escape(word) + kWordBoundaryAfter);
}

} // namespace office
