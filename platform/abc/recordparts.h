#pragma once

// No widget: the business objects read and write a record's parts through it; the form owns it.

#include "platform/store/error.h"
#include "platform/store/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace abc
{

class FileManager;

// The rows a form reads with its record and writes back at OK: a contact's addresses, its numbers,
// each of its e-mail addresses, its user fields. Each part is one row of a table, known by the
// values of a key that names one row; it is kept as the form read it and as the form held it once it showed it.
// A save writes a part only where the form changed it since (another workstation's change of a
// part the form left alone stays), and only while the part is stored as the form read it: a part
// both changed refuses the save with 89 (nothing of that part is written, and the caller's unit
// undoes the rest) and is marked, so that the form can show it as stored.
class RecordParts
{
public:
    // How the form writes one part.
    struct Writer {
        // What the form holds of the part, into its file's buffer, which holds the part as read
        // (for one not stored, a blank row); false when the form holds none of it (a blank e-mail
        // address), so that a stored one is removed. The key's values are the part's own, whatever
        // it puts there.
        std::function<bool()> fill;
        // A new row of the part in the buffer, before `fill`: the table's defaults or a blank row,
        // and its own id.
        std::function<void()> fresh;
        // The part as the buffer holds it now (`found` false: not stored) into the form's values.
        std::function<void(bool found)> show;
        // A part the record always has: one not stored is added by a save even when the form left
        // it as it showed it, unless another writer added it meanwhile (theirs stays).
        bool always = false;
    };

    struct Part {
        FileManager *file = nullptr;
        int key = -1;
        // The key's values, in a row of the table otherwise blank.
        store::Row keyRow;
        // The part as read: its row id (0 when it was not stored) and its row.
        std::int64_t rowid = 0;
        store::Row read;
        // What the form held of it when it showed it; none when it held nothing of it.
        std::optional<store::Row> shown;
        // Another writer changed it since it was read, and so did the form: a save was refused.
        bool changedByAnother = false;
        Writer writer;
    };

    // Reads the part of `file` that the buffer's values of `key` name (a key that names one row),
    // as fetch() does, keeps it as the form read it (a part read again is kept as read again) and
    // hands it to `writer.show`. The fetch's error: 35 when the part is not stored. `part` gets its
    // number.
    store::Error read(FileManager &file, int key, Writer writer, int *part = nullptr);
    // What the form holds of every part now is what its save weighs the form's changes against:
    // called once the form shows what it read.
    void settle();
    // Writes part `part` as the form holds it now, inside the caller's unit of work: nothing when it
    // is as the form held it when it settled (but a missing part that is always there); else the
    // fields that changed, a new row, or the row removed, only while the part is stored as read. 89 (the part marked)
    // when another writer changed it, added it or removed it meanwhile.
    store::Error write(int part);
    // After a save another writer's change refused: each part it met is read again as stored,
    // shown and settled. False when there was none.
    bool showStored();

    const std::vector<Part> &parts() const { return m_parts; }

private:
    int find(const FileManager &file, int key, const store::Row &keyRow) const;
    // The part as its writer would write it, over its row as read: none when the form holds none.
    std::optional<store::Row> wanted(Part &p);
    void setKey(const Part &p);
    store::Error refuse(Part &p);

    std::vector<Part> m_parts;
};

} // namespace abc
