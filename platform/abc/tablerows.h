#pragma once

// No widget: the window-free libraries read and write a table through it as lists and forms do.

#include "platform/abc/rowsource.h"

#include <functional>
#include <memory>

namespace abc
{
class FileManager;
class RelationManager;
} // namespace abc

namespace store
{
struct Error;
} // namespace store

namespace ui
{

// A table of the record layer as lists and forms see it: rows read in key order through the
// table's key cursor a batch at a time, the context's record buffer field by field, and writes
// through the relation manager, so that the dictionary's relation rules apply.
class TableRows : public RowSource, public RecordFile
{
public:
    // Opens the table through its relation manager when it is not open yet.
    explicit TableRows(abc::RelationManager &relation);
    ~TableRows() override;

    // The error of opening the table (0 when it is open).
    FileResult openResult() const { return m_open; }

    // An order by a text field of a second table in the same database, joined outward on one field
    // of each (a row without a partner sorts as blank), then by row id; read a batch at a time from
    // its position like a key, by SQL over both tables. Its name joins keys(); returns its index.
    int addJoinedOrder(const QString &name, abc::FileManager &other, const QString &localField,
        const QString &otherField, const QString &orderField);

    // A condition on a partner row in a second table of the same database, for every order: the
    // partner is the row of `other` found by its key `otherKey` leading with this row's
    // `localFields` (after the fixed texts `lead`), then the fixed texts `fixed`; a row passes when it has no partner, or the
    // partner's `field` is blank or equals `value`. Tested with bound values in the statement that
    // reads the rows; an empty `field` removes it.
    struct JoinedCondition {
        abc::FileManager *other = nullptr;
        QString otherKey;
        QStringList localFields;
        QStringList fixed;
        QString field;
        QString value;
        // Fixed texts of the key's first components, before `localFields`.
        QStringList lead = {};
    };
    void setJoinedCondition(const JoinedCondition &condition);

    // RowSource
    int fieldCount() const override;
    FieldInfo field(int index) const override;
    QStringList keys() const override;
    std::vector<SourceRow> fetch(const RowQuery &query, const std::optional<QVariantList> &from, Direction direction,
        bool inclusive, int count) override;
    QVariantList seekKey(const RowQuery &query, const QStringList &prefix) override;
    std::optional<QVariantList> keyOf(const RowQuery &query, RowId id) override;
    std::vector<int> keyFields(int key) const override;
    std::shared_ptr<void> holdSnapshot() override;
    std::pair<int, QString> fetchError() const override { return m_fetchError; }
    bool fetchErrorTold() const override { return m_fetchTold; }
    int indexOf(const QString &fieldName) const override;
    QString text(const SourceRow &row, int field) const override;

    // RecordFile
    QString label() const override;
    RecordAccess &record() override;
    void prime() override;
    FileResult load(RowId id) override;
    FileResult insert() override;
    FileResult update() override;
    FileResult remove() override;
    RowId position() const override;
    FileResult stillStored() override;
    void keepRead() override;
    bool guardChange(const std::vector<int> &fields) override;
    void dropGuard() override;
    int validateFields(bool showMessage) override;
    std::vector<int> identifyingFields() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    FileResult m_open;
    std::pair<int, QString> m_fetchError;
    bool m_fetchTold = false;
};

// What a form reports of an error of the record layer; `reported` when the caller told the user.
FileResult fileResult(const store::Error &e, bool reported = false);

// A table whose form supplies its writes as one unit of work (the record with the rows that belong to
// it); without them it writes through the relation manager. The ...Row calls write the row alone, with
// the dictionary's cascade, for the form's unit to call.
class UnitTableRows : public TableRows
{
public:
    using TableRows::TableRows;

    std::function<FileResult(bool adding)> write;
    std::function<FileResult()> erase;

    FileResult insert() override { return write ? write(true) : TableRows::insert(); }
    FileResult update() override { return write ? write(false) : TableRows::update(); }
    FileResult remove() override { return erase ? erase() : TableRows::remove(); }
    FileResult insertRow() { return TableRows::insert(); }
    FileResult updateRow() { return TableRows::update(); }
    FileResult removeRow() { return TableRows::remove(); }
};

} // namespace ui
