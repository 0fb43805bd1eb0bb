#pragma once

// Fields, record buffers and the files lists and forms write through. No widget: they sit below the
// windows, under the names the windows know them by, so window-free code reads tables as a list does.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace ui
{

// What a window needs to know of a field to show and edit it.
struct FieldInfo {
    enum Kind { Text, Integer, Decimal, Date, Time, Real, Bytes };
    QString name; // as declared, without prefix ("LAST_NAME")
    Kind kind = Text;
    int width = 0; // characters of a text, digits of a decimal
    int places = 0;
    QString description; // the prompt messages name it by; the name when empty
    // What an integer field's stored type holds (a BYTE 0 .. 255, a SHORT -32768 .. 32767 ...);
    // both 0 when the field is not bounded so.
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool bounded() const { return low != 0 || high != 0; }
};

// The picture a field shows with when the window names none: "@s<width>", "@n-<size>.<places>",
// "@d17", "@t7", "@n-14".
QString defaultPicture(const FieldInfo &field);

// A record buffer seen field by field. Values are plain texts: the text itself, a number as
// "-1234.5", a date or time as its day or clock number. Windows format them with pictures.
class RecordAccess
{
public:
    virtual ~RecordAccess() = default;
    virtual int fieldCount() const = 0;
    virtual FieldInfo field(int index) const = 0;
    virtual QString text(int index) const = 0;
    // False when the text does not read as the field's kind or lies outside what its stored type
    // holds; the buffer is unchanged then.
    virtual bool setText(int index, const QString &value) = 0;

    // -1 when there is no such field; names are found without regard to case.
    int indexOf(const QString &name) const;
    QString text(const QString &name) const;
    bool setText(const QString &name, const QString &value);
    // Every field's text, and back.
    QStringList snapshot() const;
    void restore(const QStringList &values);
};

// The outcome of a file operation: the runtime's error number (0 ok), its text, and for a
// duplicate key the description of the key.
struct [[nodiscard]] FileResult {
    int code = 0;
    QString text;
    QString key;
    // The failure has been told to the user already (a write of several records that reports its own).
    bool reported = false;
    bool ok() const { return code == 0; }
};

using RowId = std::int64_t;

// A table as a form and a list's buttons use it: the record buffer and the writes through the
// table's relation manager (so the relation rules apply). The data library's managers satisfy it.
class RecordFile
{
public:
    virtual ~RecordFile() = default;
    virtual QString label() const = 0;
    virtual RecordAccess &record() = 0;
    // Clears the buffer and fills in the table's defaults (PRIMEFIELDS).
    virtual void prime() = 0;
    // Reads a record into the buffer; it becomes the current record.
    virtual FileResult load(RowId id) = 0;
    virtual FileResult insert() = 0;
    virtual FileResult update() = 0;
    virtual FileResult remove() = 0;
    // The current record (the one last read or added).
    virtual RowId position() const = 0;
    // Whether the current record is still stored: 35 when another writer deleted it since it was
    // read, 0 when it is there (or there is no current record), else the read's error. The buffer
    // is left as it is.
    virtual FileResult stillStored();
    // A change guarded against other writers. keepRead() keeps the current record as just read by
    // load(); guardChange(fields) then makes the next update() of it write only what the buffer
    // changed since, and only while the stored record still holds what was read in `fields`
    // (indexes of record()), tested and written by one statement: another writer's change there
    // fails the update with 89 and nothing is written. dropGuard() ends the guard. A file that
    // cannot guard answers false, and its caller weighs the stored record itself before writing.
    virtual void keepRead() { }
    virtual bool guardChange(const std::vector<int> &fields)
    {
        (void)fields;
        return false;
    }
    virtual void dropGuard() { }
    // The table's field checks (VALIDATEFIELDSERVER): 0 when every field passes, otherwise the
    // level of the first failure, its message shown when `showMessage` is set.
    virtual int validateFields(bool showMessage)
    {
        (void)showMessage;
        return 0;
    }
    // The field (an index of record()) by which the user knows a record (a contact's ID, a
    // product's code): none when the file cannot say.
    virtual std::vector<int> identifyingFields() const { return {}; }
};

} // namespace ui
