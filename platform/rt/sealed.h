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
// A run that is to import the office's key makes none of its own: useSealingKey then loads a key
// that is there and leaves a missing one missing.
void makeNoSealingKey(bool none);
// Forgets the key (tests; the end of a run).
void dropSealingKey();
bool hasSealingKey();

// The sealed form of `clear`; "" for a blank text or when no key is loaded.
QString sealText(const QString &clear);
// The clear text of a sealed form; false when it is not one or was sealed under another key.
bool openSealed(const QString &sealed, QString &clear);

// Why a sealed form did or did not open. The cipher authenticates every form, so a form sealed
// under another key and a damaged one look alike: both are OtherKey, a wrong key being by far the
// likelier (a workstation that made its own key instead of importing the office's).
enum class Unsealed { Open, NoKey, OtherKey };
Unsealed unseal(const QString &sealed, QString &clear);
// The reason a secret did not open, to follow the secret's name in a message; "" for Open.
QString unsealedReason(Unsealed why);

// Every workstation of an installation needs the same key. It travels in a file of its owner only,
// never through the databases: a header line, the key in base64 and its fingerprint.
//
// A short fingerprint of the key in `keyPath` ("" when it cannot be read), to compare workstations
// without showing the key.
QString sealingKeyFingerprint(const QString &keyPath);
// Writes the key of `keyPath` to `target`: mode 0600, written whole beside it and then renamed into
// place, so a crash leaves the old file or the new one. An existing `target` is refused unless
// `overwrite`.
bool exportSealingKey(const QString &keyPath, const QString &target, bool overwrite, QString *error = nullptr);
// Makes the key of an exported file `source` the key of `keyPath` and loads it. The file must be a
// regular file of this user that nobody else may read, of the export's form, its fingerprint
// matching. The key it replaces is kept beside it, owner-only, under the name put in `backup`; left
// empty when the key is already this one (nothing changes), when there was none, and when it was a
// key the program made here that has sealed nothing and was never exported (it goes).
bool importSealingKey(const QString &source, const QString &keyPath, QString *backup, QString *error = nullptr,
    bool *same = nullptr);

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
