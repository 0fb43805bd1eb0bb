/*
 * Runs the window of a document made of a header and numbered lines, from opening to OK or Cancel.
 * Init holds the header against other workstations, keeps a copy of the stored rows and lists the
 * lines; Kill puts that copy back when the form ends without OK, then frees the hold. Line edits
 * either reach the store at once or, when m_drafting is set, gather in m_draft until draftWritten
 * writes them. The files' record buffers are shared with line forms and lookups, so methods save
 * and restore them around such work.
 */
#include "trade/forms/documentform.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/group.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/error.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/lookups/products.h"
#include "sys/lookups/salescodes.h"
#include "sys/records.h"
#include "trade/forms/formparts.h"
#include "trade/objects/documenttexts.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The document forms open on a window context, the innermost last: their line forms ask them.
struct OpenDocumentForms {
    // The pointers are not owned: each form adds itself in its constructor and takes itself out in
    // its destructor.
    std::vector<DocumentForm *> forms;
};

QString goneText()
{
    return s("This document is no longer there: it was deleted in another window or on another workstation.");
}

} // namespace

// True means the request is refused and the user has been told. An insert passes even when
// `posted` is Y, since only delete, change and view are tested.
bool refusedAsPosted(const ui::WindowManager &form, const QString &posted)
{
    const std::int32_t request = form.request();
    if (rt::clip(posted) != u"Y"
        || (request != ui::DeleteRecord && request != ui::ChangeRecord && request != ui::ViewRecord))
        return false;
    rt::message(request == ui::DeleteRecord ? postedNoDeletionText() : postedNoChangeText(), rt::kInformationWindow,
        rt::Icon::Information);
    return true;
}

DocumentForm::DocumentForm(ui::WindowContext &context, const QString &procedure, ui::RecordFile &file, Frame frame)
    : FormWindow(context, procedure, file)
    , m_frame(std::move(frame))
{
    m_closing.escapeNote = m_frame.escapeNote;
    m_closing.watch(window());
    ui::WindowContext &c = this->context();
    // The first form on a context attaches the list; later ones find it there and add themselves
    // behind.
    OpenDocumentForms *open = c.find<OpenDocumentForms>();
    if (!open)
        open = &c.attach(std::make_shared<OpenDocumentForms>());
    open->forms.push_back(this);
}

DocumentForm::~DocumentForm()
{
    // Removes this form wherever it stands in the list, so forms need not close in the reverse
    // order of opening.
    if (OpenDocumentForms *open = context().find<OpenDocumentForms>())
        std::erase(open->forms, this);
}

DocumentForm *DocumentForm::openOn(ui::WindowContext &context)
{
    const OpenDocumentForms *open = context.find<OpenDocumentForms>();
    return open && !open->forms.empty() ? open->forms.back() : nullptr;
}

// Looks at the innermost form alone: when that one keeps no draft the result is null, even if a
// form further out does.
DocumentForm *DocumentForm::draftOn(ui::WindowContext &context)
{
    DocumentForm *document = openOn(context);
    return document && document->drafting() ? document : nullptr;
}

// The order matters. The hold comes before mayOpen, which then sees the POSTED value as stored
// now, and the copy of the rows is taken under that hold. The draft is loaded before the lines are
// listed, because fillLines reads from it once m_drafting is set. Any step that fails ends the
// opening with Notify.
rt::Level DocumentForm::Init()
{
    openFiles();
    const bool changing = request() == ui::ChangeRecord;
    if ((changing || request() == ui::DeleteRecord) && !holdDocument())
        return rt::Level::Notify;
    if (!mayOpen())
        return rt::Level::Notify;
    if (changing && !keepStored())
        return rt::Level::Notify;
    preparing();
    setTitles(m_frame.adding, m_frame.changing);
    setHelpTopic(m_frame.helpTopic);
    // A delete shows no window: its question stands alone.
    if (request() != ui::DeleteRecord)
        buildFields();
    const rt::Level level = FormWindow::Init();
    if (level != rt::Level::Benign || request() == ui::DeleteRecord)
        return level;
    // PrimeFields returns nothing, so a failed reserve reaches this point through the flag.
    if (m_reserveFailed)
        return rt::Level::Notify;
    if (m_manual && !m_frame.numberField.isEmpty())
        setFieldText(m_frame.numberField, QString());
    if ((changing || request() == ui::InsertRecord) && documentRows().draft && !loadDraft())
        return rt::Level::Notify;
    if (!showDocument())
        return rt::Level::Notify;
    refreshLines();
    return level;
}

void DocumentForm::PrimeFields()
{
    if (!reserve())
        m_reserveFailed = true;
}

// For an insert or a change the header must be accepted before the base class completes the
// request; other requests go straight to the base class.
rt::Level DocumentForm::TakeCompleted()
{
    if (request() != ui::InsertRecord && request() != ui::ChangeRecord)
        return FormWindow::TakeCompleted();
    if (!headerAccepted())
        return rt::Level::Notify;
    return FormWindow::TakeCompleted();
}

void DocumentForm::Kill()
{
    if (response() != ui::RequestCompleted) {
        // A change left without OK leaves every row as it was stored, whatever the lines wrote,
        // and so does any document left without OK for those it wrote into; one locked, deleted or
        // taken elsewhere meanwhile is left as that found it, and said so.
        // A draft wrote nothing.
        if (m_stored.taken() && !m_drafting) {
            // The refusal is asked for first: putting the copy back over a document that was
            // posted, deleted or taken elsewhere would overwrite someone else's work.
            if (const QString refusal = changeRefusal(); !refusal.isEmpty())
                inform(refusal);
            else if (store::Error e = m_stored.putBack(kmsys::records(context())))
                inform(fileErrorMessage(s("Unable to put the document back as it was stored."), e));
        }
        leftUnsaved();
    }
    // The copy and the hold are given up after the put-back, which relies on the document still
    // being held while its rows are written.
    m_stored.release();
    m_hold.release();
    FormWindow::Kill();
}

// Takes the hold first and reads the stored header second, so that the row read is the one the
// hold covers. On failure the user is told whether the document is in use, gone or unreadable, and
// the opening stops.
bool DocumentForm::holdDocument()
{
    const Rows rows = documentRows();
    abc::FileManager &headers = *rows.headers;
    store::Error e = m_hold.take(headers, rows.serialKey);
    store::Row stored;
    if (!e)
        e = m_hold.stored(stored);
    if (e) {
        inform(e.code == store::RecordHeld        ? inUseText()
                : e.code == store::RecordNotFound ? goneText()
                                                  : fileErrorMessage(s("Unable to open the document."), e));
        return false;
    }
    // The lock as stored now: a list read before another workstation locked the document still
    // shows it open.
    const int posted = headers.columnOf("POSTED");
    // Only POSTED is refreshed in the buffer; the other columns stay as the caller read them.
    headers.setColumn(posted, stored[std::size_t(posted)]);
    return true;
}

// Copies the header and the rows of each part, for Kill to put back. It needs the hold from
// holdDocument, which is passed on to the copy.
bool DocumentForm::keepStored()
{
    Rows rows = documentRows();
    const store::Error e
        = m_stored.take(kmsys::records(context()), m_hold, *rows.headers, rows.serialField, std::move(rows.parts));
    if (e)
        inform(fileErrorMessage(s("Unable to open the document."), e));
    return !e;
}

// An empty text means the change may go on. Without a hold, as for a new document, there is
// nothing to compare and the answer is empty. The checks run from deleted through unreadable and
// posted to held elsewhere, and the first that applies gives the message.
QString DocumentForm::changeRefusal()
{
    if (!m_hold.held())
        return QString();
    store::Row stored;
    const store::Error e = m_hold.stored(stored);
    if (e.code == store::RecordNotFound)
        return goneText();
    if (e)
        return fileErrorMessage(s("Unable to read the document."), e);
    abc::FileManager &headers = *documentRows().headers;
    if (rt::clip(store::asText(stored[std::size_t(headers.columnOf("POSTED"))])) == u"Y")
        return m_frame.lockedText;
    // The hold goes when the server restarts; another workstation may have taken it meanwhile.
    if (heldElsewhere(headers, m_hold.row()))
        return inUseText();
    return QString();
}

// Adds another document's rows to the same copy, so that leaving this form without OK puts those
// back too.
store::Error DocumentForm::writesInto(
    abc::FileManager &headers, store::RowId rowid, const char *serialField, std::vector<LineRows> parts)
{
    return m_stored.takeAlso(kmsys::records(context()), headers, rowid, serialField, std::move(parts));
}

// Gives code outside the form a way to call writesInto. Without an open form the function is
// empty, so a caller tests it before calling. It captures the form's plain pointer and must not be
// kept after the form closes.
WritesInto DocumentForm::keeperOn(ui::WindowContext &context)
{
    DocumentForm *form = openOn(context);
    if (!form)
        return {};
    return [form](abc::FileManager &headers, store::RowId rowid, const char *serialField, std::vector<LineRows> parts) {
        return form->writesInto(headers, rowid, serialField, std::move(parts));
    };
}

// An empty note lets the window close, so a form that overrides the text also decides whether
// closing is held up.
QString DocumentForm::closingNote()
{
    if (request() != ui::InsertRecord)
        return QString();
    return s("You are inserting a new record.|Use Cancel button to cancel operation.|Otherwise press OK button to "
             "save record.");
}

rt::Level DocumentForm::TakeAccepted(const QString &control)
{
    // take() stands first in the condition so that it runs for every control accepted, not just
    // for Cancel. A click on the Cancel button itself is let through; a Cancel that came from the
    // close box has to pass closingAllowed, unless the frame lets the close box cancel.
    if (m_closing.take() == ClosingWatch::CloseBox && !m_frame.closeBoxCancels && control == u"Cancel"
        && !closingAllowed())
        return rt::Level::Notify;
    return FormWindow::TakeAccepted(control);
}

bool DocumentForm::canClose()
{
    // What the watch noted is dropped here, since this path asks closingAllowed in any case.
    m_closing.take();
    return closingAllowed() && FormWindow::canClose();
}

bool DocumentForm::closingAllowed()
{
    const QString note = closingNote();
    if (note.isEmpty())
        return true;
    rt::message(note, rt::kInformationWindow, m_frame.closingIcon);
    focus("Cancel");
    return false;
}

// Builds the list that addLine, refreshLines and currentLine use without testing m_lines, so a
// form calls this before any of them runs.
QTreeWidget *DocumentForm::addLineList(QWidget *parent, const QStringList &columns)
{
    m_lines = new QTreeWidget(parent);
    m_lines->setObjectName(s("Lines"));
    m_lines->setRootIsDecorated(false);
    m_lines->setHeaderLabels(columns);
    return m_lines;
}

void DocumentForm::addLineButtons(QHBoxLayout *row, bool enabled)
{
    const std::tuple<const char *, const char *, std::int32_t> buttons[]
        = { { "LineInsert", "&Insert", ui::InsertRecord }, { "LineChange", "&Change", ui::ChangeRecord },
              { "LineDelete", "&Delete", ui::DeleteRecord } };
    for (const auto &[name, text, request] : buttons) {
        // The request is copied into the lambda, because the button is clicked long after the loop
        // variable is gone.
        QAbstractButton *b = addButton(
            s(name), s(text), [this, request = request] { editLine(request); }, row);
        b->setEnabled(enabled);
    }
}

void DocumentForm::addMoveButtons(QHBoxLayout *row, Moves moves, bool enabled)
{
    if (moves == Moves::Words) {
        addButton(
            s("Up"), s("up"), [this] { moveLine(true); }, row)
            ->setEnabled(enabled);
        addButton(
            s("Down"), s("down"), [this] { moveLine(false); }, row)
            ->setEnabled(enabled);
        return;
    }
    for (const auto &[name, tip, arrow, up] : { std::tuple { "MoveUp", "Move item up", 0x2191, true },
             std::tuple { "MoveDown", "Move item down", 0x2193, false } }) {
        QAbstractButton *b = addButton(
            s(name), QString(), [this, up = up] { moveLine(up); }, row);
        b->setEnabled(enabled);
        b->setToolTip(s(tip));
        // 0x2191 and 0x2193 are the Unicode up and down arrows. They lie outside Latin-1, which is
        // all that s() converts, so the text is set from a QChar.
        b->setText(QString(QChar(arrow)));
    }
}

// The line number travels in the item's user data, where currentLine and moveLine read it back;
// the visible columns need not show it. The line that refreshLines wants becomes current as it is
// added.
QTreeWidgetItem *DocumentForm::addLine(const QStringList &columns, std::int16_t num)
{
    auto *item = new QTreeWidgetItem(m_lines, columns);
    item->setData(0, Qt::UserRole, int(num));
    if (m_wanted && num == *m_wanted)
        m_lines->setCurrentItem(item);
    return item;
}

// Fills the list anew through fillLines, listLine and addLine. m_wanted carries the number to
// select and is set only while the list is being filled. When no line has that number the first
// one is selected, and when the lines cannot be read the totals keep their old text.
void DocumentForm::refreshLines(std::optional<std::int16_t> current)
{
    m_lines->clear();
    m_wanted = current;
    const bool filled = fillLines();
    m_wanted.reset();
    if (!filled)
        return;
    if (!m_lines->currentItem() && m_lines->topLevelItemCount() > 0)
        m_lines->setCurrentItem(m_lines->topLevelItem(0));
    showTotals();
}

std::optional<std::int16_t> DocumentForm::currentLine() const
{
    QTreeWidgetItem *item = m_lines->currentItem();
    if (!item)
        return std::nullopt;
    return std::int16_t(item->data(0, Qt::UserRole).toInt());
}

// Runs one line's form around a saved header: keepDocument, read the line, run the form,
// restoreDocument, list again. An insert needs no current line and afterwards selects the number
// the form wrote; a change or delete does nothing without a current line.
void DocumentForm::editLine(std::int32_t request)
{
    std::int16_t num = 0;
    if (request != ui::InsertRecord) {
        const auto current = currentLine();
        if (!current)
            return;
        num = *current;
    }
    keepDocument();
    if (request != ui::InsertRecord && !readLine(num)) {
        // The header is put back before the message, so that lineMissing works with the document's
        // own record.
        restoreDocument();
        lineMissing(num);
        return;
    }
    // Set right before the line form starts, since the form takes its request from this shared
    // value.
    context().GLOBALREQUEST() = request;
    const std::int16_t written = runLineForm(request);
    restoreDocument();
    refreshLines(request == ui::InsertRecord ? written : num);
}

void DocumentForm::moveLine(bool up)
{
    const auto current = currentLine();
    QTreeWidgetItem *item = m_lines->currentItem();
    if (!current || !item)
        return;
    const int at = m_lines->indexOfTopLevelItem(item);
    // Qt returns null for an index outside the list, such as -1 when the first line moves up, and
    // that marks the end of the list.
    QTreeWidgetItem *neighbour = m_lines->topLevelItem(up ? at - 1 : at + 1);
    if (!neighbour) {
        noLineBeyond(up);
        return;
    }
    const auto other = std::int16_t(neighbour->data(0, Qt::UserRole).toInt());
    if (const QString refusal = changeRefusal(); !refusal.isEmpty()) {
        inform(refusal);
        return;
    }
    keepDocument();
    const bool moved = swapLines(*current, other, up);
    restoreDocument();
    refreshLines(moved ? other : *current);
}

void DocumentForm::keepDocument()
{
    // The header as typed goes into the record before the snapshot; otherwise restoreDocument
    // would bring back the values from before the typing.
    updateBuffer();
    m_kept = file().record().snapshot();
    if (m_accountRead == AccountRead::Around)
        readCompanyAccount(kmsys::records(context()), file().record().text(s("ACC_CODE")));
}

void DocumentForm::restoreDocument()
{
    file().record().restore(m_kept);
    // Read after the record is restored, so that ACC_CODE is this document's own again. Both
    // Around and the setting that reads only afterwards come here; Never leaves the account record
    // alone.
    if (m_accountRead != AccountRead::Never)
        readCompanyAccount(kmsys::records(context()), file().record().text(s("ACC_CODE")));
}

// Registers the label only; its text comes from showTotals whenever the lines are listed.
QLabel *DocumentForm::addTotal(QWidget *parent, const char *name, Total what, const QString &picture)
{
    auto *label = new QLabel(parent);
    label->setObjectName(s(name));
    m_totals.push_back({ label, what, picture });
    return label;
}

void DocumentForm::showTotals()
{
    // Without total labels the lines are not read a second time just to add them up.
    if (m_totals.empty())
        return;
    const LineTotals totals = lineTotals();
    for (const TotalDisplay &d : m_totals) {
        if (d.what == Total::Items)
            d.label->setText(QString::number(totals.items));
        else if (d.picture.isEmpty())
            d.label->setText(totals.amount.toString(2));
        else
            d.label->setText(rt::FORMAT(totals.amount.rounded(2), d.picture).trimmed());
    }
}

// Sets the wording and the number of days of the terms together from the chosen control record. A
// cancelled lookup changes neither field.
void DocumentForm::pickTerms(const char *wordField, const char *daysField)
{
    ui::WindowContext &c = context();
    if (!c.selectWith([&] { Valid_CreditTerm(c); }))
        return;
    updateBuffer();
    const auto &ctl = kmdata::ACCTRL_RECORD(kmsys::records(c));
    abc::FileManager &headers = *documentRows().headers;
    headers.setColumn(headers.columnOf(wordField), ctl.CODESTR.str());
    headers.setColumn(headers.columnOf(daysField), std::int64_t(ctl.SYSTEM1));
    updateEntries();
}

// No value means the lookup was cancelled, which callers can tell from an empty code. The code is
// cut to five characters, so ABCDEFG would come back as ABCDE.
std::optional<QString> DocumentForm::chooseDepartment()
{
    ui::WindowContext &c = context();
    if (!c.selectWith([&] { Valid_Group(c, s("D")); }))
        return std::nullopt;
    return rt::clip(kmdata::GROUP_RECORD(kmsys::records(c)).GROUP.str()).left(5);
}

// Reads the serial from the header's record buffer, so the document's header must be in that
// buffer when lines are read or written.
store::Value DocumentForm::documentSerial()
{
    const Rows rows = documentRows();
    return rows.headers->column(rows.headers->columnOf(rows.serialField));
}

// Reads each part's rows twice over into memory: `stored` stays as read, for writeDraft to compare
// with, while `rows` takes the edits. The parts keep the order of documentRows, so one index
// serves both. m_drafting is set last, after every part was read.
bool DocumentForm::loadDraft()
{
    const Rows kind = documentRows();
    const store::Value serial = documentSerial();
    m_draft.clear();
    for (const LineRows &part : kind.parts) {
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*part.file)) {
            inform(fileErrorMessage(s("Unable to open the document."), e));
            return false;
        }
        std::vector<std::pair<store::RowId, store::Row>> stored;
        if (const store::Error e = storedPartRows(part, serial, stored)) {
            inform(fileErrorMessage(s("Unable to open the document."), e));
            return false;
        }
        DraftPart &draft = m_draft.emplace_back();
        for (auto &[id, row] : stored)
            draft.stored.push_back(std::move(row));
        draft.rows = draft.stored;
    }
    m_drafting = true;
    return true;
}

// Component 0 of a part's key holds the document's serial and component 1 the line number; the
// latter's column is returned.
int DocumentForm::draftNumberColumn(std::size_t part)
{
    const Rows kind = documentRows();
    const LineRows &rows = kind.parts.at(part);
    return keyColumn(*rows.file, rows.file->info().keyIndex(rows.key), 1);
}

// Replaces the row with the same line number or adds a new one at the end. The rows are therefore
// in no set order, and documentLineRows sorts them when they are listed.
void DocumentForm::putDraftRow(std::size_t part, const store::Row &row)
{
    const auto column = std::size_t(draftNumberColumn(part));
    std::vector<store::Row> &rows = m_draft.at(part).rows;
    const auto same = std::find_if(rows.begin(), rows.end(),
        [&](const store::Row &r) { return store::asInt(r[column]) == store::asInt(row[column]); });
    if (same != rows.end())
        *same = row;
    else
        rows.push_back(row);
}

// Copies the drafted row into the file's buffer, where a line form finds it as if it had been
// fetched. When the number is missing the buffer stays as it was.
bool DocumentForm::readDraftRow(std::size_t part, std::int16_t num)
{
    const auto column = std::size_t(draftNumberColumn(part));
    for (const store::Row &row : m_draft.at(part).rows)
        if (store::asInt(row[column]) == num) {
            abc::FileManager &file = *documentRows().parts.at(part).file;
            file.info().fromRow(row, file.buffer());
            return true;
        }
    return false;
}

// Goes through all parts, so that rows kept alongside a line under the same number leave with it.
void DocumentForm::dropDraftLine(std::int16_t num)
{
    for (std::size_t part = 0; part < m_draft.size(); ++part) {
        const auto column = std::size_t(draftNumberColumn(part));
        std::erase_if(m_draft[part].rows, [&](const store::Row &r) { return store::asInt(r[column]) == num; });
    }
}

// The first part holds the lines themselves, so it alone decides whether a number is in use.
bool DocumentForm::hasDraftLine(std::int16_t num)
{
    const auto column = std::size_t(draftNumberColumn(0));
    return std::any_of(m_draft.front().rows.begin(), m_draft.front().rows.end(),
        [&](const store::Row &r) { return store::asInt(r[column]) == num; });
}

// Rows already numbered `to` are not looked for, so the caller has to pass a number that is free.
void DocumentForm::renumberDraftLine(std::int16_t from, std::int16_t to)
{
    for (std::size_t part = 0; part < m_draft.size(); ++part) {
        const auto column = std::size_t(draftNumberColumn(part));
        for (store::Row &row : m_draft[part].rows)
            if (store::asInt(row[column]) == from)
                row[column] = std::int64_t(to);
    }
}

namespace
{

// The rows as a sorted list, to compare two reads of a document's rows whatever their order.
std::vector<store::Row> sortedRows(std::vector<store::Row> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

// Writes the draft and answers in two ways: an error when the store failed, or a text in `refusal`
// with no error when the document must not be written. A caller checks both. The checks come
// before the first write, and a form without a draft returns at once.
store::Error DocumentForm::writeDraft(QString &refusal)
{
    if (!m_drafting)
        return store::Error();
    const Rows kind = documentRows();
    const store::Value serial = documentSerial();
    std::vector<std::vector<std::pair<store::RowId, store::Row>>> now(kind.parts.size());
    // A header deleted meanwhile took its lines with it: say that rather than that they changed.
    {
        // The header by its unique key, which need not lead with the serial its lines carry.
        abc::FileManager &headers = *kind.headers;
        const store::Value key = headers.column(keyColumn(headers, headers.info().keyIndex(kind.serialKey), 0));
        std::vector<std::pair<store::RowId, store::Row>> header;
        if (store::Error e = storedPartRows({ kind.headers, kind.serialKey, {} }, key, header))
            return e;
        if (header.empty()) {
            refusal = draftRefusal(true);
            return store::Error();
        }
    }
    // A hold lost while the server was away and taken by another workstation: its form may be
    // writing the document now.
    if (m_hold.held() && heldElsewhere(*kind.headers, m_hold.row())) {
        refusal = inUseText();
        return store::Error();
    }
    // Read again inside the unit: rows another workstation changed since the form read them stay
    // its own, and nothing of the draft is written.
    for (std::size_t part = 0; part < kind.parts.size(); ++part) {
        if (store::Error e = storedPartRows(kind.parts[part], serial, now[part]))
            return e;
        std::vector<store::Row> rows;
        for (const auto &[id, row] : now[part])
            rows.push_back(row);
        // Whole rows are compared, so a change to any column counts, as does a row added or
        // removed. Both sides are sorted because the order of reading is no change.
        if (sortedRows(std::move(rows)) != sortedRows(m_draft[part].stored)) {
            refusal = draftRefusal(false);
            return store::Error();
        }
    }
    // Any failed row fails the whole OK, which rolls back its unit: the rows' own inner units need
    // no savepoints of their own (three round trips a line on the server).
    store::FlatUnits flat(kmsys::records(context()).session());
    for (std::size_t part = 0; part < kind.parts.size(); ++part) {
        abc::FileManager &file = *kind.parts[part].file;
        store::Row kept;
        file.rowOfBuffer(kept);
        std::vector<store::Row> unwritten = m_draft[part].rows;
        const auto number = std::size_t(draftNumberColumn(part));
        // The changed lines are written together, before the added ones: the lines' write steps
        // only gather what they move on to other tables.
        abc::FileManager::LaterRows later;
        // What changed goes first: a line moved to another number does not meet the one that had
        // it under a unique key. A changed line that keeps its number is written over its record.
        for (const auto &[id, row] : now[part]) {
            // A row equal in every column needs no write, so an untouched line costs nothing.
            const auto same = std::find(unwritten.begin(), unwritten.end(), row);
            if (same != unwritten.end()) {
                unwritten.erase(same);
                continue;
            }
            // Makes the stored row the file's current record under its row id, which the removal
            // or update below acts on.
            if (store::Error e = file.takeRead(row, id))
                return e;
            const auto changed = std::find_if(unwritten.begin(), unwritten.end(),
                [&](const store::Row &r) { return store::asInt(r[number]) == store::asInt(row[number]); });
            if (changed == unwritten.end()) {
                if (store::Error e = file.remove()) {
                    rowFailed(kind, part, row, e);
                    return e;
                }
                continue;
            }
            file.info().fromRow(*changed, file.buffer());
            // Copied before the erase, which invalidates `changed`; rowFailed still needs the row
            // if the update fails.
            const store::Row written = *changed;
            unwritten.erase(changed);
            if (store::Error e = file.updateLater(later)) {
                rowFailed(kind, part, written, e);
                return e;
            }
        }
        // On failure this is the position in `later` of the row that could not be written, so the
        // message can name it.
        std::size_t failedAt = 0;
        if (store::Error e = file.table()->updateRows(later, &failedAt)) {
            rowFailed(kind, part, later.at(failedAt).second, e);
            return e;
        }
        for (const store::Row &row : unwritten) {
            file.info().fromRow(row, file.buffer());
            if (store::Error e = file.insert()) {
                rowFailed(kind, part, row, e);
                return e;
            }
        }
        // Puts back the record that was in the buffer before this part was written.
        file.info().fromRow(kept, file.buffer());
    }
    flat.end();
    // These run after the rows are written and may refuse as well; the first refusal or error
    // stops the rest.
    for (const PendingWrite &pending : m_pendingWrites) {
        if (store::Error e = pending.write(refusal))
            return e;
        if (!refusal.isEmpty())
            return store::Error();
    }
    return store::Error();
}

// Keeps the document kind's own wording for a failed row. Without such wording the text is empty,
// and draftWritten falls back to the general result of the error.
void DocumentForm::rowFailed(const Rows &kind, std::size_t part, const store::Row &row, const store::Error &e)
{
    m_rowFailure = kind.rowFailed ? kind.rowFailed(part, row, e) : QString();
}

// Turns both answers of writeDraft into a file result. Texts shown here with inform go back with
// the last flag set. The row message is cleared first, so that one from an earlier OK is not shown
// again.
ui::FileResult DocumentForm::draftWritten()
{
    QString refusal;
    m_rowFailure.clear();
    if (store::Error e = writeDraft(refusal)) {
        if (!m_rowFailure.isEmpty()) {
            inform(m_rowFailure);
            return ui::FileResult { e.code, m_rowFailure, {}, true };
        }
        return ui::fileResult(e);
    }
    if (!refusal.isEmpty()) {
        inform(refusal);
        return ui::FileResult { 1, refusal, {}, true };
    }
    return {};
}

// A kind named invoice with number 123 gives "The invoice 123 was deleted by another user since it
// was opened." Without a kind name the text starts with "This document", and a blank number is
// left out.
QString DocumentForm::draftRefusal(bool deleted)
{
    QString what = s("This document");
    if (!m_frame.kindName.isEmpty()) {
        what = s("The ") + m_frame.kindName;
        if (m_frame.kindNumberField) {
            abc::FileManager &headers = *documentRows().headers;
            const QString number
                = rt::clip(store::asText(headers.column(headers.columnOf(m_frame.kindNumberField))));
            if (!number.isEmpty())
                what += u' ' + number;
        }
    }
    return what + (deleted ? s(" was deleted") : s(" was changed"))
        + s(" by another user since it was opened.|Your changes were not saved.");
}

// Answers for a deletion only: a header that is there, or one that fails to read for another
// reason, gives an empty text.
QString DocumentForm::draftGoneRefusal()
{
    if (!m_drafting || request() != ui::ChangeRecord || !m_hold.held())
        return QString();
    store::Row stored;
    return m_hold.stored(stored).code == store::RecordNotFound ? draftRefusal(true) : QString();
}

// Adds the document's lines in number order to `rows`, from the draft when there is one and
// otherwise from the store. It does not empty `rows` first. Lines numbered below firstLine are
// left out on both paths. The false result means the line file could not be opened.
bool DocumentForm::documentLineRows(std::vector<store::Row> &rows)
{
    const Rows kind = documentRows();
    if (m_drafting) {
        const auto column = std::size_t(draftNumberColumn(0));
        for (const store::Row &row : m_draft.front().rows)
            if (store::asInt(row[column]) >= kind.firstLine)
                rows.push_back(row);
        std::stable_sort(rows.begin(), rows.end(), [&](const store::Row &a, const store::Row &b) {
            return store::asInt(a[column]) < store::asInt(b[column]);
        });
        return true;
    }
    const LineRows &part = kind.parts.front();
    abc::FileManager &lines = *part.file;
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return false;
    const int key = lines.info().keyIndex(part.key);
    const int serialColumn = keyColumn(lines, key, 0);
    const int numberColumn = keyColumn(lines, key, 1);
    const store::Value serial = documentSerial();
    store::Row kept;
    lines.rowOfBuffer(kept);
    lines.clearBuffer();
    lines.setColumn(serialColumn, serial);
    lines.setColumn(numberColumn, store::Value(std::int64_t(kind.firstLine)));
    // Starts at the serial and firstLine, using both key components. With firstLine 1, a row
    // numbered 0 is passed over.
    lines.setFrom(key, 2);
    // The key keeps a document's rows together, so the first row with another serial ends the
    // reading.
    while (lines.next().ok() && sameDocumentSerial(lines.column(serialColumn), serial)) {
        if (part.only && !part.only(lines))
            continue;
        rows.emplace_back();
        lines.rowOfBuffer(rows.back());
    }
    // Reading moved the buffer along the lines; the caller's record is put back.
    lines.info().fromRow(kept, lines.buffer());
    return true;
}

std::int16_t DocumentForm::nextLineNumber()
{
    const Rows kind = documentRows();
    const LineRows &part = kind.parts.front();
    std::vector<store::Row> rows;
    documentLineRows(rows);
    const int column = keyColumn(*part.file, part.file->info().keyIndex(part.key), 1);
    std::int64_t highest = kind.firstLine - 1;
    for (const store::Row &row : rows)
        highest = std::max(highest, store::asInt(row[std::size_t(column)]));
    return std::int16_t(highest + 1);
}

bool DocumentForm::fillLines()
{
    std::vector<store::Row> rows;
    if (!documentLineRows(rows))
        return false;
    abc::FileManager &lines = *documentRows().parts.front().file;
    store::Row kept;
    lines.rowOfBuffer(kept);
    for (const store::Row &row : rows) {
        // listLine takes its values from the file's buffer, so each row is placed there before the
        // call.
        lines.info().fromRow(row, lines.buffer());
        listLine();
    }
    lines.info().fromRow(kept, lines.buffer());
    return true;
}

// Leaves the line in the first part's buffer, from the draft or by a fetch on serial and number,
// ready for the line form.
bool DocumentForm::readLine(std::int16_t num)
{
    if (m_drafting)
        return readDraftRow(0, num);
    const Rows kind = documentRows();
    const LineRows &part = kind.parts.front();
    abc::FileManager &lines = *part.file;
    const int key = lines.info().keyIndex(part.key);
    const store::Value serial = documentSerial();
    return readLineBy(lines, part.key, [&] {
        lines.setColumn(keyColumn(lines, key, 0), serial);
        lines.setColumn(keyColumn(lines, key, 1), store::Value(std::int64_t(num)));
    });
}

DocumentForm::LineTotals DocumentForm::lineTotals()
{
    const Rows kind = documentRows();
    LineTotals totals;
    std::vector<store::Row> rows;
    // A kind without an amount field is not counted either: the totals go back as they were
    // created.
    if (!kind.amountField || !documentLineRows(rows))
        return totals;
    const abc::TableInfo &info = kind.parts.front().file->info();
    const abc::FieldDef &field = info.fields[info.fieldIndex(kind.amountField)];
    for (const store::Row &row : rows) {
        // The column holds a whole number scaled by the field's places, so 1250 with two places
        // counts as 12.50.
        totals.amount += rt::Decimal::fromScaled(store::asInt(row[std::size_t(field.firstColumn)]), field.places);
        // Rounds the sum after each line when runningPlaces is not negative. At two places, 0.004
        // and 0.004 add up to 0.00 this way, where rounding once at the end gives 0.01.
        if (kind.runningPlaces >= 0)
            totals.amount = totals.amount.rounded(kind.runningPlaces);
        ++totals.items;
    }
    return totals;
}

// The request is not needed here because editLine has already put it in GLOBALREQUEST. The form
// leaves its line in the first part's buffer, and the number is read from there.
std::int16_t DocumentForm::runLineForm(std::int32_t)
{
    const Rows kind = documentRows();
    const LineRows &part = kind.parts.front();
    kind.lineForm(context());
    abc::FileManager &lines = *part.file;
    return std::int16_t(store::asInt(lines.column(keyColumn(lines, lines.info().keyIndex(part.key), 1))));
}

// A draft is changed in memory; otherwise swapDocumentLines exchanges the stored rows, with the
// parts after the first moved along.
bool DocumentForm::swapLines(std::int16_t current, std::int16_t other, bool up)
{
    const Rows kind = documentRows();
    if (m_drafting) {
        for (std::size_t part = 0; part < m_draft.size(); ++part) {
            const auto column = std::size_t(draftNumberColumn(part));
            for (store::Row &row : m_draft[part].rows) {
                const std::int64_t num = store::asInt(row[column]);
                // Both numbers are handled in one pass, so a row is renumbered once. Two passes, 2
                // to 3 and then 3 to 2, would leave both rows at 2.
                if (num == current || num == other)
                    row[column] = std::int64_t(num == current ? other : current);
            }
        }
        // The field that belongs to the position goes back to it.
        if (kind.positionField) {
            const auto at = std::size_t(kind.parts.front().file->columnOf(kind.positionField));
            const auto column = std::size_t(draftNumberColumn(0));
            store::Row *a = nullptr, *b = nullptr;
            for (store::Row &row : m_draft.front().rows) {
                if (store::asInt(row[column]) == current)
                    a = &row;
                else if (store::asInt(row[column]) == other)
                    b = &row;
            }
            // The rows already carry their new numbers; exchanging this one column again leaves
            // its values where they stood. It needs both lines to be present.
            if (a && b)
                std::swap((*a)[at], (*b)[at]);
        }
        return true;
    }
    const std::vector<LineRows> along(kind.parts.begin() + 1, kind.parts.end());
    const LedgerResult r
        = swapDocumentLines(kmsys::records(context()), kind.parts.front(), along, documentSerial(), current, other, up);
    if (!r.ok())
        moveFailed(r.message);
    return r.ok();
}

void DocumentForm::moveFailed(const QString &message)
{
    inform(message);
}

// Clears the buffer before the key is set, so that nothing of the previous record stays beside the
// new key values.
bool DocumentForm::readLineBy(abc::FileManager &lines, const char *key, const std::function<void()> &setKey)
{
    lines.clearBuffer();
    setKey();
    return lines.fetch(key).ok();
}

// Begins at the first key component alone, which `start` puts into the cleared buffer. The caller
// then reads with nextLine.
bool DocumentForm::startLines(abc::FileManager &lines, const char *key, const std::function<void()> &start)
{
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return false;
    lines.clearBuffer();
    start();
    lines.setFrom(lines.info().keyIndex(key), 1);
    return true;
}

// Tells only whether another record was read. It does not compare serials, so the caller's loop
// has to stop when the next document begins.
bool DocumentForm::nextLine(abc::FileManager &lines)
{
    return lines.next().ok();
}

void DocumentForm::focus(const char *control)
{
    if (QWidget *w = this->control(s(control)))
        w->setFocus();
}

} // namespace kmtrade
