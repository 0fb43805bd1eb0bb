#pragma once

#include "platform/rt/fileerrors.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

// The user's registry key "Software\Palu Software\Kestrova" and its subkeys ("UserPreference",
// "Toolbar1", one per window). On Linux the values live in QSettings' native store, an INI file
// under the user's config folder (~/.config/Palu Software/Kestrova.conf). Subkeys are written with
// "\" as in the registry; names of subkeys and values are found without regard to case, as the
// registry does.
namespace rt
{

class Registry
{
public:
    static inline const QString kRootKey = QStringLiteral("Software\\Palu Software\\Kestrova");

    // A subkey of the root key ("UserPreference", "Toolbar1\\Buttons"); empty: the root itself.
    explicit Registry(const QString &subkey = QString());
    // Any key below HKEY_CURRENT_USER, "Software\<organisation>\<application>[\<subkey>]"
    // (a leading "HKEY_CURRENT_USER\" is allowed). A key of another shape falls under the root key.
    static Registry fromKey(const QString &key);

    Registry subkey(const QString &name) const;
    // The full key, "Software\Palu Software\Kestrova\UserPreference".
    QString key() const;

    bool contains(const QString &name) const;
    QVariant value(const QString &name, const QVariant &defaultValue = QVariant()) const;
    QString text(const QString &name, const QString &defaultValue = QString()) const;
    // A value that is missing or not a whole number gives the default.
    qint64 number(const QString &name, qint64 defaultValue = 0) const;

    void setValue(const QString &name, const QVariant &value);
    void remove(const QString &name);
    // Removes this subkey with all its values and subkeys.
    void removeKey();

    QStringList valueNames() const;
    QStringList subkeys() const;

    // Writes pending changes to the store and reports a failure to do so.
    FileError sync() const;

private:
    Registry(QString organisation, QString application, QStringList path);

    // Opens the store with the group of this key entered (as far as it exists), the names of
    // existing groups matched without regard to case. Returns false when a group is missing.
    bool open(QSettings &settings) const;
    QString storedName(QSettings &settings, const QString &name) const;

    QString m_organisation;
    QString m_application;
    QStringList m_path;
};

} // namespace rt
