#pragma once

// The small pieces the trade windows share: the box of a refusal, amounts as shown and as typed,
// entries and displays in the rows of a form, two columns of rows, a value shown by name, and a
// ledger step's result as the form's.

#include "data/dictionary/tables/letrans.h"
#include "platform/abc/tablerows.h"
#include "platform/rt/decimal.h"
#include "platform/rt/errorclass.h"
#include "trade/objects/ledgersteps.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>

class QBoxLayout;
class QFormLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace abc
{
class Context;
class FileManager;
} // namespace abc

namespace ui
{
class BrowseClass;
class FormWindow;
class WindowManager;
enum class WindowEvent;
} // namespace ui

namespace kmtrade
{

// A refusal or a failed step: the text in the information window, with the exclamation icon.
void inform(const QString &text);

// An amount with its two decimals; a typed one read with or without thousands separators (0 when
// it is no number), rounded to two decimals.
QString money(const rt::Decimal &d);
rt::Decimal typedAmount(const QString &text);

// A date as the system's picture shows it; blank for none.
QString dateText(std::int32_t date);

// An entry of `length` characters, or a right-aligned display, named `name`, in a row of `rows`.
QLineEdit *formEntry(
    QWidget *parent, QFormLayout *rows, const QString &prompt, const char *name, int length, bool readOnly = false);
QLabel *formDisplay(QWidget *parent, QFormLayout *rows, const QString &prompt, const char *name);
// A unit ("days", "%") after an entry of `rows`, on the entry's own row; the label that shows it
// (nullptr when the entry is not in `rows`).
QLabel *addEntryUnit(QFormLayout *rows, QWidget *entry, const QString &unit);

// Two columns of rows side by side, of equal stretch, at the end of `into`.
struct FormColumns {
    QFormLayout *left = nullptr;
    QFormLayout *right = nullptr;
};
FormColumns addFormColumns(QBoxLayout *into);

void focusOn(const ui::WindowManager &window, const char *name);
// The text of the entry or label `name` of a window that shows a stored document.
void showText(const ui::WindowManager &window, const char *name, const QString &text);

// The account `code` (clipped) into the COMPANY buffer: false for a blank code, which leaves the
// buffer as it was, for one not on file, or when the file does not open.
bool readCompanyAccount(abc::Context &db, const QString &code);

// Line `num` of ledger transaction `tranNo` into the LETXSUB buffer; false when it is not there.
bool readLedgerLine(abc::Context &db, std::int64_t tranNo, std::int16_t num);

// A ledger document's date as its form's entry holds it, with the year and period that follow it.
void takeLedgerDate(ui::FormWindow &form, kmdata::LETRANS_Record &let);
// The date chosen on the calendar into the document and its entry, with its year and period.
void pickLedgerDate(ui::FormWindow &form, kmdata::LETRANS_Record &let);

// A transaction's header as stored, read through A_LETRANS so that no form's buffer moves; blank
// when there is none.
kmdata::LETRANS_Record storedLedgerHeader(abc::Context &db, std::int64_t tranNo);

// The check box `name` of a window that shows a stored record.
void showChecked(const ui::WindowManager &window, const char *name, bool on);

// The record file of a form that writes and deletes its record together with the rows that belong
// to it: reading, priming and guarding are the table's, each file gives its writes.
class TableFile : public ui::RecordFile
{
public:
    TableFile(abc::Context &db, abc::RelationManager &relation)
        : m_db(db)
        , m_rows(relation)
    {
    }

    ui::FileResult openResult() const { return m_rows.openResult(); }

    QString label() const override { return m_rows.label(); }
    ui::RecordAccess &record() override { return m_rows.record(); }
    void prime() override { m_rows.prime(); }
    ui::FileResult load(ui::RowId id) override { return m_rows.load(id); }
    ui::RowId position() const override { return m_rows.position(); }
    // Asked of the table itself: a reload through the buffer would put back only the first element
    // of an array and what a refused field kept.
    ui::FileResult stillStored() override { return m_rows.stillStored(); }
    void keepRead() override { m_rows.keepRead(); }
    bool guardChange(const std::vector<int> &fields) override { return m_rows.guardChange(fields); }
    void dropGuard() override { m_rows.dropGuard(); }
    int validateFields(bool showMessage) override { return m_rows.validateFields(showMessage); }
    std::vector<int> identifyingFields() const override { return m_rows.identifyingFields(); }
    ui::FileResult insert() override { return write(true); }
    ui::FileResult update() override { return write(false); }

protected:
    // The record with its rows, in one unit.
    virtual ui::FileResult write(bool adding) = 0;
    static ui::FileResult of(const store::Error &e) { return ui::FileResult { e.code, e.text(), e.key }; }

    abc::Context &m_db;
    ui::TableRows m_rows;
};

// Reads the row of `code` by `key` into `file`'s buffer (`setCode` puts the code there); a blank
// code or one not on file leaves a blank buffer.
void readByCode(
    abc::FileManager &file, const char *key, const std::function<void(const QString &)> &setCode, const QString &code);
// Moves `file` to the row after (or before) `current` in `key`'s order of codes (`code` reads the
// buffer's); false at either end.
bool stepByCode(abc::FileManager &file, const char *key, const std::function<QString()> &code,
    const std::function<void(const QString &)> &setCode, const QString &current, bool forward);
// The code that a list's event `listEvent` tells its view to show: the one it carries, else
// `shared`; nothing for any other event.
std::optional<QString> followedCode(
    ui::WindowEvent event, const QVariant &value, int listEvent, const QString &shared);

// A list's highlighted row followed by `follow` as it moves and as the list is read again, and its
// tabs by `tabShown` (at once for the current one).
void followBrowse(
    ui::BrowseClass &browse, const std::function<void()> &follow, const std::function<void(int)> &tabShown);
// The code of the list's highlighted row into `shared` and, while a view follows the list
// (`viewThread`), to the view with the user event `event`.
void postHighlightedCode(ui::BrowseClass &browse, QString &shared, int viewThread, int event);

// A list's button that needs the access `right`, asked as a lookup does: a refusal puts the focus on
// the button.
rt::Level lookupGuardedButton(ui::WindowManager &window, const QString &control, std::int32_t right);

// A button that needs the access `right`: Benign when the user has it, else the no-access message
// and Notify.
rt::Level guardedButton(std::int32_t right);

// What a list shows in several columns of one row, read once for the row.
template <class T> class RowMemo
{
public:
    // The value of the row `key`, read by `read` when the row is not the last one asked for.
    template <class Read> const T &of(std::int64_t key, Read read)
    {
        if (m_key != key) {
            m_value = T();
            m_key = key;
            read(m_value);
        }
        return m_value;
    }
    void forget()
    {
        m_key = -1;
        m_value = T();
    }

private:
    std::int64_t m_key = -1;
    T m_value {};
};

// A document form left without OK on `request`: a new document reserved as `reserved` goes through
// `discard`, a change puts the one stored as `stored` back through `restore` (none: nothing to put
// back); a failure is shown, and the LETRANS buffer keeps what the form had in it.
void leaveUnsaved(abc::Context &db, std::int32_t request, std::int64_t reserved, std::int64_t stored,
    const std::function<LedgerResult()> &discard, const std::function<LedgerResult()> &restore = {});

// A step's result for the form: a failure's message is shown here, and the form shows nothing
// more (not even its own box for a duplicate key).
ui::FileResult shownResult(const LedgerResult &r);

} // namespace kmtrade
