#pragma once

#include <cstdint>

namespace store
{

enum class ColumnType : std::uint8_t { Text, Int, Decimal, Real, Blob };

// One stored column. An array field has one column per element, named "FIELD#n".
struct ColumnDef {
    const char *name;
    ColumnType type;
    int width; // characters of a text; digits of a decimal
    int places; // places of a decimal
    int field; // index of the field in the record layout
    int element; // 1-based element of an array field, 0 for a plain field
};

struct KeyPart {
    int column;
    bool descending;
};

enum KeyFlag : unsigned {
    KeyUnique = 1u << 0,
    KeyNoCase = 1u << 1,
    KeyOptional = 1u << 2,
    KeyPrimary = 1u << 3,
    KeyAuto = 1u << 4,
    KeyDynamic = 1u << 5,
    // An auto-numbered key that never hands out a number again once drawn, even after its record is
    // deleted: the highest number drawn is kept beside the table.
    KeyKeepHigh = 1u << 6,
};

// A test every record a key holds meets: a column equal (or not equal) to a value, written as the
// dictionary writes it (a text, or a whole number).
struct KeyTest {
    int column;
    bool equal;
    const char *value;
};

struct KeyDef {
    const char *name; // as declared, without prefix ("PK_OID", "dyn_ix")
    const char *description; // the key's description ("KMC:pk_oid")
    unsigned flags;
    const KeyPart *parts;
    int partCount;
    // A key that holds only the records meeting all these tests (a list's tab reads its rows by it).
    const KeyTest *holds = nullptr;
    int holdCount = 0;

    bool unique() const { return flags & KeyUnique; }
    bool noCase() const { return flags & KeyNoCase; }
    bool optional() const { return flags & KeyOptional; }
    bool dynamic() const { return flags & KeyDynamic; }
    bool autoNumbered() const { return flags & KeyAuto; }
    bool keepsHigh() const { return flags & KeyKeepHigh; }
};

enum class Driver : std::uint8_t { Indexed, Lines, Bytes };

// A table's layout as the store needs it: generated from the dictionary.
struct TableDef {
    const char *label = "";
    const char *name = "";
    const ColumnDef *columns = nullptr;
    int columnCount = 0;
    const KeyDef *keys = nullptr;
    int keyCount = 0;
    // Changes whenever the record layout changes; a stored table with another signature is refused
    // with error 47.
    const char *signature = "";
    Driver driver = Driver::Indexed;
};

} // namespace store
