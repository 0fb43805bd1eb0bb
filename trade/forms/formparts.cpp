/*
 * Gathers the small steps that trade forms share: building and filling entries, reading records by
 * code, tying a browse list to a view of its current row, checking rights on buttons, and handling
 * ledger documents. The record helpers work on buffers reached through the database context or a
 * file manager, so what they read stays in the buffer for the caller. For the list and its view,
 * postHighlightedCode sends the code and followedCode takes it out again. The ledger helpers show
 * a failed LedgerResult to the user, and shownResult also turns it into the form's file result.
 */
#include "trade/forms/formparts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/error.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/checkaccess.h"
#include "sys/lookups/lookup.h"
#include "sys/overwrite.h"
#include "trade/objects/codes.h"
#include "trade/objects/invoicelines.h"
#include "util/datepicker.h"

#include <QAbstractItemModel>
#include <QBoxLayout>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>

namespace kmtrade
{

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Exclamation);
}

QString money(const rt::Decimal &d)
{
    return d.toString(2);
}

rt::Decimal typedAmount(const QString &text)
{
    // Commas are dropped before parsing, so "1,234.567" is read as 1234.567 and gives 1234.57.
    // Text that does not parse gives a default Decimal instead of an error.
    return rt::Decimal::parse(text.trimmed().remove(u',')).value_or(rt::Decimal()).rounded(2);
}

QLineEdit *formEntry(
    QWidget *parent, QFormLayout *rows, const QString &prompt, const char *name, int length, bool readOnly)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(length);
    edit->setReadOnly(readOnly);
    rows->addRow(prompt, edit);
    return edit;
}

QLabel *formDisplay(QWidget *parent, QFormLayout *rows, const QString &prompt, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->addRow(prompt, label);
    return label;
}

QLabel *addEntryUnit(QFormLayout *rows, QWidget *entry, const QString &unit)
{
    int row = -1;
    QFormLayout::ItemRole role;
    rows->getWidgetPosition(entry, &row, &role);
    // The row stays -1 when the entry is not in this layout; nothing has been moved yet, and the
    // caller gets null.
    if (row < 0)
        return nullptr;
    // The entry has to leave its cell before the box can take it. Removing the widget keeps the
    // row and its prompt, so the row number found above still holds.
    rows->removeWidget(entry);
    auto *box = new QHBoxLayout;
    box->addWidget(entry);
    auto *label = new QLabel(unit, entry->parentWidget());
    box->addWidget(label);
    box->addStretch();
    rows->setLayout(row, QFormLayout::FieldRole, box);
    return label;
}

FormColumns addFormColumns(QBoxLayout *into)
{
    auto *columns = new QHBoxLayout;
    FormColumns c { new QFormLayout, new QFormLayout };
    columns->addLayout(c.left, 1);
    columns->addLayout(c.right, 1);
    into->addLayout(columns);
    return c;
}

void focusOn(const ui::WindowManager &window, const char *name)
{
    if (QWidget *w = window.control(QString::fromLatin1(name)))
        w->setFocus();
}

void showText(const ui::WindowManager &window, const char *name, const QString &text)
{
    QWidget *w = window.control(QString::fromLatin1(name));
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
}

void showChecked(const ui::WindowManager &window, const char *name, bool on)
{
    if (auto *box = qobject_cast<QCheckBox *>(window.control(QString::fromLatin1(name))))
        box->setChecked(on);
}

void readByCode(
    abc::FileManager &file, const char *key, const std::function<void(const QString &)> &setCode, const QString &code)
{
    file.clearBuffer();
    setCode(code);
    // A blank code or a failed fetch also wipes the code just set, so the caller sees an empty
    // record and not a half-filled one.
    if (rt::clip(code).isEmpty() || !file.fetch(key).ok())
        file.clearBuffer();
}

bool stepByCode(abc::FileManager &file, const char *key, const std::function<QString()> &code,
    const std::function<void(const QString &)> &setCode, const QString &current, bool forward)
{
    file.clearBuffer();
    setCode(current);
    file.setFrom(file.info().keyIndex(key));
    // Records whose code equals the current one are passed over, as are those on the wrong side of
    // it. Going forward from B through A, B, B, C stops at C, which stays in the buffer. When
    // reading ends or fails, the result is false and the buffer is not put back.
    while ((forward ? file.next() : file.previous()).ok()) {
        const int order = compareCodes(code(), current);
        if (forward ? order > 0 : order < 0)
            return true;
    }
    return false;
}

std::optional<QString> followedCode(
    ui::WindowEvent event, const QVariant &value, int listEvent, const QString &shared)
{
    if (event != ui::WindowEvent::UserEvent)
        return std::nullopt;
    const QVariantList v = value.toList();
    if (v.value(0).toInt() != listEvent)
        return std::nullopt;
    const QString code = v.value(1).toString();
    // Only a null code, as when the event carries none, falls back to the shared one; an empty
    // code that is not null is returned as it is.
    return code.isNull() ? shared : code;
}

void followBrowse(
    ui::BrowseClass &browse, const std::function<void()> &follow, const std::function<void(int)> &tabShown)
{
    if (QTableView *view = browse.view()) {
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view, follow);
        // A model reset clears the current row without currentRowChanged being emitted, so the
        // view has to be told separately.
        QObject::connect(view->model(), &QAbstractItemModel::modelReset, view, follow);
    }
    if (QTabBar *tabs = browse.tabs())
        QObject::connect(tabs, &QTabBar::currentChanged, tabs, tabShown);
    // The signal reports later changes only, so the tab already showing is announced once here,
    // even when the browse has no tab bar.
    tabShown(browse.currentTab());
}

void postHighlightedCode(ui::BrowseClass &browse, QString &shared, int viewThread, int event)
{
    const int row = browse.highlighted();
    if (row < 0)
        return;
    // The shared code is set before the post, so it is already current when the event is handled.
    // With no view thread it is still updated and nothing is posted.
    shared = rt::clip(browse.rowTexts(row).value(0));
    if (viewThread)
        ui::WindowContext::post(viewThread, event, shared);
}

rt::Level lookupGuardedButton(ui::WindowManager &window, const QString &control, std::int32_t right)
{
    if (kmsys::lookupAccess(right))
        return rt::Level::Benign;
    if (QWidget *button = window.control(control))
        button->setFocus();
    return rt::Level::Notify;
}

QString dateText(std::int32_t date)
{
    return date == 0 ? QString() : rt::FORMAT(date, GV_CSYSTEM.datePicture()).trimmed();
}

bool readCompanyAccount(abc::Context &db, const QString &code)
{
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    // Returning here leaves the account buffer as it was, perhaps on another account, so callers
    // must go by the result and not by the buffer.
    if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(accounts).ok())
        return false;
    accounts.clearBuffer();
    kmdata::COMPANY_RECORD(db).ACC_CODE = rt::clip(code);
    return accounts.fetch("ACC_CODE_KEY").ok();
}

bool readLedgerLine(abc::Context &db, std::int64_t tranNo, std::int16_t num)
{
    return fetchLine(kmdata::Access_LETXSUB(db), kmdata::LETXSUB_RECORD(db), tranNo, num);
}

void takeLedgerDate(ui::FormWindow &form, kmdata::LETRANS_Record &let)
{
    // The entries go into the buffer first, so the year and period follow the date as typed: 15
    // March 2024 gives 2024 and 3. This relies on `let` being the record the form's entries fill.
    form.updateBuffer();
    let.YEAR = std::int16_t(rt::yearOf(let.DOC_DATE));
    let.PERIOD = std::int16_t(rt::monthOf(let.DOC_DATE));
}

void pickLedgerDate(ui::FormWindow &form, kmdata::LETRANS_Record &let)
{
    // What the user has typed is saved first; otherwise updateEntries below would overwrite it
    // with older buffer values.
    form.updateBuffer();
    let.DOC_DATE = VQXAPI_CALENDAR(let.DOC_DATE, QStringLiteral("Select a Date"));
    // The chosen date must reach the entries before takeLedgerDate, which reads the entries back
    // into the buffer and would bring back the old date.
    form.updateEntries();
    takeLedgerDate(form, let);
}

kmdata::LETRANS_Record storedLedgerHeader(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &headers = kmdata::Access_A_LETRANS(db);
    auto &alet = kmdata::A_LETRANS_RECORD(db);
    headers.clearBuffer();
    alet.TRAN_NO = std::int32_t(tranNo);
    // A header that cannot be read comes back cleared, without the number that was searched for.
    if (!headers.fetch("TRAN_NO_KEY").ok())
        headers.clearBuffer();
    return alet;
}

rt::Level guardedButton(std::int32_t right)
{
    if (accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), right)))
        return rt::Level::Benign;
    // The press is refused whatever comes of this call, as its result is not used.
    OverWrite2(QString(), QString(), noAccessText());
    return rt::Level::Notify;
}

void leaveUnsaved(abc::Context &db, std::int32_t request, std::int64_t reserved, std::int64_t stored,
    const std::function<LedgerResult()> &discard, const std::function<LedgerResult()> &restore)
{
    // Discarding or restoring may move the ledger buffer, so the header is copied here and put
    // back at the end, whether or not the step succeeded.
    const kmdata::LETRANS_Record kept = kmdata::LETRANS_RECORD(db);
    LedgerResult r;
    // An insert that reserved no number has nothing to discard. A change is put back only when a
    // stored document is known and the caller gave a restore step.
    if (request == ui::InsertRecord && reserved > 0)
        r = discard();
    else if (request == ui::ChangeRecord && stored > 0 && restore)
        r = restore();
    if (!r.ok())
        inform(r.message);
    kmdata::LETRANS_RECORD(db) = kept;
}

ui::FileResult shownResult(const LedgerResult &r)
{
    if (r.ok())
        return {};
    inform(r.message);
    // A duplicate key is passed on as 1, other errors under their own number. The message has
    // already been shown by now.
    return ui::FileResult { r.error == store::DuplicateKey ? 1 : r.error, r.message, {}, true };
}

} // namespace kmtrade
