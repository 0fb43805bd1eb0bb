#pragma once

// Spell checking of the word processor's documents through Hunspell, with the desktop's
// dictionaries: the language of the locale, else American English.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Hunspell;

namespace office
{

// Where the dictionaries (<language>.aff and .dic) are read from: /usr/share/hunspell unless set.
void setDictionaryFolder(const QString &folder);
QString dictionaryFolder();

// The Debian package of the American English dictionary, named when no dictionary is found.
inline const QString kDictionaryPackage = QStringLiteral("hunspell-en-us");

class SpellChecker
{
public:
    // The dictionary of `language` ("en_GB"; blank: the locale's), else that of en_US.
    explicit SpellChecker(const QString &language = QString());
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    bool isValid() const { return m_speller != nullptr; }
    // Why no dictionary could be opened, for the user.
    QString error() const { return m_error; }
    // The language of the dictionary in use.
    QString language() const { return m_language; }

    bool isCorrect(const QString &word) const;
    QStringList suggestions(const QString &word) const;

private:
    QByteArray encode(const QString &word) const;
    std::unique_ptr<Hunspell> m_speller;
    bool m_utf8 = true;
    QString m_language;
    QString m_error;
};

// The words of the texts the checker does not know, each once, in the order they first stand.
// Words of one letter, words in capitals (abbreviations) and words joined to digits are left, as
// is a merge field's result shown between « and ».
QStringList misspeltWords(const QStringList &texts, const SpellChecker &checker);

// What finds `word` as a whole word, in its own case.
QRegularExpression wholeWordExpression(const QString &word);

} // namespace office
