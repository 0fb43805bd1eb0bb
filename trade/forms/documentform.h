#pragma once

#include "platform/rt/decimal.h"
#include "platform/rt/messages.h"
#include "platform/ui/form.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"
#include "trade/setup/closingwatch.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QHBoxLayout;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace abc
{
class FileManager;
} // namespace abc

namespace ui
{
class RecordFile;
class WindowContext;
} // namespace ui

namespace kmtrade
{

// A posted document ("Y") opens for no delete, change or view: true when the request is refused,
// with the box that says so.
bool refusedAsPosted(const ui::WindowManager &form, const QString &posted);

// The frame of the document forms (quotation, sales order, invoice, purchase order, stock document,
// receipt, bank entry): the header's fields, the lines in a list "Lines" with Insert, Change, Delete
// and the moves, the totals, the refusal of a locked document, the number a new document reserves at
// insert and lets go of when it is not saved, and the note that keeps a closed window open while it
// inserts. Each form fills in its own fields, lines and rules through the hooks; their order is
// Init's: openFiles, mayOpen, preparing, buildFields (not for a delete), then the record is opened
// (an insert primes it and reserves), the number entry blanked for a number typed by hand,
// showDocument, and the lines with their totals.
// A document open for change (or to be deleted) is in use from the opening on: the frame holds its
// header, so that another window or workstation can neither open it for change nor lock it, and
// reads its lock again once it holds it. A new document is held from its reserve. The lines are
// written as they are entered, so the frame keeps the document's rows as they were stored when the
// form opened it and puts them back when the form is left without OK.
class DocumentForm : public ui::FormWindow
{
public:
    // What a form tells the frame about itself.
    struct Frame {
        QString adding; // the titles
        QString changing;
        QString helpTopic;
        // The entry of a number typed by hand, blanked when the form opens; empty for none.
        QString numberField;
        // The icon of the note that keeps a closed window open.
        rt::Icon closingIcon = rt::Icon::Information;
        // What Esc says: it never cancels a document. Empty: Esc presses Cancel, as the platform does.
        QString escapeNote = QStringLiteral("Use Cancel button to cancel operation.");
        // The close box presses Cancel as the platform does, whatever the closing note.
        bool closeBoxCancels = false;
        // What a change of the document is told once another workstation has locked it.
        QString lockedText = postedNoChangeText();
        // How a draft's refusal names the document: its kind in words ("sales order") and the
        // header field of its number. Empty: "This document".
        QString kindName {};
        const char *kindNumberField = nullptr;
    };

    // The document's kind: its header table, its unique key on the serial, and the tables whose
    // rows belong to the document (each read by a key that leads with the header's `serialField`
    // and then the line's number): the first holds the lines, the others move with their line.
    // The lines from `firstLine` on are the user's (those below it the document's own, derived
    // ones), each entered in `lineForm` on the lines' buffer. The list's amount adds up
    // `amountField` of those lines, rounded to `runningPlaces` at each line where that is not -1.
    struct Rows {
        abc::FileManager *headers = nullptr;
        const char *serialKey = "TRAN_NO_KEY";
        const char *serialField = "TRAN_NO";
        std::vector<LineRows> parts;
        std::int16_t firstLine = 1;
        std::function<void(ui::WindowContext &)> lineForm;
        const char *amountField = nullptr;
        int runningPlaces = -1;
        // The lines and their rows stay in the form (a draft) until OK writes them with the header.
        bool draft = false;
        // A field of the lines that stays with the position when a draft's lines move (the printed
        // or item number); none when every field moves with its line.
        const char *positionField = nullptr;
        // What OK says when the write of a draft's row fails (the row of part `part` as the form has
        // it, or as stored for one that goes): empty for the file error as it is.
        std::function<QString(std::size_t part, const store::Row &row, const store::Error &e)> rowFailed {};
    };

    // The document form open on `context` (its line forms run there), if any.
    static DocumentForm *openOn(ui::WindowContext &context);
    // The one open on `context` when it keeps its lines as a draft, else none.
    static DocumentForm *draftOn(ui::WindowContext &context);

    DocumentForm(ui::WindowContext &context, const QString &procedure, ui::RecordFile &file, Frame frame);
    ~DocumentForm() override;

    rt::Level Init() override;
    // An insert reserves the new document's number.
    void PrimeFields() override;
    // OK on an insert or a change checks the header first.
    rt::Level TakeCompleted() override;
    // A form left without OK lets go of what it started.
    void Kill() override;
    // The Cancel that the close box presses is refused while the form has a closing note.
    rt::Level TakeAccepted(const QString &control) override;

    // "" while the form may still write the document's lines; else what the user is told: another
    // workstation locked or deleted it, or holds it, meanwhile (a hold lost while the server was
    // away).
    QString changeRefusal();
    // Before a button of the form first writes into another document (the sales order whose lines
    // a delivery order takes): that document is held until the form ends and kept as it is stored
    // now, to be put back with the form's own when it is left without OK. 43 when it is in use
    // elsewhere.
    store::Error writesInto(
        abc::FileManager &headers, store::RowId rowid, const char *serialField, std::vector<LineRows> parts);
    // writesInto of the document form open on `context` for a step it runs; empty when none is.
    static WritesInto keeperOn(ui::WindowContext &context);
    // The number the next line of the document takes: the one after its highest line from the
    // first number on, else the first number.
    std::int16_t nextLineNumber();

    // --- The draft: a kind whose rows stay in the form until OK. Its line forms put their rows
    // here instead of writing them; the list, totals, next number and moves see the draft.
    bool drafting() const { return m_drafting; }
    // The row of part `part` (in the kind's order) for its line, replacing the one the draft has.
    void putDraftRow(std::size_t part, const store::Row &row);
    // The row of part `part` for line `num` into the part's buffer; false when the draft has none.
    bool readDraftRow(std::size_t part, std::int16_t num);
    // Line `num` leaves the draft with every row of it.
    void dropDraftLine(std::int16_t num);
    // Whether the draft has a line `num`.
    bool hasDraftLine(std::int16_t num);
    // Line `from` takes the number `to`, with every row of it.
    void renumberDraftLine(std::int16_t from, std::int16_t to);
    // The draft's rows of part `part`: as the form has them, or as they were stored when it read them.
    std::vector<store::Row> &draftRows(std::size_t part) { return m_draft.at(part).rows; }
    const std::vector<store::Row> &draftRows(std::size_t part) const { return m_draft.at(part).rows; }
    const std::vector<store::Row> &draftStoredRows(std::size_t part) const { return m_draft.at(part).stored; }
    // A write into another document that a step of the form leaves for the OK (the sales-order
    // lines that "Get SO Item" marks delivered): run in the OK's unit after the draft's rows, it
    // reads again what it depends on and sets `refusal` where another workstation changed that
    // meanwhile. `key` and `amount` tell the form's steps what it will write (the quantity a
    // sales-order line is delivered by); a form left without OK drops it.
    struct PendingWrite {
        QString key;
        rt::Decimal amount;
        std::function<store::Error(QString &refusal)> write;
    };
    void addPendingWrite(PendingWrite write) { m_pendingWrites.push_back(std::move(write)); }
    const std::vector<PendingWrite> &pendingWrites() const { return m_pendingWrites; }

protected:
    // Closing the window when the form has a note for it shows the note, puts the focus on Cancel
    // and keeps the form open.
    bool canClose() override;
    // The kind in words for a form that serves several (a stock document's code), known once it opens.
    void nameKind(const QString &name) { m_frame.kindName = name; }

    // --- What each form fills in.
    virtual void openFiles() { }
    virtual Rows documentRows() = 0;
    // False refuses the request for this document; the form has said why.
    virtual bool mayOpen() { return true; }
    virtual void preparing() { }
    virtual void buildFields() = 0;
    // False when no number could be reserved; the form has said why and does not open.
    virtual bool reserve() = 0;
    // The form's own values once the record shows; false refuses the form.
    virtual bool showDocument() { return true; }
    // OK's checks of the header, taking the form's own values into it; false keeps the form open
    // with the focus where the check put it.
    virtual bool headerAccepted() { return true; }
    // Left without OK: a new document goes, a change is put back.
    virtual void leftUnsaved() { }
    // The note for closing the window, empty to let it close: by default while inserting, the
    // one that says to use Cancel or OK.
    virtual QString closingNote();

    // The lines into the list through addLine; false when they could not be read (the totals
    // stay as they are). By default each line of the document from its first number on, in the
    // key's order, goes to listLine in the lines' buffer.
    virtual bool fillLines();
    // One line into the list through addLine, from the lines' buffer.
    virtual void listLine() { }
    // By default the displays of addTotal show what lineTotals gives.
    virtual void showTotals();
    // What the document's lines add up to, for the displays of addTotal: by default the kind's
    // amount field over its lines, and how many there are.
    struct LineTotals {
        rt::Decimal amount;
        int items = 0;
    };
    virtual LineTotals lineTotals();
    // The document's buffers, kept before a line's window or a move and put back after: the
    // header, the form's record with what its entries hold, and the document's account as
    // readAccountAround says. A document that keeps more adds to them.
    virtual void keepDocument();
    virtual void restoreDocument();
    // Line `num` into the line buffer; false when it is not there.
    virtual bool readLine(std::int16_t num);
    // The line form for `request`; returns the number of the line in the line buffer after it.
    virtual std::int16_t runLineForm(std::int32_t request);
    // The line to open was not there.
    virtual void lineMissing(std::int16_t num) { Q_UNUSED(num); }
    // Swaps two neighbouring lines with the rows that move along; false when it failed (the form
    // has said why through moveFailed).
    virtual bool swapLines(std::int16_t current, std::int16_t other, bool up);
    virtual void moveFailed(const QString &message);
    // A move up from the first line or down from the last.
    virtual void noLineBeyond(bool up) { Q_UNUSED(up); }

    // --- What the frame gives.
    // The document's account ("ACC_CODE") read again into the account buffer around a line's
    // window or a move: after it (the line's lookups may have moved the buffer), or before it too
    // (the line's window works with the account).
    enum class AccountRead { Never, After, Around };
    void readAccountAround(AccountRead when) { m_accountRead = when; }
    // The list "Lines" with `columns`, or one made elsewhere.
    QTreeWidget *addLineList(QWidget *parent, const QStringList &columns);
    void setLineList(QTreeWidget *list) { m_lines = list; }
    QTreeWidget *lineList() const { return m_lines; }
    // "LineInsert", "LineChange" and "LineDelete" into `row`.
    void addLineButtons(QHBoxLayout *row, bool enabled = true);
    // The moves: "Up" and "Down" reading "up" and "down", or "MoveUp" and "MoveDown" showing arrows.
    enum class Moves { Words, Arrows };
    void addMoveButtons(QHBoxLayout *row, Moves moves, bool enabled = true);
    // A display of the totals named `name`: the lines' amount, rounded to cents and shown with
    // `picture` (two decimals when empty), or how many lines there are.
    enum class Total { Amount, Items };
    QLabel *addTotal(QWidget *parent, const char *name, Total what, const QString &picture = QString());
    // The credit-terms lookup: a choice puts its word and its days into the header's `wordField`
    // and `daysField`.
    void pickTerms(const char *wordField, const char *daysField);
    // The department lookup: the code chosen, at most five characters; none when cancelled.
    std::optional<QString> chooseDepartment();
    // The document's serial as its header's buffer holds it.
    store::Value documentSerial();
    // At OK, inside the unit that writes the header: the draft's rows written where they differ
    // from those stored. Another workstation's change of them since the form opened refuses with
    // `refusal` set, writing nothing.
    store::Error writeDraft(QString &refusal);
    // writeDraft as the OK's result: a refusal is told and keeps the form open; ok once written.
    // A row that could not be written is named as the kind's rowFailed says.
    ui::FileResult draftWritten();
    // What OK of a draft says when another workstation changed or deleted the document.
    QString draftRefusal(bool deleted);
    // A draft's stored document deleted elsewhere since the form opened it: OK's refusal in the
    // draft's words (for a header without a number of its own to name it by), else "".
    QString draftGoneRefusal();
    // The rows of the document's lines from the first number on, in the key's order; false when
    // the table could not be opened. The lines' buffer is left as it was.
    bool documentLineRows(std::vector<store::Row> &rows);
    // Line `num`'s record of `lines` read by `key`, once `setKey` has put the document's and the
    // line's numbers in the cleared buffer; false when it is not there.
    static bool readLineBy(abc::FileManager &lines, const char *key, const std::function<void()> &setKey);
    // Each line of the document in turn in `line`, the buffer of `lines`: read in `key`'s order from
    // the document's number, which `start` puts in the cleared buffer as the key's first component,
    // while `ofDocument` says the line read is the document's. The buffer is put back after; false
    // when the table could not be opened.
    template <class Line, class Start, class Of, class Each>
    static bool readLines(abc::FileManager &lines, Line &line, const char *key, Start start, Of ofDocument, Each each)
    {
        const Line kept = line;
        if (!startLines(lines, key, [&] { start(line); }))
            return false;
        while (nextLine(lines) && ofDocument(line))
            each(line);
        line = kept;
        return true;
    }
    // A row of the list known by its line number; current when refreshLines asked for that line.
    QTreeWidgetItem *addLine(const QStringList &columns, std::int16_t num);
    // While the lines fill: the line refreshLines asked for, for a list filled another way.
    std::optional<std::int16_t> wantedLine() const { return m_wanted; }
    // The list read again with `current` (else the first line) current, and the totals.
    virtual void refreshLines(std::optional<std::int16_t> current = std::nullopt);
    std::optional<std::int16_t> currentLine() const;
    void editLine(std::int32_t request);
    void moveLine(bool up);
    void focus(const char *control);

    // The hold a reserve takes of the new header.
    DocumentHold *documentHold() { return &m_hold; }

    // Set by a reservation whose number the user types.
    bool m_manual = false;

private:
    // The document held and its lock read as stored; false (the box shown) when it is in use
    // elsewhere, gone, or cannot be read.
    bool holdDocument();
    // The stored rows kept for a Cancel; false (the box shown) when they cannot be read.
    bool keepStored();
    // False (the note shown, the focus on Cancel) when the form has a closing note.
    bool closingAllowed();
    static bool startLines(abc::FileManager &lines, const char *key, const std::function<void()> &start);
    static bool nextLine(abc::FileManager &lines);

    struct TotalDisplay {
        QLabel *label = nullptr;
        Total what = Total::Amount;
        QString picture;
    };

    // The draft's rows of one part: as stored when the form opened (or last adopted) and as the
    // form has them now.
    struct DraftPart {
        std::vector<store::Row> stored;
        std::vector<store::Row> rows;
    };
    bool loadDraft();
    int draftNumberColumn(std::size_t part);
    // The message of the row whose write failed at OK, as the kind says it.
    void rowFailed(const Rows &kind, std::size_t part, const store::Row &row, const store::Error &e);
    QString m_rowFailure;

    Frame m_frame;
    ClosingWatch m_closing;
    std::vector<DraftPart> m_draft;
    std::vector<PendingWrite> m_pendingWrites;
    bool m_drafting = false;
    bool m_reserveFailed = false;
    std::optional<std::int16_t> m_wanted;
    QTreeWidget *m_lines = nullptr;
    QStringList m_kept;
    AccountRead m_accountRead = AccountRead::Never;
    std::vector<TotalDisplay> m_totals;
    DocumentHold m_hold;
    StoredDocument m_stored;
};

} // namespace kmtrade
