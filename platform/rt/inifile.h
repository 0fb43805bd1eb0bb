#pragma once

#include "platform/rt/fileerrors.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// INI files as the Windows profile functions read and write them ("startup.ini", the system INI
// "quelmo.ini", the per-user INI, "formlayout.ini"):
// - section and key names are found without regard to case; the first matching section and the
//   first matching key in it win;
// - a value is the rest of the line after the first "=", blanks around it removed, and one pair of
//   enclosing double or single quotes dropped; nothing is escaped and nothing is split at commas;
// - a missing file reads as empty and is created by the first write;
// - a write changes only the line it is about (or adds one): comments, blank lines, order, the
//   spelling of names and the other sections stay as they were; it replaces the file atomically
//   (a temporary file beside it, then a rename), so a reader never sees half a file.
// (QSettings' INI format escapes, splits at commas and rewrites the whole file: not used here.)
namespace rt
{

class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }
    bool exists() const;

    // The value, or `defaultValue` when the file, the section or the key is missing.
    QString value(const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    std::optional<QString> find(const QString &section, const QString &key) const;

    QStringList sections() const;
    QStringList keys(const QString &section) const;
    QList<QPair<QString, QString>> entries(const QString &section) const;

    // Sets the value, adding the key (at the end of its section) or the section (at the end of the
    // file) when missing. Section, key and value must be single lines; a key may not hold "=".
    FileError setValue(const QString &section, const QString &key, const QString &value);
    // Removes the first matching key; a missing key is not an error.
    FileError removeKey(const QString &section, const QString &key);
    // Removes every section of that name with its lines.
    FileError removeSection(const QString &section);

private:
    QString m_path;
};

// One-call forms.
QString readIni(
    const QString &file, const QString &section, const QString &key, const QString &defaultValue = QString());
FileError writeIni(const QString &file, const QString &section, const QString &key, const QString &value);

// Where a window was and how big, as the settings object keeps it per procedure name.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowPlacement &) const = default;
};

// The class library's settings object. It keeps its values either in an INI file (`Init` with a
// file name) or in the user's registry (`Init` with a key such as
// "Software\Palu Software\Kestrova" and Storage::Registry, where a section is a subkey). Program
// start-up makes one on the registry and hands it to every library's INIT; windows keep their
// position, size and list formats in it under their procedure names.
class INICLASS
{
public:
    enum class Storage { IniFile, Registry };

    INICLASS() = default;
    INICLASS(const QString &fileName, Storage storage) { Init(fileName, storage); }

    void Init(const QString &fileName, Storage storage = Storage::IniFile);
    // Writes the registry's changes out: the error when they could not be kept.
    FileError Kill();
    bool isInitialised() const { return m_initialised; }
    Storage storage() const { return m_storage; }
    const QString &fileName() const { return m_fileName; }

    QString Fetch(const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    // Nothing when the value is missing.
    std::optional<QString> TryFetch(const QString &section, const QString &key) const;
    // A missing value or one that is not a whole number gives the default.
    qint64 FetchNumber(const QString &section, const QString &key, qint64 defaultValue = 0) const;
    // Field `field` (from 1) of a comma-separated value; blank when there are fewer fields.
    QString FetchField(const QString &section, const QString &key, int field) const;

    FileError Update(const QString &section, const QString &key, const QString &value);
    FileError Update(const QString &section, const QString &key, qint64 value);
    FileError DeleteKey(const QString &section, const QString &key);
    FileError DeleteSection(const QString &section);

    QStringList Sections() const;
    QStringList Keys(const QString &section) const;

    // A list of texts under a section: "Count" and "Item1" .. "ItemN". Updating replaces the list.
    QStringList FetchQueue(const QString &section) const;
    FileError UpdateQueue(const QString &section, const QStringList &items);

    // A window's placement under the procedure name: "X", "Y", "Width", "Height", "Maximize".
    std::optional<WindowPlacement> FetchWindow(const QString &procedure) const;
    FileError UpdateWindow(const QString &procedure, const WindowPlacement &placement);

private:
    bool m_initialised = false;
    Storage m_storage = Storage::IniFile;
    QString m_fileName;
};

using INIClass = INICLASS;

} // namespace rt
