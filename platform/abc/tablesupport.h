#pragma once

// What a generated table needs: the table's descriptor, the record types, and the context through
// which a window reaches its own buffers and managers.

#include "platform/abc/context.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"
#include "platform/store/tabledef.h"
#include "platform/store/value.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace abc
{

class PrimeServices;
struct TableInfo;
using InfoFn = const TableInfo &(*)();

// One field of a record layout, for imports, filters, reports and generic lists.
struct FieldDef {
    const char *name; // as declared, without prefix
    const char *type; // the dictionary's type word ("text", "decimal", "date" ...)
    store::ColumnType kind; // how it is stored
    int width; // characters of a text, digits of a decimal, 0 otherwise
    int places; // places of a decimal
    int dim; // elements of an array, 1 for a plain field
    int bytes; // bytes the field counts for in the declared record size
    int firstColumn; // its first column (arrays have one a element)
};

// A field check of VALIDATEFIELDSERVER: a range (scaled by the field's places) or a list of codes.
struct FieldCheck {
    enum Kind { Range, List };
    int field;
    Kind kind;
    std::int64_t low;
    std::int64_t high;
    const char *list; // "]O[]C["
    const char *description; // the field's description for the message
    const char *text; // the range or list as the message shows it
};

// A memo bound for run-time expressions under "PREFIX:NAME".
struct Binding {
    int field;
    const char *name;
};

enum class Rule { None, Cascade };
enum class Folder { Install, Data, Mailbox, Work };

struct LinkPair {
    int parentColumn;
    int childColumn;
};

// A relation as the parent registers it.
struct Relation {
    InfoFn child;
    int childKey;
    Rule update;
    Rule del;
    const LinkPair *links;
    int linkCount;
};

enum Hook : unsigned {
    HookDeleteBefore = 1u << 0,
    HookInsertAfter = 1u << 1,
    HookChangeAfter = 1u << 2,
    HookDeleteAfter = 1u << 3,
};

// Everything the dictionary says about one table, with the generated operations on its record.
struct TableInfo {
    store::TableDef store;
    const char *prefix = "";
    const char *file = "";
    Folder folder = Folder::Data;
    int declaredSize = -1;
    rt::Text<256> *nameVar = nullptr;
    int index = 0;
    InfoFn aliasOf = nullptr;

    const FieldDef *fields = nullptr;
    int fieldCount = 0;
    const FieldCheck *checks = nullptr;
    int checkCount = 0;
    const Binding *binds = nullptr;
    int bindCount = 0;
    const Relation *relations = nullptr;
    int relationCount = 0;
    const InfoFn *parents = nullptr;
    int parentCount = 0;
    unsigned hooks = 0;

    void (*toRow)(const void *record, store::Row &row) = nullptr;
    void (*fromRow)(const store::Row &row, void *record) = nullptr;
    store::Value (*getColumn)(const void *record, int column) = nullptr;
    void (*setColumn)(void *record, int column, const store::Value &v) = nullptr;
    void *(*newRecord)() = nullptr;
    void (*deleteRecord)(void *record) = nullptr;
    void (*copyRecord)(void *to, const void *from) = nullptr;
    void (*clearRecord)(void *record) = nullptr;
    void (*prime)(void *record, PrimeServices &services) = nullptr;
    // Draws the placeholder numbers still in the record again; false when there are none.
    bool (*redrawPlaceholders)(void *record, PrimeServices &services) = nullptr;

    const char *label() const { return store.label; }
    bool isAlias() const { return aliasOf != nullptr; }
    // The table whose file this one reads: itself, or an alias's base.
    const TableInfo &base() const { return aliasOf ? aliasOf() : *this; }
    int keyIndex(const char *name) const;
    int fieldIndex(const char *name) const;
    // Sum of the fields' declared bytes.
    int recordSize() const;
};

// Every table of one dictionary.
struct Registry {
    const InfoFn *tables;
    int count;
    // Relations that name tables not declared; each is left out.
    const char *const *unresolved;
    int unresolvedCount;

    const TableInfo &at(int i) const { return tables[i](); }
    const TableInfo *find(const QString &label) const;
};

// Where primed defaults come from: the system object supplies the real ones.
class PrimeServices
{
public:
    virtual ~PrimeServices() = default;
    virtual QString newOid() = 0;
    virtual rt::Date workingDate() = 0;
    virtual rt::Date today() = 0;
    virtual rt::Time clockNow() = 0;
    virtual QString userId() = 0;
    virtual QString currency() = 0;
    // The default country code of the options; the logged-in user's object id.
    virtual QString country() { return QString(); }
    virtual QString userOid() { return QString(); }
    // A random whole number from 0 to bound.
    virtual int random(int bound) = 0;
};

} // namespace abc
