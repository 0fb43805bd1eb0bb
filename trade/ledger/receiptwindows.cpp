#include "trade/ledger/receiptwindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "objects/documents/ardockinds.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/checkaccess.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/ledger.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/bank/bankaccounts.h"
#include "trade/forms/documentform.h"
#include "trade/forms/formparts.h"
#include "trade/forms/lineform.h"
#include "trade/forms/onleave.h"
#include "trade/forms/runform.h"
#include "trade/ledger/invoicewindows.h"
#include "trade/ledger/ledgerlists.h"
#include "trade/ledger/postingwindows.h"
#include "trade/ledger/receiptallocation.h"
#include "trade/ledger/receipts.h"
#include "trade/objects/codes.h"
#include "util/datepicker.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

namespace kmtrade
{

namespace
{

// Takes Latin-1 bytes, so a literal with a character beyond that set would show wrongly.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kHelpTopic = s("kestrova.chm::Main_Menu/Bank/CustomerReceipt.htm");

// Zero stands for no date and shows as blank, not as a formatted day zero.
QString shownDate(std::int32_t date)
{
    return date ? rt::FORMAT(date, ledgerDatePicture()) : QString();
}

// Reads the account into the COMPANY buffer; false when it is not on file.
bool ledgerAccountKnown(abc::Context &db, const QString &code)
{
    // The lookup runs on the GLEDGER file and leaves no record behind for the caller, who learns
    // only whether the code exists.
    abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
    // A ledger that cannot be opened gives the same answer as a code that is not on file.
    if (!GV_CHKOPEN.OPENFILE(ledger).ok())
        return false;
    auto &led = kmdata::GLEDGER_RECORD(db);
    // The fetch overwrites the buffer, so without this copy the caller would lose the ledger row
    // it was working with.
    const kmdata::GLEDGER_Record kept = led;
    ledger.clearBuffer();
    led.GLED_CODE = rt::clip(code);
    const bool known = ledger.fetch("GLED_CODE_KEY").ok();
    led = kept;
    return known;
}

// The bank accounts (ledger rows marked 'Y') in file order: (code, short description).
std::vector<std::pair<QString, QString>> bankAccounts(abc::Context &db)
{
    std::vector<std::pair<QString, QString>> out;
    abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
    // When the ledger cannot be opened the result is an empty list, which callers cannot tell from
    // a ledger without bank accounts.
    if (!GV_CHKOPEN.OPENFILE(ledger).ok())
        return out;
    auto &led = kmdata::GLEDGER_RECORD(db);
    const kmdata::GLEDGER_Record kept = led;
    // Set on the key alone, with no starting value, so the loop walks the whole ledger and the
    // marking test picks the rows. A small 'y' counts as a mark too.
    ledger.set(ledger.info().keyIndex("GLED_CODE_KEY"));
    while (ledger.next().ok())
        if (rt::clip(led.MARKING.str()).toUpper() == u"Y")
            out.emplace_back(rt::clip(led.GLED_CODE.str()), rt::clip(led.DESC1.str()));
    // The loop leaves the last row read in the buffer, so the caller's row goes back before
    // returning.
    led = kept;
    return out;
}

// The column count is how other code learns which kind of list this is: five columns without the
// foreign amount, six with it. fillAllocations and the receipt form's listLine both test for more
// than five, so another column here would mislead them.
QTreeWidget *allocationList(QWidget *parent, bool withForeign)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(s("Lines"));
    list->setRootIsDecorated(false);
    QStringList headers = { s("Document No"), s("Amount"), s("Dr/Cr"), s("Category"), s("Department") };
    if (withForeign)
        headers << s("Foreign amount");
    list->setHeaderLabels(headers);
    list->setMinimumHeight(140);
    return list;
}

// An allocation line's columns, its foreign amount last where the list shows it.
QStringList allocationColumns(const kmdata::LETXSUB_Record &les, bool withForeign)
{
    // Only D shows as Dr; any other value, a blank one included, shows as Cr.
    const QString side = rt::clip(les.DRCR.str()).toUpper() == u"D" ? s("Dr") : s("Cr");
    QStringList row = { rt::clip(les.PROD_CODE.str()), money(signedAllocation(les.DRCR.str(), les.AMOUNT.value())),
        side, rt::clip(les.GLED_CODE.str()), rt::clip(les.DEPT.str()) };
    // A line without a foreign amount repeats its own amount here, so one of 250.00 shows the same
    // signed figure in both columns, not a zero.
    if (withForeign)
        row << money(signedAllocation(
            les.DRCR.str(), les.FOREIGNAMOUNT.value().isZero() ? les.AMOUNT.value() : les.FOREIGNAMOUNT.value()));
    return row;
}

// The allocation lines (above 10) of a receipt into a list, the first current; returns their
// signed total.
rt::Decimal fillAllocations(abc::Context &db, QTreeWidget *list, std::int64_t tranNo)
{
    list->clear();
    const bool withForeign = list->columnCount() > 5;
    abc::FileManager &lines = kmdata::Access_A_LETXSUB(db);
    rt::Decimal total;
    // The list has already been cleared at this point, so a file that cannot be opened leaves it
    // empty with a total of zero.
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return total;
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    lines.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = 11;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
    // The key runs on into the next receipt, so the loop has to stop when the number changes as
    // well as at the end of the file.
    while (lines.next().ok() && les.TRAN_NO == tranNo) {
        total += signedAllocation(les.DRCR.str(), les.AMOUNT.value());
        auto *item = new QTreeWidgetItem(list, allocationColumns(les, withForeign));
        // The line number travels with the item, hidden under its first column, because none of
        // the visible columns shows it.
        item->setData(0, Qt::UserRole, int(les.ITEMNO));
    }
    if (!list->currentItem() && list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
    return total;
}

// The allocation lines of the receipt whose form keeps them until OK, if one is open on `context`.
std::optional<DraftAllocations> draftAllocations(ui::WindowContext &context)
{
    // No draft gives an empty optional, which tells callers to work from the files alone. That
    // differs from a draft that happens to have no lines, which comes back as two empty lists.
    const DocumentForm *document = DocumentForm::draftOn(context);
    if (!document)
        return std::nullopt;
    abc::Context &db = kmsys::records(context);
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    // Rows are unpacked through the LETXSUB buffer, so the line being edited there is set aside
    // until the loops are done.
    const kmdata::LETXSUB_Record kept = les;
    DraftAllocations out;
    // Index 0 is the form's one set of lines, the LETXSUB entry that documentRows declares. The
    // stored and the draft rows are kept in separate lists, so the two are not counted as one.
    for (const auto &[rows, into] : { std::pair { &document->draftStoredRows(0), &out.stored },
             std::pair { &document->draftRows(0), &out.draft } })
        for (const store::Row &row : *rows) {
            // les refers to the same buffer that fromRow fills, so each push_back copies the
            // record just unpacked.
            lines.info().fromRow(row, lines.buffer());
            into->push_back(les);
        }
    les = kept;
    return out;
}

// A line of the receipt into its form's draft, replacing the one of its number.
void putDraftAllocation(ui::WindowContext &context, DocumentForm &document, const kmdata::LETXSUB_Record &line)
{
    // Works the other way round from draftAllocations: the record is laid into the buffer, packed
    // into a row and handed to the form. The buffer then gets its former contents back, so a
    // caller who wants the new line there has to put it there himself.
    abc::Context &db = kmsys::records(context);
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    const kmdata::LETXSUB_Record kept = les;
    les = line;
    store::Row row;
    lines.rowOfBuffer(row);
    document.putDraftRow(0, row);
    les = kept;
}

// ------------------------------------------------------------------------------------------
// One allocation line.

// An allocation has no quantity and price to weigh its amount against.
LineForm::Frame allocationFrame()
{
    LineForm::Frame f(kHelpTopic);
    f.adding = s("Adding a Receipt Item Record");
    f.changing = s("Changing a Receipt Item Record");
    f.amountField.clear();
    return f;
}

// Edits one allocation line, which lives in the LETXSUB buffer while the window is open.
// updateBuffer carries the typed text into that record and updateEntries shows the record again,
// so code that sets the record itself, as selectItem does, needs the first call before and the
// second after. The type chosen in the drop list decides which documents are offered and under
// which key a typed number is looked up.
class UpdateArReceiptItemWindow : public LineForm
{
public:
    UpdateArReceiptItemWindow(ui::WindowContext &context, ui::UnitTableRows &rows, const rt::Decimal &notApplied)
        : LineForm(context, s("UpdateArReceiptItem"), rows, allocationFrame())
        , m_notApplied(notApplied)
    {
        // Both ways of writing end in save, which tells them apart by its argument: a document
        // means the line goes into that form's draft, a null pointer means it goes to the files.
        // The rows are captured by reference, so they have to outlive the window.
        writeThrough(
            rows, [this](DocumentForm &document) { return save(&document); },
            [this] { return std::int16_t(line().ITEMNO); }, [this](bool) { return save(nullptr); },
            [&rows] { return rows.removeRow(); });
    }

protected:
    bool preparing() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_GLEDGER(db),
                 &kmdata::Access_LETXSUB(db), &kmdata::Access_A_LETRANS(db), &kmdata::Access_SYS_ANO(db) })
            GV_CHKOPEN.openShown(*f);
        // Copied, so the account, year and period used on saving are those of the receipt as it
        // stood when the window opened, whatever happens to the buffer meanwhile.
        m_header = kmdata::LETRANS_RECORD(db);
        // A new line starts out with type ARB, while an existing one keeps the type it was stored
        // with.
        const QString code = request() == ui::InsertRecord ? s("ARB") : rt::clip(line().SRC_MODULE.str()).toUpper();
        m_types = receivableTypes(db);
        const bool known = std::any_of(m_types.begin(), m_types.end(), [&](const auto &t) { return t.second == code; });
        // A type that is not in the list stops adding, changing and viewing. A deletion goes on,
        // so a line whose type has since been removed can still be taken off the receipt.
        if (request() != ui::DeleteRecord && !known) {
            inform(s("Unable to read transaction type.(sys_ano)"));
            return false;
        }
        m_code = code;
        return true;
    }

    void showLine() override
    {
        // The number and amount before any editing. On a change, save passes them along with the
        // new ones: a line raised from 100.00 to 120.00 goes over as opened amount 100.00 and
        // amount 120.00.
        m_openedNumber = rt::clip(line().PROD_CODE.str()).left(10);
        m_openedAmount = line().AMOUNT.value();
        updateEntries();
        refreshDocuments();
    }

    void primeLine() override
    {
        auto &les = line();
        les.TRAN_NO = m_header.TRAN_NO;
        // nextAllocationItem is handed over as a callback, so the files are asked for a number
        // only if nextNumber calls for it.
        les.ITEMNO
            = nextNumber([&] { return nextAllocationItem(kmsys::records(context()), m_header.TRAN_NO); });
        // The type is part of the key numberAccepted looks up, so a new line needs one even when
        // the user never touches the drop list.
        les.SRC_MODULE = m_code;
    }

    bool lineAccepted() override
    {
        // The typed text has to reach the record before the tests below, which read the record and
        // not the entries. An empty number is refused here, although merely leaving the field with
        // it is allowed.
        updateBuffer();
        if (rt::clip(line().PROD_CODE.str()).isEmpty()) {
            inform(s("No item selected."));
            focus("PROD_CODE");
            return false;
        }
        return numberAccepted();
    }

private:
    kmdata::LETXSUB_Record &line() { return kmdata::LETXSUB_RECORD(kmsys::records(context())); }

    void focus(const char *name) { focusOn(*this, name); }

    void buildFields()
    {
        // The parts go in at positions 0 to 3 and so stand above anything the layout already
        // holds. Each position counts on the earlier ones being filled, so the order of these
        // inserts matters.
        auto *form = new QFormLayout;
        layout()->insertLayout(0, form);
        m_type = new QComboBox(window());
        m_type->setObjectName(s("SRC_DESC"));
        for (const auto &[description, code] : m_types)
            m_type->addItem(description + s("  (") + code + u')', code);
        // findData answers -1 for a code that is not in the list, which preparing lets through for
        // a deletion; the first type is shown then.
        m_type->setCurrentIndex(std::max(0, m_type->findData(m_code)));
        m_type->setEnabled(request() != ui::ViewRecord);
        form->addRow(s("Transaction type:"), m_type);
        // activated fires for a choice made by the user and not for setCurrentIndex, so setting
        // the first type above does not run typeChosen.
        QObject::connect(m_type, &QComboBox::activated, m_type, [this] { typeChosen(); });
        setFieldLayout(form);
        addField(s("Item Selected for payment:"), s("PROD_CODE"), s("@s10"));
        addField(s("Amount pay for this item:"), s("AMOUNT"), s("@n-15.2"));
        setFieldLayout(nullptr);
        auto *cheque = formDisplay(window(), form, s("Check Amount Not Applied:"), "CHQ_AMT");
        // Set once from the figure the window was opened with; it does not follow the amount typed
        // here.
        cheque->setText(money(m_notApplied));
        form->addRow(new QLabel(s("(for pre-payment enter * in item selected)"), window()));

        auto *caption = new QLabel(s("Customer Outstanding Items"), window());
        layout()->insertWidget(1, caption);
        m_documents = new QTreeWidget(window());
        m_documents->setObjectName(s("Outstanding"));
        m_documents->setRootIsDecorated(false);
        m_documents->setUniformRowHeights(true);
        m_documents->setHeaderLabels({ s("Document No"), s("Date"), s("Amount"), s("Amount paid"), s("Balance"),
            s("Currency"), s("Foreign Amount"), s("Paid"), s("Balance (Foreign)") });
        m_documents->setMinimumSize(860, 160);
        layout()->insertWidget(2, m_documents);
        auto *buttons = new QHBoxLayout;
        if (request() != ui::ViewRecord)
            addButton(
                s("Select"), s("&Select Item"), [this] { selectItem(); }, buttons);
        buttons->addStretch();
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, buttons);
        layout()->insertLayout(3, buttons);
        // editingFinished comes on Enter and on leaving the field. An empty number passes without
        // a message, so the user can move on to the list below and pick a document there.
        if (auto *number = qobject_cast<QLineEdit *>(control(s("PROD_CODE"))))
            QObject::connect(number, &QLineEdit::editingFinished, number, [this] {
                updateBuffer();
                if (!rt::clip(line().PROD_CODE.str()).isEmpty())
                    numberAccepted();
            });
    }

    void typeChosen()
    {
        // What was typed is taken into the record before the type changes. A number already
        // entered stays, and the next numberAccepted tests it under the new type.
        updateBuffer();
        m_code = m_type->currentData().toString();
        line().SRC_MODULE = m_code;
        refreshDocuments();
    }

    // The account's documents of the chosen type that still owe something.
    void refreshDocuments()
    {
        m_documents->clear();
        // Lines still in the draft are not on file, so openDocuments has to be given them;
        // otherwise it could know nothing of what this receipt has applied since its form opened.
        const std::optional<DraftAllocations> draft = draftAllocations(context());
        // m_open and the rows of the list run in step, and selectItem finds the document by the
        // row's index. Sorting or filtering the list alone would make it pick the wrong one.
        m_open = openDocuments(kmsys::records(context()), m_header.ACC_CODE.str(), m_code, draft ? &*draft : nullptr);
        for (const OpenDocument &d : m_open)
            new QTreeWidgetItem(m_documents,
                { d.number, shownDate(d.date), money(d.total), money(d.paid), money(d.balance), d.currency,
                    money(d.foreignTotal), money(d.foreignPaid), money(d.foreignBalance) });
        if (m_documents->topLevelItemCount() > 0)
            m_documents->setCurrentItem(m_documents->topLevelItem(0));
    }

    void selectItem()
    {
        QTreeWidgetItem *item = m_documents->currentItem();
        if (!item)
            return;
        const OpenDocument &d = m_open.at(std::size_t(m_documents->indexOfTopLevelItem(item)));
        // Typed text is taken in first, then the number, amount and type are replaced by those of
        // the document. The whole balance is proposed: for a document with 300.00 open, 300.00 is
        // entered, and the focus goes to the amount so that it can be lowered for a part payment.
        updateBuffer();
        auto &les = line();
        les.PROD_CODE = d.number;
        les.AMOUNT = d.balance;
        les.SRC_MODULE = m_code;
        updateEntries();
        focus("AMOUNT");
    }

    // The document number's rules: a prepayment, or a document of the type and of the account.
    bool numberAccepted()
    {
        abc::Context &db = kmsys::records(context());
        auto &les = line();
        const QString number = rt::clip(les.PROD_CODE.str());
        // An asterisk marks a prepayment, which belongs to no document yet, so there is nothing to
        // look up.
        if (number == u"*")
            return true;
        // The document is read through A_LETRANS, which has its own buffer, so the receipt's
        // header in the LETRANS buffer is left alone.
        abc::FileManager &headers = kmdata::Access_A_LETRANS(db);
        auto &alet = kmdata::A_LETRANS_RECORD(db);
        headers.clearBuffer();
        // Type and number together make the key, so a number that exists only under another type
        // is refused as not found.
        alet.SRC_MODULE = rt::clip(les.SRC_MODULE.str());
        alet.DOC_NO = number;
        if (!headers.fetch("SRC_MODULE_KEY").ok()) {
            inform(s("Item selected does not exists for this transaction type.|"));
            focus("PROD_CODE");
            return false;
        }
        // The key does not contain the account, so the document found may be another customer's
        // and has to be compared with the receipt's.
        if (!sameCode(alet.ACC_CODE.str(), m_header.ACC_CODE.str())) {
            // With its last argument true, leftJustified cuts as well as pads, so both codes take
            // exactly ten characters in the message.
            inform(s("Item selected not belong to this account.Item account:")
                + alet.ACC_CODE.str().leftJustified(10, u' ', true) + s("|Receipt account: ")
                + m_header.ACC_CODE.str().leftJustified(10, u' ', true));
            focus("PROD_CODE");
            return false;
        }
        return true;
    }

    // Into the receipt form's draft where it keeps one (`document`), else written at once.
    ui::FileResult save(DocumentForm *document)
    {
        const auto &les = line();
        ReceiptAllocation a;
        a.receiptTranNo = m_header.TRAN_NO;
        a.receiptAccount = rt::clip(m_header.ACC_CODE.str());
        a.year = m_header.YEAR;
        a.period = m_header.PERIOD;
        // A record without a type falls back on the one chosen in the drop list.
        a.code = rt::clip(les.SRC_MODULE.str()).isEmpty() ? m_code : rt::clip(les.SRC_MODULE.str());
        a.documentNo = rt::clip(les.PROD_CODE.str());
        a.amount = les.AMOUNT.value();
        // Only a change hands over its line number and the figures it was opened with; for a new
        // line these keep the defaults of ReceiptAllocation.
        if (request() == ui::ChangeRecord) {
            a.itemNo = les.ITEMNO;
            a.openedDocumentNo = m_openedNumber;
            a.openedAmount = m_openedAmount;
        }
        abc::Context &db = kmsys::records(context());
        // draftReceiptAllocation fills this record. The line number is set beforehand, because
        // putDraftRow replaces the draft line of the same number.
        kmdata::LETXSUB_Record drafted {};
        drafted.ITEMNO = les.ITEMNO;
        std::optional<DraftAllocations> draft;
        if (document)
            draft = draftAllocations(context());
        // With a draft, the allocation is worked out against the form's lines and comes back in
        // drafted, with nothing for this window to write to the files. Without one,
        // saveReceiptAllocation stores it directly.
        const LedgerResult r
            = draft ? draftReceiptAllocation(db, a, *draft, drafted) : saveReceiptAllocation(db, a);
        if (!r.ok()) {
            inform(r.message);
            // The opening words of the message decide where the focus goes: "Amount entered" leads
            // to the amount, anything else to the document number. Rewording that message where it
            // is made would send the user to the wrong field.
            focus(r.message.startsWith(s("Amount entered")) ? "AMOUNT" : "PROD_CODE");
            return ui::FileResult { r.error, r.message, {}, true };
        }
        if (draft) {
            // putDraftAllocation puts the former buffer contents back, so the finished line is
            // copied into the buffer afterwards.
            putDraftAllocation(context(), *document, drafted);
            line() = drafted;
            return {};
        }
        // For a new line no number was passed in, so the record takes the one that a holds after
        // the save.
        line().ITEMNO = a.itemNo;
        return {};
    }

    rt::Decimal m_notApplied;
    kmdata::LETRANS_Record m_header;
    // The type in force, kept beside the record's own SRC_MODULE; it narrows the list of documents
    // and fills in when the record has none.
    QString m_code;
    // Pairs of (description, code), in the order of the drop list.
    std::vector<std::pair<QString, QString>> m_types;
    std::vector<OpenDocument> m_open;
    QString m_openedNumber;
    rt::Decimal m_openedAmount;
    QComboBox *m_type = nullptr;
    QTreeWidget *m_documents = nullptr;
};

// ------------------------------------------------------------------------------------------
// The quick insertion.

class ReceiptQuickInsertWindow : public ui::WindowManager
{
public:
    explicit ReceiptQuickInsertWindow(ui::WindowContext &context)
        : WindowManager(context, s("ReceiptQuickInsertItem"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // The receipt has to be in the LETRANS buffer when this window opens. The copy then serves
        // until the insertion.
        m_header = kmdata::LETRANS_RECORD(db);
        setTitle(s("Quick Insert Payment for Items"));
        setHelpTopic(kHelpTopic);
        m_list = new QTreeWidget(window());
        m_list->setObjectName(s("Documents"));
        m_list->setRootIsDecorated(false);
        m_list->setUniformRowHeights(true);
        m_list->setHeaderLabels({ s("Document No"), s("Document Date"), s("Dr/Cr"), s("Amount"), s("Amount Paid"),
            s("Balance"), s("Currency"), s("Foreign Amount"), s("Amount Paid"), s("Foreign Amt Balance"),
            s("Source module"), s("Rec Seq No") });
        m_list->setMinimumSize(860, 240);
        layout()->addWidget(m_list);
        const std::optional<DraftAllocations> draft = draftAllocations(context());
        // Unlike the line form, this window passes no type, so each row shows its own code in the
        // source module column.
        m_open = openDocuments(db, m_header.ACC_CODE.str(), QString(), draft ? &*draft : nullptr);
        // Built apart and added at once: the list reports one insertion, not one per row.
        QList<QTreeWidgetItem *> items;
        items.reserve(qsizetype(m_open.size()));
        for (const OpenDocument &d : m_open) {
            auto *item = new QTreeWidgetItem({ d.number, shownDate(d.date), d.side, money(d.total), money(d.paid),
                money(d.balance), d.currency, money(d.foreignTotal), money(d.foreignPaid), money(d.foreignBalance),
                d.code, QString::number(d.tranNo) });
            // An item shows a check box only once it has been given a check state, so the unticked
            // rows need theirs set too.
            item->setCheckState(0, Qt::Unchecked);
            items << item;
        }
        m_list->addTopLevelItems(items);
        // The first document starts out ticked. An account without open documents has no first
        // row, and the total then shows zero.
        if (QTreeWidgetItem *first = m_list->topLevelItem(0)) {
            m_list->setCurrentItem(first);
            first->setCheckState(0, Qt::Checked);
        }
        // Connected only now, after the rows are filled and ticked, because showTotal writes to
        // m_total, which is created further down. A signal before that would go through a null
        // pointer.
        QObject::connect(m_list, &QTreeWidget::itemChanged, m_list, [this] { showTotal(); });
        layout()->addWidget(new QLabel(s("Quick insert apply to full payment only."), window()));
        auto *totals = new QFormLayout;
        m_total = formDisplay(window(), totals, s("Total selected:"), "TOT");
        layout()->addLayout(totals);
        m_progress = new QLabel(window());
        m_progress->setObjectName(s("MSG1"));
        layout()->addWidget(m_progress);
        auto *buttons = new QHBoxLayout;
        addButton(
            s("SelectAll"), s("&Select All"), [this] { markAll(true); }, buttons);
        addButton(
            s("ClearAll"), s("C&lear All"), [this] { markAll(false); }, buttons);
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { insert(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, buttons);
        layout()->addLayout(buttons);
        // Ticking the first row happened before the signal was connected, so the opening total has
        // to be worked out here.
        showTotal();
        return rt::Level::Benign;
    }

private:
    void markAll(bool on)
    {
        // Each box that changes fires itemChanged and with it showTotal. The call after the loop
        // sets the figure even when no box changed.
        for (int i = 0; i < m_list->topLevelItemCount(); ++i)
            m_list->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        showTotal();
    }

    // Gives copies of the ticked documents in list order. Row i of the list is document i of
    // m_open, so the list must not be sorted on its own.
    std::vector<OpenDocument> marked() const
    {
        std::vector<OpenDocument> out;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i)
            if (m_list->topLevelItem(i)->checkState(0) == Qt::Checked)
                out.push_back(m_open.at(std::size_t(i)));
        return out;
    }

    void showTotal()
    {
        rt::Decimal total;
        // Credits count against the rest: a ticked debit balance of 300.00 and a credit balance of
        // 50.00 show 250.00. Any side other than C is added.
        for (const OpenDocument &d : marked())
            total += d.side == u"C" ? rt::Decimal() - d.balance : d.balance;
        m_total->setText(money(total));
    }

    void insert()
    {
        // The receipt's form keeps its lines until its OK, which tests the balances again.
        if (DocumentForm *document = DocumentForm::draftOn(context())) {
            // The starting number comes from the form, which knows the draft's lines, and not from
            // the files, where new draft lines are still absent.
            for (const kmdata::LETXSUB_Record &line : quickAllocationLines(
                     kmsys::records(context()), m_header, marked(), document->nextLineNumber())) {
                m_progress->setText(s("Inserting ") + rt::clip(line.PROD_CODE.str()));
                putDraftAllocation(context(), *document, line);
            }
            return post(ui::RequestCompleted);
        }
        int added = 0;
        // With no receipt form keeping a draft, the ticked documents are passed on to be stored
        // straight away.
        const LedgerResult r = quickInsertAllocations(
            kmsys::records(context()), m_header, marked(), added, [this](const QString &number) {
                m_progress->setText(s("Inserting ") + number);
                // The insertion holds up the event loop, so the label would not repaint without
                // this call. Clicks and keys are kept back, so OK or Cancel cannot start anything
                // in the middle of the work.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        // A failure closes the window as well, but with the cancelled answer, after the message
        // has been shown.
        if (!r.ok()) {
            inform(r.message);
            return post(ui::RequestCancelled);
        }
        post(ui::RequestCompleted);
    }

    kmdata::LETRANS_Record m_header;
    std::vector<OpenDocument> m_open;
    QTreeWidget *m_list = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_progress = nullptr;
};

// ------------------------------------------------------------------------------------------
// The receipt form.

QString receiptWord(const QString &code)
{
    // The comparison minds upper and lower case, so the code has to arrive trimmed and in
    // capitals, as the form's constructor passes it. Codes other than these two are called A/R.
    if (code == u"ARR")
        return s("Customer Receipt");
    if (code == u"ACN")
        return s("Credit Note");
    return s("A/R");
}

// A receipt refuses Esc as every document form does; its close box is Cancel, as the platform's.
DocumentForm::Frame receiptFrame(const QString &code)
{
    const QString word = receiptWord(code);
    DocumentForm::Frame f;
    f.adding = s("Adding a ") + word + s(" Record");
    f.changing = s("Changing a ") + word + s(" Record");
    f.helpTopic = kHelpTopic;
    f.numberField = s("DOC_NO");
    f.closeBoxCancels = true;
    f.lockedText = lockedNoChangeText();
    f.kindName = code == u"ARR" ? s("receipt") : s("document");
    f.kindNumberField = "DOC_NO";
    return f;
}

class UpdateArReceiptWindow : public DocumentForm
{
public:
    // The code is trimmed and put in capitals twice because the base class is built before m_code
    // exists.
    UpdateArReceiptWindow(ui::WindowContext &context, ui::UnitTableRows &rows, const QString &code)
        : DocumentForm(context, s("UpdateArReceipt"), rows, receiptFrame(rt::clip(code).toUpper()))
        , m_code(rt::clip(code).toUpper())
    {
        // The line windows run with the receipt and its account in their buffers.
        readAccountAround(AccountRead::Around);
        // Both lambdas hold a pointer to this window, so the rows must not write or erase through
        // them once it is gone. this->context() is spelled out because the constructor's parameter
        // hides the method of that name.
        rows.write = [this](bool) { return save(); };
        rows.erase = [this] { return shownResult(deleteReceipt(kmsys::records(this->context()), header().TRAN_NO)); };
    }

    rt::Level Init() override
    {
        // The base goes first, because hasBanks reads the drop list that buildFields creates. Any
        // level but Benign returns without the offer.
        const rt::Level level = DocumentForm::Init();
        // Told now, not at OK: the receipt can then be banked once the account is added.
        if (level == rt::Level::Benign && request() != ui::DeleteRecord && request() != ui::ViewRecord && !hasBanks())
            offerBankAccount();
        return level;
    }

protected:
    void openFiles() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_GLEDGER(db),
                 &kmdata::Access_LETXSUB(db), &kmdata::Access_A_LETRANS(db) })
            GV_CHKOPEN.openShown(*f);
    }

    Rows documentRows() override
    {
        abc::Context &db = kmsys::records(context());
        // Eleven agrees with the line number at which fillAllocations starts, keeping allocations
        // clear of the bank and charges lines. The lambda calls notApplied each time a line is
        // opened, so the line form sees the amount left at that moment and not the one from when
        // this form was built.
        return { &kmdata::Access_LETRANS(db), "TRAN_NO_KEY", "TRAN_NO",
            { { &kmdata::Access_LETXSUB(db), "TRAN_NO_KEY", {} } }, 11,
            [this](ui::WindowContext &c) { UpdateArReceiptItem(c, notApplied()); }, nullptr, -1, true };
    }

    bool mayOpen() override
    {
        // A lock stands only in the way of changing and deleting, so a locked receipt can still be
        // viewed. receiptLockProblem is told which of the two is meant.
        if (request() != ui::DeleteRecord && request() != ui::ChangeRecord)
            return true;
        const QString problem = receiptLockProblem(header(), request() == ui::DeleteRecord);
        if (problem.isEmpty())
            return true;
        inform(problem);
        return false;
    }

    bool showDocument() override
    {
        // A new receipt has no bank or charges line to read, so its entries get their starting
        // values here; any other request takes them from the stored lines.
        if (request() == ui::InsertRecord) {
            m_descriptionEntry->setText(s("Receipt "));
            m_cheque->setText(money(rt::Decimal()));
            m_charges->setText(money(rt::Decimal()));
        } else {
            loadStored();
        }
        // The header holds the account code alone, so the name is looked up every time a document
        // is shown.
        m_accountName->setText(ledgerAccountName(kmsys::records(context()), header().ACC_CODE.str()));
        return true;
    }

    bool reserve() override
    {
        const LedgerResult r = newReceipt(kmsys::records(context()), m_code, m_manual, documentHold());
        if (!r.ok()) {
            inform(r.message);
            return false;
        }
        // Kept so that leftUnsaved can discard exactly this receipt if the user gives up.
        m_reserved = header().TRAN_NO;
        return true;
    }

    bool headerAccepted() override
    {
        // The tests below read the record, so typed text is taken in first. They run one after
        // another and the first failure ends them, so the user gets one problem at a time.
        updateBuffer();
        // Deleted elsewhere meanwhile: said in plain words before any other check.
        if (const QString gone = draftGoneRefusal(); !gone.isEmpty()) {
            inform(gone);
            return false;
        }
        // m_total is the signed sum of the lines, so lines of 100.00 and -150.00 make -50.00 and
        // are refused. Zero passes, so a receipt without lines is not stopped here.
        if (m_total < rt::Decimal()) {
            inform(s("Receipt amount cannot be negative."));
            focus("ACC_CODE");
            return false;
        }
        // Charges need a category to be booked under, while a category without charges is let
        // through.
        if (!charges().isZero() && rt::clip(m_category->text()).isEmpty()) {
            inform(s("Bank charges category code is blank."));
            m_category->setFocus();
            return false;
        }
        // The account must be filled in at this point, hence true. An unknown account or category
        // opens its pick list from here, and choosing something there lets the checks go on.
        if (!numberAccepted() || !accountAccepted(true) || !categoryAccepted())
            return false;
        if (bank().isEmpty()) {
            // Another window may have added a bank account meanwhile; without one the user may add it here.
            fillBanks();
            if (hasBanks())
                inform(s("A value for Bank: is required."));
            else
                offerBankAccount();
            // The save stops here even when an account was just added and chosen by
            // offerBankAccount, so the user sees the choice and presses OK again.
            m_bank->setFocus();
            return false;
        }
        return true;
    }

    // A new receipt goes with its lines (a change is put back by the frame).
    void leftUnsaved() override
    {
        abc::Context &db = kmsys::records(context());
        // The discarding is passed as a callback; leaveUnsaved decides from the request and the
        // reserved number whether it is called for.
        leaveUnsaved(db, request(), m_reserved, 0, [&] { return discardReceipt(db, m_reserved); });
    }

private:
    kmdata::LETRANS_Record &header() { return kmdata::LETRANS_RECORD(kmsys::records(context())); }

    rt::Decimal charges() const { return typedAmount(m_charges->text()); }
    QString bank() const { return rt::clip(m_bank->currentData().toString()); }
    // fillBanks puts a blank entry first, so a count of one means no bank account and two means
    // one. An entry that loadStored adds for an account not in the list counts as well.
    bool hasBanks() const { return m_bank->count() > 1; }

    // The drop list of the bank accounts on file, keeping the choice when it is still there.
    void fillBanks(const QString &choose = QString())
    {
        // The present choice is read before clear empties the box. A code that is no longer there
        // gives -1, which max turns into 0, the blank entry, and headerAccepted then asks for a
        // bank.
        const QString chosen = choose.isEmpty() ? bank() : rt::clip(choose);
        m_bank->clear();
        m_bank->addItem(QString(), QString());
        for (const auto &[code, description] : bankAccounts(kmsys::records(context())))
            m_bank->addItem(code + s("  ") + description, code);
        m_bank->setCurrentIndex(std::max(0, m_bank->findData(chosen)));
    }

    // No bank account to bank the receipt in: the bank account form is offered on the spot, and
    // the receipt keeps what was typed whatever the answer. A user who may not add one is told
    // where one is added instead of being offered a form he is refused.
    void offerBankAccount()
    {
        const QString none = s("There is no bank account to bank this receipt in.|");
        if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 4011))) {
            inform(none + s("A bank account is added in Receivables > Bank accounts."));
            return;
        }
        if (!rt::confirm(none + s("Do you want to add a bank account now?|The receipt keeps what you typed.")))
            return;
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        // UpdateBank runs on the same context and the same buffers, so both the ledger row and
        // this form's document are set aside around it. keepDocument and restoreDocument belong
        // together; a way out between them would leave the receipt's buffers unrestored.
        const kmdata::GLEDGER_Record kept = kmdata::GLEDGER_RECORD(db);
        QString added;
        keepDocument();
        c.GLOBALREQUEST() = ui::InsertRecord;
        UpdateBank(c);
        // The new code has to be read before the former ledger row goes back into the buffer,
        // since it is the only trace of what was added.
        if (c.GLOBALRESPONSE() == ui::RequestCompleted)
            added = rt::clip(kmdata::GLEDGER_RECORD(db).GLED_CODE.str());
        restoreDocument();
        kmdata::GLEDGER_RECORD(db) = kept;
        // After a cancelled form added is empty, and fillBanks keeps the present choice; otherwise
        // the new account is selected at once.
        fillBanks(added);
    }

    void buildFields() override
    {
        const bool readOnly = request() == ui::ViewRecord;
        auto *tabs = new QTabWidget(window());
        layout()->addWidget(tabs);
        auto *general = new QWidget(tabs);
        auto *page = new QVBoxLayout(general);
        tabs->addTab(general, s("General"));
        const auto [left, right] = addFormColumns(page);
        setFieldLayout(left);
        addField(s("Receipt No:"), s("DOC_NO"), s("@s10"));
        addField(s("Receipt Date:"), s("DOC_DATE"), ledgerDatePicture());
        addFieldButton(s("DOC_DATE"), s("Calendar"), s("..."), [this] { pickLedgerDate(*this, header()); });
        addField(s("Account code:"), s("ACC_CODE"), s("@s10"));
        addFieldButton(s("ACC_CODE"), s("PickACC_CODE"), s("..."), [this] { pickAccount(); });
        m_accountName = new QLabel(window());
        m_accountName->setObjectName(s("COMPANYNAME"));
        left->addRow(QString(), m_accountName);
        m_bank = new QComboBox(window());
        m_bank->setObjectName(s("BANKGL"));
        // The accounts have to be in the box before a stored receipt is loaded, because loadStored
        // looks its bank up among them.
        fillBanks();
        m_bank->setEnabled(!readOnly);
        left->addRow(s("Bank:"), m_bank);
        setFieldLayout(right);
        addField(s("Check No:"), s("REF_NO"), s("@s10"));
        setFieldLayout(nullptr);
        m_cheque = formEntry(window(), right, s("Amount:"), "CHQ_AMT", 16, readOnly);
        m_charges = formEntry(window(), right, s("Bank charges:"), "BCHARGES", 16, readOnly);
        m_category = new QLineEdit(window());
        m_category->setObjectName(s("CHARGEGL"));
        m_category->setMaxLength(10);
        m_category->setReadOnly(readOnly);
        auto *categoryRow = new QHBoxLayout;
        categoryRow->addWidget(m_category, 1);
        if (!readOnly)
            addButton(
                s("PickCHARGEGL"), s("..."), [this] { pickCategory(); }, categoryRow);
        right->addRow(s("Bank charges category:"), categoryRow);
        m_descriptionEntry = formEntry(window(), right, s("Description:"), "DESC1", 40, readOnly);

        setLineList(allocationList(general, true));
        page->addWidget(lineList());
        auto *lineButtons = new QHBoxLayout;
        // Without a letter of its own; Tab still reaches it after the line buttons.
        if (!readOnly) {
            addLineButtons(lineButtons);
            addButton(
                s("Quick"), s("Quick"), [this] { quickInsert(); }, lineButtons);
        }
        lineButtons->addStretch();
        page->addLayout(lineButtons);
        auto *totals = new QHBoxLayout;
        auto *figures = new QFormLayout;
        totals->addStretch();
        totals->addLayout(figures);
        page->addLayout(totals);
        m_totalLabel = formDisplay(window(), figures, s("Total:"), "NET_TOT");
        m_nettLabel = formDisplay(window(), figures, s("Nett:"), "AMT2");
        auto *help = new QHBoxLayout;
        help->addStretch();
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, help);
        layout()->addLayout(help);
        // What follows only checks and completes typed input, which a form opened for viewing does
        // not take.
        if (readOnly)
            return;
        const auto field = [this](const char *name) { return qobject_cast<QLineEdit *>(control(s(name))); };
        // These handlers drop the answer, so a refusal on leaving a field shows its message
        // without blocking anything. Number, account and category are tested again by
        // headerAccepted before the receipt is saved.
        onLeave(field("DOC_NO"), [this] { numberAccepted(); });
        onLeave(field("DOC_DATE"), [this] { takeLedgerDate(*this, header()); });
        onLeave(field("ACC_CODE"), [this] { accountAccepted(false); });
        // Charges change the nett figure, so the totals are shown again once the field is left.
        onLeave(m_charges, [this] { showTotals(); });
        onLeave(m_category, [this] { categoryAccepted(); });
    }

    void loadStored()
    {
        abc::Context &db = kmsys::records(context());
        auto &let = header();
        // A receipt stored without a currency takes the system's, in the buffer only until the
        // receipt is saved.
        if (rt::clip(let.CUR.str()).isEmpty())
            let.CUR = rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
        if (const auto bankLine = receiptLine(db, let.TRAN_NO, 1)) {
            const int at = m_bank->findData(rt::clip(bankLine->GLED_CODE.str()));
            // The stored account may have lost its mark or left the ledger since. Its bare code is
            // added to the box, so the receipt still shows its bank and a save does not replace it
            // with a blank.
            if (at < 0 && !rt::clip(bankLine->GLED_CODE.str()).isEmpty())
                m_bank->addItem(rt::clip(bankLine->GLED_CODE.str()), rt::clip(bankLine->GLED_CODE.str()));
            m_bank->setCurrentIndex(m_bank->findData(rt::clip(bankLine->GLED_CODE.str())));
            m_descriptionEntry->setText(bankLine->DESC.str());
            m_cheque->setText(money(bankLine->AMOUNT.value()));
        }
        if (const auto chargesLine = receiptLine(db, let.TRAN_NO, 2)) {
            m_category->setText(rt::clip(chargesLine->GLED_CODE.str()));
            m_charges->setText(money(chargesLine->AMOUNT.value()));
        } else {
            m_charges->setText(money(rt::Decimal()));
        }
        updateEntries();
    }

    void showTotals() override
    {
        m_totalLabel->setText(money(m_total));
        // Nett is what is left after the bank's share: a total of 1,000.00 with charges of 15.00
        // shows 985.00.
        m_nettLabel->setText(money(m_total - charges()));
    }

    bool fillLines() override
    {
        // listLine adds each line to m_total as the list is filled, so the sum has to start from
        // zero; otherwise every refresh would count the lines once more.
        m_total = rt::Decimal();
        return DocumentForm::fillLines();
    }

    void listLine() override
    {
        // The line to list is the one in the LETXSUB buffer, so this works only while the filling
        // has a line loaded there.
        const auto &les = kmdata::LETXSUB_RECORD(kmsys::records(context()));
        m_total += signedAllocation(les.DRCR.str(), les.AMOUNT.value());
        addLine(allocationColumns(les, lineList()->columnCount() > 5), std::int16_t(les.ITEMNO));
    }

    ui::FileResult save()
    {
        // The typed amount is not among what goes into the save; it serves notApplied alone.
        ReceiptSave doc;
        doc.header = header();
        doc.bank = bank();
        doc.chargeCategory = rt::clip(m_category->text());
        doc.charges = charges();
        // Cut to 40 characters, the length the entry is built with.
        doc.description = m_descriptionEntry->text().left(40);
        // The allocation lines are written first, in the save's unit.
        std::optional<DraftAllocations> draft;
        if (drafting()) {
            draft = draftAllocations(context());
            // Passed as a callback so that saveReceipt chooses the moment; a refusal by writeDraft
            // comes back through the string.
            doc.lines = [this](QString &refusal) { return writeDraft(refusal); };
            doc.allocations = &*draft;
        }
        const LedgerResult r = saveReceipt(kmsys::records(context()), doc);
        // On success the header as saveReceipt left it goes back into the buffer, and the receipt
        // no longer counts as reserved. On failure both stay as they were, so the user can correct
        // the entry or still give the receipt up.
        if (r.ok()) {
            header() = doc.header;
            m_reserved = 0;
        }
        return shownResult(r);
    }

    // --- Field rules

    bool numberAccepted()
    {
        updateBuffer();
        // The receipt's own TRAN_NO goes along with the number, so that it can be told apart from
        // another receipt using the same one.
        const QString problem
            = receiptNumberProblem(kmsys::records(context()), m_code, header().DOC_NO.str(), header().TRAN_NO);
        if (problem.isEmpty())
            return true;
        inform(problem);
        focus("DOC_NO");
        return false;
    }

    // A blank account passes while typing; OK refuses it, since such a receipt could be neither
    // allocated nor posted.
    bool accountAccepted(bool completing)
    {
        updateBuffer();
        abc::Context &db = kmsys::records(context());
        const QString code = rt::clip(header().ACC_CODE.str());
        if (code.isEmpty()) {
            m_accountName->clear();
            if (!completing)
                return true;
            inform(s("A value for Account code: is required."));
            focus("ACC_CODE");
            return false;
        }
        // readCompanyAccount leaves the record it found in the COMPANY buffer, from which the name
        // is taken straight away.
        if (readCompanyAccount(db, code)) {
            m_accountName->setText(kmdata::COMPANY_RECORD(db).COMPANYNAME.str());
            return true;
        }
        // An unknown code opens the pick list instead of a message. Its answer becomes this
        // method's answer, so choosing an account there counts as accepted.
        return pickAccount();
    }

    bool pickAccount()
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_Company(c, s("D")); })) {
            focus("ACC_CODE");
            return false;
        }
        // Copied at once, so the later steps do not depend on the COMPANY buffer still holding the
        // chosen account.
        const kmdata::COMPANY_Record com = kmdata::COMPANY_RECORD(kmsys::records(c));
        // The other typed entries go into the record first; updateEntries below would otherwise
        // overwrite them with older values.
        updateBuffer();
        header().ACC_CODE = rt::clip(com.ACC_CODE.str());
        m_accountName->setText(com.COMPANYNAME.str());
        updateEntries();
        return true;
    }

    bool categoryAccepted()
    {
        const QString code = rt::clip(m_category->text());
        // A blank category passes here, because only headerAccepted knows whether there are
        // charges that need one. An unknown code leads to the pick list, as with the account.
        if (code.isEmpty() || ledgerAccountKnown(kmsys::records(context()), code))
            return true;
        return pickCategory();
    }

    bool pickCategory()
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_GL_Expenses(c); })) {
            m_category->setFocus();
            return false;
        }
        m_category->setText(rt::clip(kmdata::GLEDGER_RECORD(kmsys::records(c)).GLED_CODE.str()));
        return true;
    }

    // --- Lines

    // The cheque amount this form has not yet applied.
    rt::Decimal notApplied() const { return typedAmount(m_cheque->text()) - m_total; }

    void lineMissing(std::int16_t num) override { refreshLines(num); }

    void quickInsert()
    {
        if (const QString refusal = changeRefusal(); !refusal.isEmpty())
            return inform(refusal);
        // The insertion window works with the same buffers, so the document is kept and put back
        // around it. The list is refreshed whether or not anything was inserted, and this also
        // builds m_total anew.
        keepDocument();
        ReceiptQuickInsertItem(context());
        restoreDocument();
        refreshLines();
    }

    QString m_code;
    // TRAN_NO of a new receipt that is not saved yet; zero for the other requests and again after
    // a successful save.
    std::int64_t m_reserved = 0;
    // Signed sum of the listed lines, built by fillLines and listLine; the totals, the amount not
    // yet applied and the test for a negative receipt all rest on it.
    rt::Decimal m_total;
    QLabel *m_accountName = nullptr;
    QComboBox *m_bank = nullptr;
    QLineEdit *m_cheque = nullptr;
    QLineEdit *m_charges = nullptr;
    QLineEdit *m_category = nullptr;
    QLineEdit *m_descriptionEntry = nullptr;
    QLabel *m_totalLabel = nullptr;
    QLabel *m_nettLabel = nullptr;
};

// ------------------------------------------------------------------------------------------
// The view.

class ViewArReceiptWindow : public LedgerViewWindow
{
public:
    ViewArReceiptWindow(ui::WindowContext &context, const QString &code, std::int64_t tranNo)
        : LedgerViewWindow(context, s("ViewArReceipt"), kReceiptViewEvent)
        , m_code(rt::clip(code).toUpper())
        , m_tranNo(tranNo)
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f :
            { &kmdata::Access_COMPANY(db), &kmdata::Access_A_LETRANS(db), &kmdata::Access_GLEDGER(db) })
            if (!GV_CHKOPEN.OPENFILE(*f).ok())
                return rt::Level::Notify;
        setTitle(m_code == u"ARR" ? s("Active View - Customer Receipt") : s("Active View - A/R Receipt"));
        setHelpTopic(kHelpTopic);
        const auto [left, right] = addFormColumns(layout());
        // The second name of each pair is the one load uses to find the entry, so a name changed
        // here has to be changed there as well.
        const std::pair<const char *, const char *> leftFields[]
            = { { "Receipt No:", "DOC_NO" }, { "Receipt Date:", "DOC_DATE" }, { "Account code:", "ACC_CODE" },
                  { "", "COMPANYNAME" }, { "Bank:", "BANKGL" } };
        for (const auto &[prompt, name] : leftFields)
            formEntry(window(), left, s(prompt), name, 60, true);
        const std::pair<const char *, const char *> rightFields[]
            = { { "Check No:", "REF_NO" }, { "Bank charges:", "BCHARGES" }, { "Bank charges category:", "CHARGEGL" },
                  { "Description:", "DESC1" }, { "Bank in slip #:", "REF_NO2" } };
        for (const auto &[prompt, name] : rightFields)
            formEntry(window(), right, s(prompt), name, 60, true);
        m_lines = allocationList(window(), false);
        layout()->addWidget(m_lines);
        auto *totals = new QHBoxLayout;
        auto *figures = new QFormLayout;
        totals->addStretch();
        totals->addLayout(figures);
        layout()->addLayout(totals);
        formDisplay(window(), figures, s("Total:"), "NET_TOT");
        formDisplay(window(), figures, s("Nett:"), "AMT2");
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, buttons);
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        // Loading comes after all controls are built, because it finds the entries by name and
        // fills m_lines.
        load(m_tranNo);
        window()->resize(window()->sizeHint().expandedTo(QSize(760, 480)));
        return rt::Level::Benign;
    }

private:
    void set(const char *name, const QString &text) { showText(*this, name, text); }

    void load(std::int64_t tranNo) override
    {
        // Can be run again for another receipt: every entry is set, to a blank or zero where the
        // receipt has no such line, so nothing of the one shown before remains.
        abc::Context &db = kmsys::records(context());
        m_tranNo = tranNo;
        const kmdata::LETRANS_Record let = storedLedgerHeader(db, tranNo);
        const auto bankLine = receiptLine(db, tranNo, 1);
        const auto chargesLine = receiptLine(db, tranNo, 2);
        // Without a charges line the charges are zero, and the nett figure equals the total.
        const rt::Decimal charges = chargesLine ? chargesLine->AMOUNT.value() : rt::Decimal();
        set("DOC_NO", rt::clip(let.DOC_NO.str()));
        set("DOC_DATE", shownDate(std::int32_t(let.DOC_DATE)));
        set("ACC_CODE", rt::clip(let.ACC_CODE.str()));
        set("COMPANYNAME", ledgerAccountName(db, let.ACC_CODE.str()));
        set("BANKGL", bankLine ? rt::clip(bankLine->GLED_CODE.str()) : QString());
        set("REF_NO", rt::clip(let.REF_NO.str()));
        set("BCHARGES", money(charges));
        set("CHARGEGL", chargesLine ? rt::clip(chargesLine->GLED_CODE.str()) : QString());
        set("DESC1", bankLine ? bankLine->DESC.str() : QString());
        set("REF_NO2", rt::clip(let.REF_NO2.str()));
        const rt::Decimal total = fillAllocations(db, m_lines, tranNo);
        set("NET_TOT", money(total));
        set("AMT2", money(total - charges));
    }

    QString m_code;
    std::int64_t m_tranNo = 0;
    QTreeWidget *m_lines = nullptr;
};

// ------------------------------------------------------------------------------------------
// The list.

class BrowseArReceiptWindow : public LedgerListWindow
{
public:
    BrowseArReceiptWindow(ui::WindowContext &context, const QString &code)
        : LedgerListWindow(context, s("BrowseArReceipt"), code, kReceiptViewEvent)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        abc::Context &db = kmsys::records(context());
        // A fresh chart gets its bank account, and a fresh catalogue its document types.
        if (const store::Error e = CreateDefaultGLAccounts(db))
            GV_CTERMS.showError(QStringLiteral("Unable to add the default ledger accounts."), e);
        if (const store::Error e = addDefaultReceivableTypes(db))
            GV_CTERMS.showError(QStringLiteral("Unable to add the default document types."), e);
        GV_CHKOPEN.openShown(kmdata::Access_LETXSUB(db));
        // The buffer has to carry this list's code while the rows are read. The update procedure
        // below sets it again, because the receipt form uses the same buffer.
        kmdata::LETRANS_RECORD(db).SRC_MODULE = m_code;
        const bool receipts = m_code == u"ARR";
        setTitle(receipts ? s("Customer Receipt") : s("Debtor Transactions"));
        setHelpTopic(kHelpTopic);
        addLedgerOrders(m_browse, m_code, receipts ? s("By Receipt No") : s("By Document No"), s("Not Lock"));
        m_browse.addColumn(receipts ? s("Receipt No") : s("Document No"), s("DOC_NO"), s("@s10"));
        m_browse.addColumn(receipts ? s("Receipt Date") : s("Document Date"), s("DOC_DATE"), ledgerDatePicture());
        m_browse.addColumn(s("Amount"), [this](const ui::RowView &r) { return money(total(r).amount); });
        // Columns count from 0, so 2 is the amount. A column put in ahead of it would need this
        // number changed.
        m_browse.alignRight(2);
        m_browse.addColumn(s("Account Code"), s("ACC_CODE"), s("@s10"));
        m_browse.addColumn(s("Account Name"), [this](const ui::RowView &r) {
            return ledgerAccountName(kmsys::records(context()), r.text(s("ACC_CODE")));
        });
        m_browse.addColumn(s("Bank"), [this](const ui::RowView &r) { return total(r).bank; });
        m_browse.addColumn(s("Check No"), s("REF_NO"), s("@s10"));
        m_browse.addColumn(s("Lock"), s("POSTED"), s("@s1"));
        m_browse.addColumn(s("Description"), [this](const ui::RowView &r) { return total(r).description; });
        m_browse.setFindPrompt(s("Find:"));
        m_browse.setButtons(true, true, true);
        m_browse.setUpdateProcedure([this](ui::WindowContext &c) {
            UpdateArReceipt(c, m_code);
            kmdata::LETRANS_RECORD(kmsys::records(c)).SRC_MODULE = m_code;
            // The edit may have changed the amount, bank or description, which are remembered per
            // receipt and would otherwise go on showing the old values.
            m_total.forget();
        });
        // Orders, columns and the update procedure are all in place before the list is opened.
        m_browse.open();

        auto *buttons = new QHBoxLayout;
        addButton(
            s("Print"), s("&Print"), [this] { withCurrent([this] { ARPrintMenu(context()); }); }, buttons);
        addButton(
            s("Lock"), s("&Lock"), [this] { withCurrent([this] { ARPost(context(), m_code); }); }, buttons);
        addButton(
            s("Unlock"), s("&Unlock"), [this] { withCurrent([this] { ArUnPost(context(), m_code); }); }, buttons);
        addButton(
            s("View"), s("&View"), [this] { startView(&makeViewArReceipt); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        followCurrentRow();
        window()->resize(window()->sizeHint().expandedTo(QSize(900, 460)));
        return rt::Level::Benign;
    }

    // Every code asks its buttons' rights.
    rt::Level TakeAccepted(const QString &control) override
    {
        // Rights are found by the button's name, so a button renamed in Init has to be renamed
        // here too. One that is not listed, such as View, goes on without asking for a right.
        static const std::pair<const char *, std::int32_t> guarded[] = { { "Insert", 4105 }, { "Change", 4106 },
            { "Delete", 4107 }, { "Print", 4108 }, { "Lock", 4109 }, { "Unlock", 4110 } };
        for (const auto &[name, right] : guarded)
            if (control == QLatin1String(name))
                return guardedButton(right);
        return rt::Level::Benign;
    }

private:
    struct TotalLine {
        rt::Decimal amount;
        QString bank;
        QString description;
    };

    // The bank line of a row, read once for its three columns.
    const TotalLine &total(const ui::RowView &r)
    {
        const std::int64_t tranNo = r.text(s("TRAN_NO")).toLongLong();
        // A receipt without a bank line leaves the entry untouched, so its row shows a zero amount
        // and two blanks.
        return m_total.of(tranNo, [&](TotalLine &total) {
            if (const auto line = receiptLine(kmsys::records(context()), tranNo, 1)) {
                total.amount = line->AMOUNT.value();
                total.bank = rt::clip(line->GLED_CODE.str());
                total.description = line->DESC.str();
            }
        });
    }

    // Totals remembered from earlier rows must not appear beside newly read ones.
    void forgetRows() override { m_total.forget(); }

    RowMemo<TotalLine> m_total;
};

} // namespace

// Hands the window over without running it, whereas BrowseArReceipt runs its own and returns when
// that is closed.
std::unique_ptr<ui::WindowManager> makeBrowseArReceipt(ui::WindowContext &context, const QString &code)
{
    return std::make_unique<BrowseArReceiptWindow>(context, code);
}

void BrowseArReceipt(ui::WindowContext &context, const QString &code)
{
    BrowseArReceiptWindow window(context, code);
    window.run();
}

void UpdateArReceipt(ui::WindowContext &context, const QString &code)
{
    runForm<UpdateArReceiptWindow>(context, kmdata::Relate_LETRANS, code);
}

// The amount is taken as it stands at the call; the line form shows it and does not work it out
// again.
void UpdateArReceiptItem(ui::WindowContext &context, const rt::Decimal &chequeNotApplied)
{
    runForm<UpdateArReceiptItemWindow>(context, kmdata::Relate_LETXSUB, chequeNotApplied);
}

void ReceiptQuickInsertItem(ui::WindowContext &context)
{
    ReceiptQuickInsertWindow window(context);
    window.run();
}

// The list passes this function by address to startView, so its parameters have to stay as
// startView expects them.
std::unique_ptr<ui::WindowManager> makeViewArReceipt(
    ui::WindowContext &context, const QString &code, std::int64_t tranNo)
{
    return std::make_unique<ViewArReceiptWindow>(context, code, tranNo);
}

} // namespace kmtrade
