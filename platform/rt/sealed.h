#pragma once

#include <QString>

// Secrets the program must send on (mail-server and web-login passwords) cannot be hashed: they are
// sealed (libsodium secretbox) under the installation key, a file of its owner only, kept outside the
// databases. A record field of a sealed kind holds only the sealed form; the clear value comes out
// only on an explicit reveal() by the code that sends it, and never through str(), formats or logs.
namespace rt
{

// The sealed form of a clear text of `clearWidth` characters: "$sb1$" and the base64 of nonce, tag
// and up to four bytes a character.
constexpr int sealedWidth(int clearWidth)
{
    return 5 + 4 * ((24 + 16 + 4 * clearWidth + 2) / 3);
}

// Loads the installation key from `path`, making it (mode 0600, in a private folder) when it is
// missing. A key file that others may read, or of the wrong size, is refused. false on failure,
// with the reason in `error`.
bool useSealingKey(const QString &path, QString *error = nullptr);
// Forgets the key (tests; the end of a run).
void dropSealingKey();
bool hasSealingKey();

// The sealed form of `clear`; "" for a blank text or when no key is loaded.
QString sealText(const QString &clear);
// The clear text of a sealed form; false when it is not one or was sealed under another key.
bool openSealed(const QString &sealed, QString &clear);

// A record field of the sealed kind: `N` clear characters at most.
template <int N> class Sealed
{
public:
    static constexpr int kClearWidth = N;
    static constexpr int kWidth = sealedWidth(N);

    // The clear value, for the code that sends it on; blank when blank or not readable.
    QString reveal() const
    {
        QString clear;
        return openSealed(m_sealed, clear) ? clear : QString();
    }
    // Seals a new clear value, cut to N characters; false when no key is loaded (the field is
    // then blank, never the clear value).
    bool seal(const QString &clear)
    {
        QString c = clear;
        while (c.endsWith(u' '))
            c.chop(1);
        if (c.size() > N)
            c.truncate(N);
        m_sealed = sealText(c);
        return c.isEmpty() || !m_sealed.isEmpty();
    }
    bool isBlank() const { return m_sealed.isEmpty(); }
    void clear() { m_sealed.clear(); }

    // The stored form, for the record layer. A value that is not a sealed form (an import of the
    // field, say) is sealed on the way in, never kept as it came.
    const QString &sealedForm() const { return m_sealed; }
    void setSealedForm(const QString &s)
    {
        const QString t = s.trimmed();
        if (t.isEmpty() || (t.startsWith(QLatin1String("$sb1$")) && t.size() <= kWidth))
            m_sealed = t;
        else
            seal(t);
    }

    bool operator==(const Sealed &o) const { return m_sealed == o.m_sealed; }

private:
    QString m_sealed;
};

} // namespace rt
