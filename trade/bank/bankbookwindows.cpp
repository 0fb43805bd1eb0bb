/*
 * Builds the windows of the bank book: the list of entries, the entry form with its category
 * lines, a read-only view, the statement reconciliation and the list of clearing states. The
 * windows gather input, check it and show results, while entries and clearing states are written
 * by the functions of bankbook.h, whose LedgerResult says whether the unit was kept. Windows of
 * one context share its record buffers (LETRANS, LETXSUB, GLEDGER, GROUP): a list or lookup leaves
 * its row there and the next step picks it up, so a value needed later is copied before another
 * read. Status lists and views run on threads of their own, and a view is told by an event which
 * entry to show. Lock and Unlock go through two function pointers that setBankPosting() has to
 * fill first.
 */
#include "trade/bank/bankbookwindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_gled.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/partnerorder.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/checkaccess.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/products.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/bank/bankaccounts.h"
#include "trade/bank/bankbook.h"
#include "trade/forms/documentform.h"
#include "trade/forms/formparts.h"
#include "trade/forms/lineform.h"
#include "trade/forms/rowsaheadbrowse.h"
#include "trade/forms/runform.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/listedtotals.h"
#include "util/datepicker.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include <optional>
#include <utility>

namespace kmtrade
{

namespace
{

// Takes the bytes as Latin-1, one byte to one character, so literals passed here must not hold
// UTF-8 sequences: a two-byte letter would come out as two characters.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kHelpTopic = s("kestrova.chm::Main_Menu/Bank/BankBook.htm");

// Both pointers stay null until setBankPosting() is called; while one is null, post() answers its
// button with commandNotAvailable().
BankPosting g_lock = nullptr;
BankPosting g_unlock = nullptr;

// Lives on a view's context while its window is open, so its list knows when to stop following.
struct BankViewToken {
    // Set to false by the view's Kill(). The list holds the token by a weak pointer, so it stops
    // following either when this is false or when the token itself is gone.
    bool open = true;
};

// Date 0 means "no date" and shows as an empty text instead of going through the picture;
// typedDate() turns a blank back into 0, so an empty field survives the round trip.
QString shownDate(std::int32_t date)
{
    return date ? rt::FORMAT(date, GV_CSYSTEM.datePicture()) : QString();
}

// A period is one number, year * 100 + month: 200503 gives 200503 / 100 = 2005 and 200503 % 100 =
// 3, shown as "2005-03". Period 0 shows as an empty text.
QString shownPeriod(std::int32_t period)
{
    return period ? QString::asprintf("%04d-%02d", period / 100, period % 100) : QString();
}

// "2005-03", "200503" or "" (0); -1 when the text is no period.
std::int32_t typedPeriod(const QString &text)
{
    QString t = text.trimmed();
    // Dashes go before the conversion, so "2005-03" and "200503" both give 200503. A typed minus
    // sign goes with them, which leaves -1 as the one negative result; callers can therefore test
    // for below 0 to find unreadable text, and 0 for blank.
    t.remove(u'-');
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : -1;
}

// Reads the text with the same system picture that shownDate() writes with, so a date put in a
// field by the one comes back through the other. Blank or all-space text is 0, no date.
std::int32_t typedDate(const QString &text)
{
    return text.trimmed().isEmpty() ? 0
                                    : std::int32_t(rt::DEFORMAT(text.trimmed(), GV_CSYSTEM.datePicture()).toLongLong());
}

// Clipped copies taken out of the A_GLED buffer, so they stay valid after the next read.
struct BankAccount {
    QString code;
    QString name;
};

// The marked accounts: in name order (the first is the list's own) or in code order.
std::vector<BankAccount> markedAccounts(abc::Context &db, bool byName)
{
    // Walks the whole of A_GLED along the chosen key and keeps the records whose MARKING is "Y" or
    // "y". A file that cannot be opened gives the same empty list as a chart with nothing marked,
    // so callers cannot tell the two apart.
    std::vector<BankAccount> out;
    abc::FileManager &accounts = kmdata::Access_A_GLED(db);
    if (!GV_CHKOPEN.OPENFILE(accounts).ok())
        return out;
    auto &agl = kmdata::A_GLED_RECORD(db);
    accounts.clearBuffer();
    accounts.set(accounts.info().keyIndex(byName ? "NAME_KEY" : "GLED_CODE_KEY"));
    // The loop stops at the first next() that is not ok, whatever the reason; a read error ends
    // the list just as the end of the file does, with the accounts found so far.
    while (accounts.next().ok())
        if (rt::clip(agl.MARKING.str()).toUpper() == u"Y")
            out.push_back({ rt::clip(agl.GLED_CODE.str()), rt::clip(agl.NAME.str()) });
    return out;
}

// Looks only among the marked accounts, without regard to case, and gives "" for a code that is
// not marked. Each call walks A_GLED again, so it suits a window title better than a column of a
// list.
QString accountName(abc::Context &db, const QString &code)
{
    for (const BankAccount &a : markedAccounts(db, false))
        if (a.code.compare(rt::clip(code), Qt::CaseInsensitive) == 0)
            return a.name;
    return QString();
}

// The account's name; nullopt when it is not in the chart. The GLEDGER buffer keeps its record.
std::optional<QString> ledgerAccount(abc::Context &db, const QString &code)
{
    abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
    if (!GV_CHKOPEN.OPENFILE(ledger).ok())
        return std::nullopt;
    auto &led = kmdata::GLEDGER_RECORD(db);
    // The lookup has to use the GLEDGER buffer, so the record found there is set aside and put
    // back whether or not the fetch succeeds. Lists call this once per line to show a name, and
    // without the copy each call would replace the account somebody else has just picked.
    const kmdata::GLEDGER_Record kept = led;
    ledger.clearBuffer();
    led.GLED_CODE = rt::clip(code);
    // Stays nullopt unless the keyed read succeeds. An account that exists with a blank name gives
    // an empty string instead, and this difference is what lets ledgerKnown() accept it.
    std::optional<QString> name;
    if (ledger.fetch("GLED_CODE_KEY").ok())
        name = rt::clip(led.NAME.str());
    led = kept;
    return name;
}

// A blank code is answered without a read; an unknown one gives "" as well, so this cannot tell
// whether an account exists. Use ledgerKnown() for that.
QString ledgerName(abc::Context &db, const QString &code)
{
    return rt::clip(code).isEmpty() ? QString() : ledgerAccount(db, code).value_or(QString());
}

bool ledgerKnown(abc::Context &db, const QString &code)
{
    return ledgerAccount(db, code).has_value();
}

// Departments are the GROUP records of TYPE "D", so both key parts are set before the read. Unlike
// ledgerAccount(), this leaves the GROUP buffer changed. A GROUP file that does not open counts as
// an unknown code, which leads departmentAccepted() to the lookup.
bool departmentKnown(abc::Context &db, const QString &code)
{
    abc::FileManager &groups = kmdata::Access_GROUP(db);
    if (!GV_CHKOPEN.OPENFILE(groups).ok())
        return false;
    auto &gro = kmdata::GROUP_RECORD(db);
    groups.clearBuffer();
    gro.TYPE = "D";
    gro.GROUP = rt::clip(code);
    return groups.fetch("GROUP_KEY").ok();
}

// A department entry: blank passes, an unknown code opens the department lookup.
bool departmentAccepted(ui::WindowContext &c, QLineEdit *edit, bool always)
{
    // With `always`, as the "..." buttons pass it, the typed code is not tested and the lookup
    // opens at once, even on a blank or valid department.
    const QString code = rt::clip(edit->text());
    if (!always && (code.isEmpty() || departmentKnown(kmsys::records(c), code)))
        return true;
    if (!c.selectWith([&] { Valid_Group(c, s("D")); })) {
        edit->setFocus();
        return false;
    }
    // The lookup leaves the chosen row in the GROUP buffer, and its code goes into the edit
    // control alone. A form whose record is bound to that control must call updateBuffer()
    // afterwards to have the code in the record.
    edit->setText(rt::clip(kmdata::GROUP_RECORD(kmsys::records(c)).GROUP.str()).left(5));
    return true;
}

// CHECKACCESS2's answer; a refusal shows the no-access message.
bool granted(const QString &answer)
{
    if (accessGranted(answer))
        return true;
    OverWrite2(QString(), QString(), noAccessText());
    return false;
}

QComboBox *accountDrop(QWidget *parent, const char *name, const std::vector<BankAccount> &accounts, bool nameFirst)
{
    auto *drop = new QComboBox(parent);
    drop->setObjectName(s(name));
    // The code travels as the item's data, so the choice is read with currentData() and found with
    // findData(); the shown text may be put together either way without touching that.
    for (const BankAccount &a : accounts)
        drop->addItem(nameFirst ? a.name + s("  ") + a.code : a.code + s("  ") + a.name, a.code);
    return drop;
}

// A drop list of the marked accounts whose open list shows the code and the name in columns of
// their own, a blank row first; the box itself shows the code chosen.
QComboBox *bankAccountChoice(QWidget *parent, const char *name, const std::vector<BankAccount> &accounts)
{
    auto *drop = new QComboBox(parent);
    drop->setObjectName(s(name));
    auto *model = new QStandardItemModel(0, 2, drop);
    model->setHorizontalHeaderLabels({ s("Bank Account code"), s("Account name") });
    model->appendRow({ new QStandardItem, new QStandardItem });
    // The blank row carries an empty code, so leaving it chosen makes bank() empty and
    // headerAccepted() refuses the entry.
    model->item(0)->setData(QString(), Qt::UserRole);
    for (const BankAccount &a : accounts) {
        auto *code = new QStandardItem(a.code);
        code->setData(a.code, Qt::UserRole);
        model->appendRow({ code, new QStandardItem(a.name) });
    }
    auto *view = new QTreeView(drop);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    drop->setModel(model);
    drop->setView(view);
    // A stretched last section ignores its own resize mode, so the stretch is turned off for the
    // name column to follow its contents.
    view->header()->setStretchLastSection(false);
    // Resize modes are set per section and the sections exist only once the view has the model, so
    // this has to come after setModel() and setView().
    for (int column : { 0, 1 })
        view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    return drop;
}

// The row of "OK" and "Cancel" at the foot of a small window.
void addOkCancel(ui::WindowManager &w, std::function<void()> ok)
{
    // OK only runs the callback and closes nothing: the callback posts RequestCompleted itself
    // once the input is good, and simply returns to keep the window open. Cancel posts
    // RequestCancelled, which run() hands to the caller.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    w.addButton(s("OK"), s("OK"), std::move(ok), buttons);
    w.addButton(
        s("Cancel"), s("Cancel"), [&w] { w.post(ui::RequestCancelled); }, buttons);
    w.layout()->addLayout(buttons);
}

// The drop list "BANK_NAME" of the marked accounts (name then code, in code order) at the top of
// a list, on `current`; `chosen` hears the code the user picks.
void addAccountChooser(
    ui::WindowManager &w, const QString &prompt, const QString &current, std::function<void(const QString &)> chosen)
{
    auto *top = new QFormLayout;
    QComboBox *drop = accountDrop(w.window(), "BANK_NAME", markedAccounts(kmsys::records(w.context()), false), true);
    // findData() gives -1 for a code that is not among the marked accounts; the first account is
    // then shown instead of an empty box.
    drop->setCurrentIndex(std::max(0, drop->findData(current)));
    top->addRow(prompt, drop);
    w.layout()->addLayout(top);
    // `activated` comes from the user's pick alone, not from setCurrentIndex(), so presetting the
    // list above does not call `chosen`.
    QObject::connect(drop, &QComboBox::activated, drop,
        [drop, chosen = std::move(chosen)] { chosen(drop->currentData().toString()); });
}

// ------------------------------------------------------------------------------------------
// One category line.

// The titles with two blanks, as they always read; a category line has no quantity and price to
// weigh its amount against.
LineForm::Frame categoryLineFrame()
{
    LineForm::Frame f(kHelpTopic);
    f.adding = s("Adding a  Record");
    f.changing = s("Changing a  Record");
    f.amountField.clear();
    return f;
}

// Edits one category line straight in the LETXSUB buffer. The typed amount lives in SYSTEM9 with
// its sign, while AMOUNT, FOREIGNAMOUNT and DRCR are worked out from it and from the entry's type.
// The entry's header must be in the LETRANS buffer when the form opens, because the line takes its
// number, source, year and period from there.
class UpdateBankItemWindow : public LineForm
{
public:
    UpdateBankItemWindow(ui::WindowContext &context, ui::UnitTableRows &rows, QChar entryType)
        : LineForm(context, s("UpdateBankItem"), rows, categoryLineFrame())
        , m_type(entryType)
    {
        // Gives the line form both ways of keeping a line. The first function copies the LETXSUB
        // buffer into a row and puts it in the open document's draft, where it waits for the
        // entry's OK; the last two insert, update or remove the row in the table itself. The item
        // number is asked for through a function because primeLine() sets it later than this
        // constructor runs.
        writeThrough(
            rows,
            [this](DocumentForm &document) {
                store::Row row;
                kmdata::Access_LETXSUB(kmsys::records(this->context())).rowOfBuffer(row);
                document.putDraftRow(0, row);
                return ui::FileResult {};
            },
            [this] { return std::int16_t(line().ITEMNO); },
            [&rows](bool adding) { return adding ? rows.insertRow() : rows.updateRow(); },
            [&rows] { return rows.removeRow(); });
    }

protected:
    bool preparing() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_GLEDGER(db), &kmdata::Access_GROUP(db) })
            GV_CHKOPEN.openShown(*f);
        // A copy, not a reference: the LETRANS buffer is shared by the whole context, and the line
        // needs the header's values as they were when the form opened.
        m_header = kmdata::LETRANS_RECORD(db);
        return true;
    }

    void showLine() override
    {
        auto &les = line();
        les.SRC_MODULE = rt::clip(m_header.SRC_MODULE.str());
        // A stored line that has an AMOUNT but no FOREIGNAMOUNT gets the second from the first
        // when it is changed: 120.00 and 0 become 120.00 and 120.00. This happens in the buffer
        // and is stored only if the form is.
        if (request() == ui::ChangeRecord && les.FOREIGNAMOUNT.value().isZero() && !les.AMOUNT.value().isZero())
            les.FOREIGNAMOUNT = les.AMOUNT.value();
        // The name is a plain label bound to no field, so each place that sets the code must set
        // the name too.
        m_name->setText(ledgerName(kmsys::records(context()), les.GLED_CODE.str()));
    }

    void primeLine() override
    {
        auto &les = line();
        les.TRAN_NO = m_header.TRAN_NO;
        les.SRC_MODULE = rt::clip(m_header.SRC_MODULE.str());
        les.ITEMNO = nextNumber([&] { return nextBankItem(kmsys::records(context()), m_header.TRAN_NO); });
        // The category takes the side opposite to the bank: a deposit of 100.00 debits the bank
        // account and credits its categories, a payment does the reverse.
        les.DRCR = m_type == u'D' ? s("C") : s("D");
    }

    bool lineAccepted() override
    {
        // The checks below read the record and not the controls, so what was typed has to reach
        // the buffer first.
        updateBuffer();
        if (!categoryAccepted(false) || !departmentAccepted(context(), dept(), false))
            return false;
        // Needed a second time because departmentAccepted() may have written a department from the
        // lookup into the edit control only; without this the line would keep the code typed
        // before it.
        updateBuffer();
        // Also runs when a field is left, but is repeated here so the amounts and the side fit the
        // final SYSTEM9 and type.
        amountAccepted();
        // The line carries the year and period of its header, so both belong to the same
        // accounting period whatever the buffer held before.
        line().TRXYEAR = m_header.YEAR;
        line().TRXPERIOD = m_header.PERIOD;
        return true;
    }

private:
    // A reference to the context's one LETXSUB buffer, which is the line being edited. Reading
    // another LETXSUB record through the same context while the form is open would overwrite the
    // user's input.
    kmdata::LETXSUB_Record &line() { return kmdata::LETXSUB_RECORD(kmsys::records(context())); }
    QLineEdit *field(const char *name) const { return qobject_cast<QLineEdit *>(control(s(name))); }
    QLineEdit *dept() const { return field("DEPT"); }

    void buildFields() override
    {
        auto *form = new QFormLayout;
        layout()->insertLayout(0, form);
        setFieldLayout(form);
        addField(s("Category Code:"), s("GLED_CODE"), s("@s10"));
        addFieldButton(s("GLED_CODE"), s("PickGLED_CODE"), s("..."), [this] { categoryAccepted(true); });
        m_name = new QLabel(window());
        m_name->setObjectName(s("NAME"));
        // The name on the code's own row, after its lookup button.
        QLayoutItem *codeRow = form->itemAt(form->rowCount() - 1, QFormLayout::FieldRole);
        // The field and its lookup button share a box layout in the form's row; the name joins
        // them there and takes the spare width. Should the row be built some other way, the name
        // gets a row of its own.
        if (auto *box = codeRow ? qobject_cast<QBoxLayout *>(codeRow->layout()) : nullptr)
            box->addWidget(m_name, 1);
        else
            form->addRow(QString(), m_name);
        addField(s("Department:"), s("DEPT"), s("@s5"));
        addFieldButton(s("DEPT"), s("PickDEPT"), s("..."), [this] { departmentAccepted(context(), dept(), true); });
        addField(s("Amount:"), s("SYSTEM9"), s("@n-14.2"));
        addField(s("Description:"), s("DESC"), s("@s40"));
        setFieldLayout(nullptr);
        // A line that is only viewed gets no checks: nothing is connected, so leaving a field can
        // neither open a lookup nor alter the buffer.
        if (request() == ui::ViewRecord)
            return;
        if (QLineEdit *code = field("GLED_CODE"))
            QObject::connect(code, &QLineEdit::editingFinished, code, [this] {
                // categoryAccepted() takes the code from the record, so the typed text must be
                // moved there first; otherwise the previous code would be tested.
                updateBuffer();
                categoryAccepted(false);
            });
        if (QLineEdit *amount = field("SYSTEM9"))
            QObject::connect(amount, &QLineEdit::editingFinished, amount, [this] {
                updateBuffer();
                amountAccepted();
            });
    }

    // Settles the code held in the record. A blank or known code passes and only refreshes the
    // name; an unknown one, or any code with `always`, opens the ledger lookup. Leaving the lookup
    // without a choice gives false and puts the focus back on the code.
    bool categoryAccepted(bool always)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        const QString code = rt::clip(line().GLED_CODE.str());
        if (!always && (code.isEmpty() || ledgerKnown(db, code))) {
            m_name->setText(ledgerName(db, code));
            return true;
        }
        if (!c.selectWith([&] { Valid_GL_Detail(c); })) {
            focusOn(*this, "GLED_CODE");
            return false;
        }
        // The lookup leaves its row in the GLEDGER buffer. The code goes from there into the
        // record, and updateEntries() then shows it in the control; skipping that step would let
        // the next updateBuffer() bring the old text back.
        const QString chosen = rt::clip(kmdata::GLEDGER_RECORD(db).GLED_CODE.str());
        line().GLED_CODE = chosen;
        updateEntries();
        m_name->setText(ledgerName(db, chosen));
        return true;
    }

    void amountAccepted()
    {
        auto &les = line();
        // The sign stays in SYSTEM9 alone: -50.00 typed gives AMOUNT and FOREIGNAMOUNT 50.00. The
        // side set here follows the type and not the sign; saveBankEntry() writes the category
        // sides again with the entry.
        les.AMOUNT = les.SYSTEM9.value().abs();
        les.FOREIGNAMOUNT = les.AMOUNT.value();
        les.DRCR = m_type == u'D' ? s("C") : s("D");
    }

    // 'D' or 'P' as the entry form showed it when this line was opened. The type may still be
    // changed there afterwards, which is why the sides are settled again when the entry is saved.
    QChar m_type;
    kmdata::LETRANS_Record m_header;
    QLabel *m_name = nullptr;
};

// ------------------------------------------------------------------------------------------
// The entry form.

DocumentForm::Frame entryFrame()
{
    DocumentForm::Frame frame { s("Adding a Bank Book Record"), s("Changing a Bank Book Record"), kHelpTopic,
        s("DOC_NO"), rt::Icon::Exclamation };
    frame.lockedText = lockedNoChangeText();
    frame.kindName = s("bank book entry");
    frame.kindNumberField = "DOC_NO";
    return frame;
}

// Edits two records in one form: the header, bound to its fields through the LETRANS buffer, and
// the total line, whose bank, type, amount, description, department and detail sit in unbound
// controls that loadStored() fills and edited() reads. The category lines are edited by
// UpdateBankItemWindow. An entry can be saved only when its amount equals the sum of these lines.
class UpdateBankRegisterWindow : public DocumentForm
{
public:
    UpdateBankRegisterWindow(ui::WindowContext &context, ui::UnitTableRows &rows, const QString &bank)
        : DocumentForm(context, s("UpdateBankRegister"), rows, entryFrame())
        , m_listBank(rt::clip(bank))
    {
        // Replaces the plain row write: OK stores header, total line and category sides in one
        // unit through save(). The flag for adding is ignored because a new entry already has its
        // header stored by reserve(), so both cases take the same path.
        rows.write = [this](bool) { return save(); };
        // Deleting goes by the number in the buffer and takes the lines with the header.
        // `this->context()` is written out because the constructor's parameter hides the member
        // function of the same name.
        rows.erase = [this] { return shownResult(deleteBankEntry(kmsys::records(this->context()), header().TRAN_NO)); };
    }

    rt::Level Init() override
    {
        const rt::Level level = DocumentForm::Init();
        // A form opened on an entry grows to its designed size.
        if (level == rt::Level::Benign && request() != ui::DeleteRecord)
            window()->resize(window()->sizeHint().expandedTo(QSize(760, 560)));
        return level;
    }

protected:
    void openFiles() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_GLEDGER(db), &kmdata::Access_GROUP(db),
                 &kmdata::Access_LETXSUB(db), &kmdata::Access_A_GLED(db) })
            GV_CHKOPEN.openShown(*f);
    }

    Rows documentRows() override
    {
        abc::Context &db = kmsys::records(context());
        // Lines are taken from 11 on, which keeps the total line (item 1) out of the list and out
        // of the category sum. SYSTEM9 is the amount as typed, sign included. The type is asked
        // for when a line form opens, so a line always gets the type shown at that moment.
        return { &kmdata::Access_LETRANS(db), "TRAN_NO_KEY", "TRAN_NO",
            { { &kmdata::Access_LETXSUB(db), "TRAN_NO_KEY", {} } }, 11,
            [this](ui::WindowContext &c) { UpdateBankItem(c, type()); }, "SYSTEM9", -1, true };
    }

    bool mayOpen() override
    {
        if (request() == ui::DeleteRecord || request() == ui::ChangeRecord) {
            // Refused before anything is written, a missing total line included.
            const QString problem = bankEntryRefusal(header(), request());
            if (!problem.isEmpty()) {
                inform(problem);
                return false;
            }
        }
        // A new entry is preset to the list's account, so without one it is refused here, before
        // reserve() would number and store a header.
        if (request() == ui::InsertRecord && m_listBank.isEmpty()) {
            inform(s("Bank account is blank. Retry function. | "));
            return false;
        }
        return true;
    }


    bool showDocument() override
    {
        if (request() != ui::InsertRecord)
            return loadStored();
        selectBank(m_listBank);
        // Index 0 is Deposit and 1 is Payment, the order type() relies on; a new entry starts as a
        // payment of zero.
        m_type->setCurrentIndex(1);
        m_amount->setText(money(rt::Decimal()));
        return true;
    }

    bool reserve() override
    {
        // Stores the header at once so that it has a number and lines can hang on it; the new
        // record is left in the LETRANS buffer, which is where header() finds it. m_manual tells
        // whether the user has to type the document number.
        const LedgerResult r = newBankEntry(kmsys::records(context()), m_manual, documentHold());
        if (!r.ok()) {
            inform(r.message);
            return false;
        }
        // Remembered so that leftUnsaved() can remove this very entry if the form is left without
        // OK. It stays 0 for an entry that was already stored.
        m_reserved = header().TRAN_NO;
        return true;
    }

    // Runs the checks from the most basic on and stops at the first that fails, with the focus on
    // the field concerned where there is one. saveBankEntry() repeats the tests of bank, sum and
    // number on stored data inside its unit, so these serve to tell the user early.
    bool headerAccepted() override
    {
        updateBuffer();
        // Deleted elsewhere meanwhile: said in plain words before any other check.
        if (const QString gone = draftGoneRefusal(); !gone.isEmpty()) {
            inform(gone);
            return false;
        }
        if (bank().isEmpty()) {
            inform(s("Bank account field is empty.|Cancel and retry key in."));
            m_bank->setFocus();
            return false;
        }
        // The amount must match the lines exactly: 100.00 against lines of 60.00 and 40.00 gives 0
        // and passes, while 60.00 and 30.00 leave 10.00 and are refused.
        if (!diff().isZero()) {
            inform(s("Allocation amount not balance."));
            m_amount->setFocus();
            return false;
        }
        // The number is tested first; the department, which may open a lookup window, is looked at
        // only when the number is good.
        return numberAccepted() && departmentAccepted(context(), m_dept, false);
    }

    void leftUnsaved() override
    {
        abc::Context &db = kmsys::records(context());
        // Passes on what a discard would need: the request, the reserved number and the function
        // that deletes the reserved header with its lines.
        leaveUnsaved(db, request(), m_reserved, 0, [&] { return discardBankEntry(db, m_reserved); });
    }

    QString closingNote() override
    {
        // headerAccepted() will not take a change whose lines do not add up to the amount, so the
        // note names that reason in place of the general one.
        if (request() == ui::ChangeRecord && !diff().isZero())
            return s("Allocation amount not balance.");
        return DocumentForm::closingNote();
    }

private:
    kmdata::LETRANS_Record &header() { return kmdata::LETRANS_RECORD(kmsys::records(context())); }
    QString bank() const { return rt::clip(m_bank->currentData().toString()); }
    QChar type() const { return m_type->currentIndex() == 0 ? u'D' : u'P'; }
    // Positive while the lines fall short of the typed amount: 250.00 typed with 200.00 allocated
    // gives 50.00. It uses the sum last stored by showTotals(), so that has to be current.
    rt::Decimal diff() const { return typedAmount(m_amount->text()) - m_totalCategories; }

    BankEntrySave edited()
    {
        // Gathers a separate copy of the header and the total line's controls, so saving works on
        // this and not on the live buffer. The caller must have run updateBuffer(), or header
        // fields just typed are missing from the copy.
        BankEntrySave e;
        e.header = header();
        e.bank = bank();
        e.type = type();
        e.amount = typedAmount(m_amount->text());
        e.description = m_desc1->text();
        e.dept = rt::clip(m_dept->text());
        e.detail = m_desc2->toPlainText();
        return e;
    }

    void buildFields() override
    {
        abc::Context &db = kmsys::records(context());
        const bool readOnly = request() == ui::ViewRecord;
        auto *tabs = new QTabWidget(window());
        layout()->insertWidget(0, tabs);
        auto *general = new QWidget(tabs);
        auto *page = new QVBoxLayout(general);
        auto *form = new QFormLayout;
        page->addLayout(form);
        tabs->addTab(general, s("General"));
        setFieldLayout(form);
        addField(s("Document No:"), s("DOC_NO"), s("@s10"));
        addField(s("Date:"), s("DOC_DATE"), GV_CSYSTEM.datePicture());
        addFieldButton(s("DOC_DATE"), s("Calendar"), s("..."), [this] { pickLedgerDate(*this, header()); });
        setFieldLayout(nullptr);
        // The bank, description, department, type and amount belong to the total line and not to
        // the LETRANS header, so they are built by hand instead of with addField(). The field
        // layout is switched off and on around them to keep the rows in order.
        m_bank = bankAccountChoice(window(), "BANKGL", markedAccounts(db, false));
        m_bank->setEnabled(!readOnly);
        form->addRow(s("Bank Account:"), m_bank);
        setFieldLayout(form);
        addField(s("Check No:"), s("REF_NO"), s("@s10"));
        setFieldLayout(nullptr);
        m_desc1 = formEntry(window(), form, s("Description:"), "DESC1", 40);
        m_dept = new QLineEdit(window());
        m_dept->setObjectName(s("DEPT"));
        m_dept->setMaxLength(5);
        auto *deptRow = new QHBoxLayout;
        deptRow->addWidget(m_dept, 1);
        if (!readOnly)
            addButton(
                s("PickDEPT"), s("..."), [this] { departmentAccepted(context(), m_dept, true); }, deptRow);
        form->addRow(s("Dept:"), deptRow);
        m_type = new QComboBox(window());
        m_type->setObjectName(s("AMT_TYPE"));
        m_type->addItems({ s("Deposit"), s("Payment") });
        m_type->setEnabled(!readOnly);
        form->addRow(s("Type:"), m_type);
        m_amount = formEntry(window(), form, s("Amount:"), "BANKAMT", 16);
        page->addWidget(new QLabel(s("Category Allocation"), general));
        QTreeWidget *lines = addLineList(
            general, { s("Category Code"), s("Category Description"), s("Amount"), s("Description"), s("Department") });
        lines->setMinimumHeight(140);
        page->addWidget(lines);
        auto *lineButtons = new QHBoxLayout;
        if (!readOnly)
            addLineButtons(lineButtons);
        lineButtons->addStretch();
        auto *figures = new QFormLayout;
        lineButtons->addLayout(figures);
        page->addLayout(lineButtons);
        m_totCat = formDisplay(general, figures, s("Category Total:"), "TOT_CAT");
        m_diff = formDisplay(general, figures, s("Difference:"), "DIFF");

        auto *more = new QWidget(tabs);
        auto *moreForm = new QFormLayout(more);
        tabs->addTab(more, s("General (Cont.)"));
        setFieldLayout(moreForm);
        // This DESC is the header's own and holds the payee. The "Description" on the first tab,
        // DESC1, is the DESC of the total line, so the two must not be mixed up when fields are
        // moved.
        addField(s("Payee:"), s("DESC"), s("@s40"));
        setFieldLayout(nullptr);
        m_desc2 = new QPlainTextEdit(more);
        m_desc2->setObjectName(s("DESC2"));
        m_desc2->setReadOnly(readOnly);
        moreForm->addRow(s("Detailed Description:"), m_desc2);
        auto *help = new QHBoxLayout;
        help->addStretch();
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, help);
        layout()->insertLayout(1, help);
        // In a view nothing is connected, so no check, lookup or date change can start from a
        // field.
        if (readOnly)
            return;
        if (auto *number = qobject_cast<QLineEdit *>(control(s("DOC_NO"))))
            QObject::connect(number, &QLineEdit::editingFinished, number, [this] { numberAccepted(); });
        if (auto *date = qobject_cast<QLineEdit *>(control(s("DOC_DATE"))))
            QObject::connect(date, &QLineEdit::editingFinished, date, [this] { takeLedgerDate(*this, header()); });
        QObject::connect(m_amount, &QLineEdit::editingFinished, m_amount, [this] { refreshLines(); });
        QObject::connect(
            m_dept, &QLineEdit::editingFinished, m_dept, [this] { departmentAccepted(context(), m_dept, false); });
    }

    void selectBank(const QString &code)
    {
        // MatchFixedString compares the whole code without regard to case. A code that is no
        // longer among the marked accounts gives -1 and falls back to row 0, the blank one, so the
        // user has to choose an account before OK is accepted.
        const int at = m_bank->findData(rt::clip(code), Qt::UserRole, Qt::MatchFixedString);
        m_bank->setCurrentIndex(std::max(0, at));
    }

    // Opens a change: a missing total line shows blank, a deposit; OK writes it with the entry.
    bool loadStored()
    {
        abc::Context &db = kmsys::records(context());
        auto &let = header();
        if (!bankTotalLine(db, let.TRAN_NO)) {
            // A draft keeps its changes until OK, so nothing is stored for it here. A form that is
            // not drafting adds the missing total line at once, and a failure of that write makes
            // showDocument() fail.
            if (!drafting()) {
                const LedgerResult r = ensureBankTotalLine(db, let, m_listBank);
                if (!r.ok()) {
                    inform(r.message);
                    return false;
                }
            }
            m_amount->setText(money(rt::Decimal()));
            m_type->setCurrentIndex(0);
            return true;
        }
        const kmdata::LETXSUB_Record total = *bankTotalLine(db, let.TRAN_NO);
        selectBank(total.GLED_CODE.str());
        m_desc1->setText(rt::clip(total.DESC.str()));
        m_dept->setText(rt::clip(total.DEPT.str()).left(5));
        m_desc2->setPlainText(rt::clip(total.DESC2.str()).left(180));
        // Seen from the bank, money coming in is a debit, so "D" on the total line is a deposit
        // and anything else shows as a payment.
        m_type->setCurrentIndex(rt::clip(total.DRCR.str()).toUpper() == u"D" ? 0 : 1);
        m_amount->setText(money(total.AMOUNT.value()));
        // An older header without a currency gets the system's; the value sits in the buffer and
        // is stored with the entry, not before.
        if (rt::clip(let.CUR.str()).isEmpty())
            let.CUR = rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
        return true;
    }

    bool numberAccepted()
    {
        updateBuffer();
        // The entry's own TRAN_NO goes along so that its stored record is not taken for a
        // duplicate of itself.
        const QString problem = bankNumberProblem(kmsys::records(context()), header().DOC_NO.str(), header().TRAN_NO);
        if (problem.isEmpty())
            return true;
        inform(problem);
        focusOn(*this, "DOC_NO");
        return false;
    }

    // The category lines, with TOT_CAT and DIFF.
    void listLine() override
    {
        abc::Context &db = kmsys::records(context());
        // Called with one category line in the LETXSUB buffer. It shows SYSTEM9, the amount with
        // its typed sign, because the category total is made of these values; AMOUNT has lost the
        // sign. The item number is kept with the row to find the line again.
        const auto &l = kmdata::LETXSUB_RECORD(db);
        addLine({ rt::clip(l.GLED_CODE.str()), ledgerName(db, l.GLED_CODE.str()), money(l.SYSTEM9.value()),
                    rt::clip(l.DESC.str()), rt::clip(l.DEPT.str()).left(5) },
            std::int16_t(l.ITEMNO));
    }

    void showTotals() override
    {
        // The sum has to be stored before diff() is called two lines on, since diff() subtracts
        // this member.
        m_totalCategories = lineTotals().amount;
        m_totCat->setText(money(m_totalCategories));
        m_diff->setText(money(diff()));
    }

    ui::FileResult save()
    {
        // A local copy that saveBankEntry() may alter. The `lines` function captures this form but
        // runs only during the call below, while the form is certainly alive.
        BankEntrySave e = edited();
        // The category lines are written first, in the save's unit.
        if (drafting())
            e.lines = [this](QString &refusal) { return writeDraft(refusal); };
        const LedgerResult r = saveBankEntry(kmsys::records(context()), e);
        // The header as it was saved goes back into the LETRANS buffer only after success. After a
        // failure this form puts nothing back, and the message comes from shownResult().
        if (r.ok())
            header() = e.header;
        return shownResult(r);
    }

    // The account the list stood on when it opened the form: the preset bank of a new entry and
    // the account given to a missing total line.
    QString m_listBank;
    std::int64_t m_reserved = 0;
    // Written by showTotals() and read by diff(); zero until the lines have been listed for the
    // first time.
    rt::Decimal m_totalCategories;
    QComboBox *m_bank = nullptr;
    QComboBox *m_type = nullptr;
    QLineEdit *m_amount = nullptr;
    QLineEdit *m_desc1 = nullptr;
    QLineEdit *m_dept = nullptr;
    QPlainTextEdit *m_desc2 = nullptr;
    QLabel *m_totCat = nullptr;
    QLabel *m_diff = nullptr;
};

// ------------------------------------------------------------------------------------------
// The view.

class ViewBankRegisterWindow : public ui::WindowManager
{
public:
    // Shows one entry read-only. The window can outlive the choice it was opened with: each
    // kBankViewEvent makes it load another entry into the same controls.
    ViewBankRegisterWindow(ui::WindowContext &context, std::int64_t tranNo)
        : WindowManager(context, s("ViewBankRegister"))
        , m_tranNo(tranNo)
    {
    }

    void Kill() override
    {
        // Marked closed before the base class takes the window down, so the list stops posting
        // entry numbers to this thread. A context without a token, one not started by startView(),
        // is accepted too.
        if (auto *token = context().find<BankViewToken>())
            token->open = false;
        WindowManager::Kill();
    }

    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        if (event == ui::WindowEvent::UserEvent) {
            // The value arrives as a list: the event's number first, then the TRAN_NO, as posted
            // by followCurrentRow(). User events with another number go on to the base class.
            const QVariantList v = value.toList();
            if (v.value(0).toInt() == kBankViewEvent) {
                load(v.value(1).toLongLong());
                return rt::Level::Notify;
            }
        }
        return WindowManager::TakeWindowEvent(event, value);
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_A_LETRANS(db), &kmdata::Access_GLEDGER(db) })
            if (!GV_CHKOPEN.OPENFILE(*f).ok())
                return rt::Level::Notify;
        setTitle(s("Active View - Cash Book"));
        setHelpTopic(kHelpTopic);
        const auto [left, right] = addFormColumns(layout());
        // The second name of a pair is the control's name, by which load() fills it through set().
        // A name changed here must be changed there too.
        const std::pair<const char *, const char *> leftFields[] = { { "Document No:", "DOC_NO" },
            { "Date:", "DOC_DATE" }, { "Checke No:", "REF_NO" }, { "Cash/Bank Account:", "BANKGL" } };
        for (const auto &[prompt, name] : leftFields)
            formEntry(window(), left, s(prompt), name, 60, true);
        const std::pair<const char *, const char *> rightFields[] = { { "Type:", "AMT_TYPE" }, { "Payee:", "DESC" },
            { "Description:", "DESC1" }, { "Dept:", "DEPT" }, { "Detailed Description:", "DESC2" } };
        for (const auto &[prompt, name] : rightFields)
            formEntry(window(), right, s(prompt), name, 180, true);
        m_lines = new QTreeWidget(window());
        m_lines->setObjectName(s("Lines"));
        m_lines->setRootIsDecorated(false);
        m_lines->setHeaderLabels(
            { s("Category"), s("Category Description"), s("Dr/Cr"), s("Amount"), s("Description"), s("Department") });
        m_lines->setMinimumHeight(160);
        layout()->addWidget(m_lines);
        auto *figures = new QFormLayout;
        m_total = formDisplay(window(), figures, s("Total:"), "NET_TOT");
        layout()->addLayout(figures);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        load(m_tranNo);
        window()->resize(window()->sizeHint().expandedTo(QSize(760, 480)));
        return rt::Level::Benign;
    }

private:
    void set(const char *name, const QString &text) { showText(*this, name, text); }

    // Fills the whole window for one entry and can run any number of times. Without a total line
    // the bank, type, description, department and detail are set to blank, so nothing of the entry
    // shown before remains.
    void load(std::int64_t tranNo)
    {
        abc::Context &db = kmsys::records(context());
        m_tranNo = tranNo;
        const kmdata::LETRANS_Record let = storedLedgerHeader(db, tranNo);
        const auto total = bankTotalLine(db, tranNo);
        set("DOC_NO", rt::clip(let.DOC_NO.str()));
        set("DOC_DATE", shownDate(std::int32_t(let.DOC_DATE)));
        set("REF_NO", rt::clip(let.REF_NO.str()));
        set("DESC", rt::clip(let.DESC.str()));
        set("BANKGL", total ? rt::clip(total->GLED_CODE.str()) : QString());
        set("AMT_TYPE", total ? (rt::clip(total->DRCR.str()).toUpper() == u"D" ? s("Debit") : s("Credit")) : QString());
        set("DESC1", total ? rt::clip(total->DESC.str()) : QString());
        set("DEPT", total ? rt::clip(total->DEPT.str()).left(5) : QString());
        set("DESC2", total ? rt::clip(total->DESC2.str()).left(180) : QString());
        m_lines->clear();
        rt::Decimal sum;
        // Number 0 stands for no entry, as when the view is started on an empty list, and then no
        // lines are read. The temporary vector lives until the loop ends, so the reference to its
        // elements is good throughout.
        for (const kmdata::LETXSUB_Record &l : tranNo ? bankLines(db, tranNo) : std::vector<kmdata::LETXSUB_Record>()) {
            sum += l.AMOUNT.value();
            new QTreeWidgetItem(m_lines,
                { rt::clip(l.GLED_CODE.str()), ledgerName(db, l.GLED_CODE.str()),
                    rt::clip(l.DRCR.str()).toUpper() == u"D" ? s("Dr") : s("Cr"), money(l.AMOUNT.value()),
                    rt::clip(l.DESC.str()), rt::clip(l.DEPT.str()).left(5) });
        }
        m_total->setText(money(sum));
    }

    std::int64_t m_tranNo = 0;
    QTreeWidget *m_lines = nullptr;
    QLabel *m_total = nullptr;
};

// ------------------------------------------------------------------------------------------
// Reconciliation.

class StatementWindow : public ui::WindowManager
{
public:
    StatementWindow(ui::WindowContext &context)
        : WindowManager(context, s("BankReconciliation"))
    {
    }

    // The answers for the caller, to be read after run() has returned RequestCompleted. Init()
    // already puts default dates in `opening` and `ending`, so their being filled does not mean
    // the user confirmed them.
    rt::Decimal balance;
    std::int32_t opening = 0, ending = 0, period = 0;

    rt::Level Init() override
    {
        setTitle(s("Enter Bank Statement Details"));
        setHelpTopic(kHelpTopic);
        auto *form = new QFormLayout;
        layout()->addLayout(form);
        ending = std::int32_t(GV_CSYSTEM.KM.CUR_END_DATE);
        opening = std::int32_t(GV_CSYSTEM.KM.CUR_START_DATE);
        m_balance = formEntry(window(), form, s("Bank Statement ending balance:"), "STM_BAL_E", 16);
        m_balance->setText(money(rt::Decimal()));
        m_opening = formEntry(window(), form, s("Bank Statement opening date:"), "STM_DT_O", 12);
        m_opening->setText(shownDate(opening));
        m_ending = formEntry(window(), form, s("Bank Statement ending date:"), "STM_DT_E", 12);
        m_ending->setText(shownDate(ending));
        m_period = formEntry(window(), form, s("Bank Statement period:"), "STM_PRD", 8);
        // The proposed period is the month of the ending date: 31 March 2005 gives 2005 * 100 + 3
        // = 200503, shown as "2005-03". Without an ending date the field starts blank.
        m_period->setText(shownPeriod(ending ? rt::yearOf(ending) * 100 + rt::monthOf(ending) : 0));
        for (QLineEdit *e : { m_opening, m_ending, m_period })
            QObject::connect(e, &QLineEdit::editingFinished, e, [this, e] {
                if (value(e) <= 0)
                    refuse(e);
            });
        addOkCancel(*this, [this] { accept(); });
        return rt::Level::Benign;
    }

private:
    // Picks the parser by field. Callers test for <= 0, which catches a blank field (0) as well as
    // a period that cannot be read (-1).
    std::int32_t value(QLineEdit *e) const { return e == m_period ? typedPeriod(e->text()) : typedDate(e->text()); }

    void refuse(QLineEdit *e)
    {
        QApplication::beep();
        e->setFocus();
    }

    void accept()
    {
        // All three fields are tested again before any answer is stored, since OK can be pressed
        // on a field that was never entered. The first bad one gets the focus and the window stays
        // open.
        for (QLineEdit *e : { m_opening, m_ending, m_period })
            if (value(e) <= 0)
                return refuse(e);
        balance = typedAmount(m_balance->text());
        opening = value(m_opening);
        ending = value(m_ending);
        period = value(m_period);
        post(ui::RequestCompleted);
    }

    QLineEdit *m_balance = nullptr;
    QLineEdit *m_opening = nullptr;
    QLineEdit *m_ending = nullptr;
    QLineEdit *m_period = nullptr;
};

// The first and last cheque number of a range the reconciliation marks as cleared.
class MarkChequeRangeWindow : public ui::WindowManager
{
public:
    explicit MarkChequeRangeWindow(ui::WindowContext &context)
        : WindowManager(context, s("MarkChequeRange"))
    {
    }

    // The texts as typed, set only by OK; markChequeRange() decides whether they are compared as
    // numbers or as text.
    QString from, to;

    rt::Level Init() override
    {
        setTitle(s("Mark range of cheques as cleared"));
        setHelpTopic(kHelpTopic);
        auto *form = new QFormLayout;
        layout()->addLayout(form);
        m_from = formEntry(window(), form, s("Mark cheque number:"), "CHQ_FROM", 10);
        m_to = formEntry(window(), form, s("to"), "CHQ_TO", 10);
        addOkCancel(*this, [this] {
            // Only the first number is required; without it OK puts the focus there and the window
            // stays open.
            if (m_from->text().trimmed().isEmpty())
                return m_from->setFocus();
            from = m_from->text();
            to = m_to->text();
            post(ui::RequestCompleted);
        });
        return rt::Level::Benign;
    }

private:
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
};

// Works on a list in memory: marking, sorting and ranges change m_lines only, and nothing is
// stored until "Save marked items". Exit therefore drops the marks without anything to undo.
class ReconciliationWindow : public ui::WindowManager
{
public:
    ReconciliationWindow(ui::WindowContext &context, const QString &bank, const rt::Decimal &balance,
        std::int32_t ending, std::int32_t period)
        : WindowManager(context, s("BankReconciliation"))
        , m_bank(bank)
        , m_balance(balance)
        , m_ending(ending)
        , m_period(period)
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        setTitle(s("Bank reconciliation for ") + accountName(db, m_bank));
        setHelpTopic(kHelpTopic);
        // Created ahead of the other controls because the load below reports into it; it takes its
        // place at the foot of the layout further down.
        m_progress = new QLabel(window());
        m_progress->setObjectName(s("MSG1"));
        const Reconciliation loaded = loadReconciliation(db, m_bank, m_ending, m_period, [this](const QString &t) {
            m_progress->setText(t);
            // Lets the label repaint during a long load while holding back mouse and keyboard, so
            // the user cannot act on a window that is only half built.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        m_progress->clear();
        m_lines = loaded.open;
        m_cleared = loaded.cleared;
        layout()->addWidget(new QLabel(s("Use mouse pointer to mark or unmark cleared item"), window()));
        auto *orderRow = new QFormLayout;
        m_order = new QComboBox(window());
        m_order->setObjectName(s("ORDERDESC"));
        // The index is cast straight to ReconOrder, so these texts must keep the order of the
        // enum: Cheque, Date, Amount, Document. The list arrives in cheque number order, which
        // fits the first one being preselected.
        m_order->addItems({ s("Cheque No"), s("Date"), s("Amount"), s("Document No") });
        orderRow->addRow(s("Order By:"), m_order);
        layout()->addLayout(orderRow);
        m_list = new QTreeWidget(window());
        m_list->setObjectName(s("Lines"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels({ s("Check No"), s("Date"), s("Amount"), s("Document No"), s("Description") });
        m_list->setMinimumSize(700, 220);
        layout()->addWidget(m_list);
        auto *marks = new QHBoxLayout;
        addButton(
            s("SelectAll"), s("Select All"), [this] { markAll(true); }, marks);
        addButton(
            s("ClearAll"), s("Clear All"), [this] { markAll(false); }, marks);
        addButton(
            s("MarkRange"), s("Mark &Range..."), [this] { markRange(); }, marks);
        marks->addStretch();
        layout()->addLayout(marks);
        auto *figures = new QFormLayout;
        m_dr = formDisplay(window(), figures, s("Deposits, Debits:"), "MK_DR");
        m_cr = formDisplay(window(), figures, s("Cheques, Credits:"), "MK_CR");
        m_reg = formDisplay(window(), figures, s("(A) Cleared Balance:"), "REG_BAL");
        formDisplay(window(), figures, s("(B) Bank statement ending balance:"), "STM_BAL_D")->setText(money(m_balance));
        m_diff = formDisplay(window(), figures, s("Difference (A) - (B):"), "DIFF_S");
        layout()->addLayout(figures);
        layout()->addWidget(m_progress);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("Exit"), s("E&xit without save"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            s("Save"), s("&Save marked items"), [this] { save(); }, buttons);
        layout()->addLayout(buttons);
        fill();
        QObject::connect(m_list, &QTreeWidget::itemChanged, m_list, [this](QTreeWidgetItem *item) {
            // Column 0 holds the line's index in m_lines. It is right only because each change of
            // the vector's order is followed by fill(), which numbers the rows afresh.
            m_lines[std::size_t(item->data(0, Qt::UserRole).toInt())].marked = item->checkState(0) == Qt::Checked;
            showTotals();
        });
        QObject::connect(m_order, &QComboBox::activated, m_order, [this](int index) {
            m_progress->setText(s("Ordering List, please wait..."));
            // Sorting moves the lines under the rows' stored indexes, so fill() must follow before
            // a check mark can be handled. The marks travel with the lines and are kept.
            sortReconciliation(m_lines, ReconOrder(index));
            fill();
            m_progress->clear();
        });
        window()->resize(window()->sizeHint().expandedTo(QSize(760, 560)));
        return rt::Level::Benign;
    }

private:
    void fill()
    {
        // Without this, setCheckState() below would emit itemChanged before the row has its index;
        // the handler would read 0 and overwrite the mark of the first line. The tree still
        // repaints, as its model is not blocked. With the handler silent, the totals are refreshed
        // once at the end.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const ReconLine &l = m_lines[i];
            auto *item = new QTreeWidgetItem(
                m_list, { l.chequeNo, shownDate(l.date), money(l.amount), l.documentNo, l.description });
            item->setCheckState(0, l.marked ? Qt::Checked : Qt::Unchecked);
            item->setData(0, Qt::UserRole, int(i));
        }
        showTotals();
    }

    void markAll(bool on)
    {
        for (ReconLine &l : m_lines)
            l.marked = on;
        fill();
    }

    void markRange()
    {
        MarkChequeRangeWindow range(context());
        if (range.run() != ui::RequestCompleted)
            return;
        // Adds marks to those already set, and fill() then shows them and brings the totals up to
        // date.
        markChequeRange(m_lines, range.from, range.to);
        fill();
    }

    void showTotals()
    {
        const MarkedTotals t = markedTotals(m_lines);
        // (A) is what was cleared before plus the marked deposits less the marked cheques, both
        // held as positive sums. With 1,000.00 cleared, 300.00 in deposits and 120.00 in cheques
        // it is 1,180.00; against a statement of 1,200.00 the difference shown is -20.00.
        const rt::Decimal reg = m_cleared + t.deposits - t.cheques;
        m_dr->setText(money(t.deposits));
        m_cr->setText(money(t.cheques));
        m_reg->setText(money(reg));
        m_diff->setText(money(reg - m_balance));
    }

    void save()
    {
        // Collects the documents open for change elsewhere. Their lines are left uncleared while
        // the rest is saved, so a result that is ok can still come with names to report.
        QStringList inUse;
        const LedgerResult r
            = saveReconciliation(kmsys::records(context()), m_lines, m_period, inUse, [this](const ReconLine &l) {
                  m_progress->setText(s("Marking ") + QString::number(l.tranNo) + u' ' + l.description);
              });
        if (!r.ok())
            inform(s("Error in updating marked items.|File error: ") + r.fileError.text() + s("\r\nFile: ")
                + r.fileError.file);
        else if (!inUse.isEmpty())
            inform(inUseNote(inUse, s("not cleared")) + s(" Press OK button to continue."));
        // Posted whatever the result, so the window closes after a failure too; as the unit then
        // wrote nothing, the marks have to be made again in a new reconciliation.
        post(ui::RequestCompleted);
    }

    QString m_bank;
    rt::Decimal m_balance;
    std::int32_t m_ending;
    std::int32_t m_period;
    // The part of (A) found at loading; marking does not change it, showTotals() adds to it on the
    // fly.
    rt::Decimal m_cleared;
    std::vector<ReconLine> m_lines;
    QTreeWidget *m_list = nullptr;
    QComboBox *m_order = nullptr;
    QLabel *m_dr = nullptr;
    QLabel *m_cr = nullptr;
    QLabel *m_reg = nullptr;
    QLabel *m_diff = nullptr;
    QLabel *m_progress = nullptr;
};

// ------------------------------------------------------------------------------------------
// The status of one line, and the quick update.

class UpdateCashBookStatusWindow : public ui::WindowManager
{
public:
    // Keeps its own copy of the line and header, so later reads through the shared buffers cannot
    // change what the window shows or which line it updates.
    UpdateCashBookStatusWindow(ui::WindowContext &context, const QString &bank, const BankStatusRow &row)
        : WindowManager(context, s("UpdateCashBookStatus"))
        , m_bank(bank)
        , m_row(row)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Update Reconciliation Status"));
        setHelpTopic(kHelpTopic);
        abc::Context &db = kmsys::records(context());
        auto *form = new QFormLayout;
        layout()->addLayout(form);
        const auto &let = m_row.header;
        const std::pair<const char *, QString> shown[] = { { "Account:", m_bank + s("  ") + accountName(db, m_bank) },
            { "Document No:", rt::clip(let.DOC_NO.str()) }, { "Check No:", rt::clip(let.REF_NO.str()) },
            { "Amount:", money(m_row.line.AMOUNT.value()) }, { "Date:", shownDate(std::int32_t(let.DOC_DATE)) } };
        for (const auto &[prompt, text] : shown)
            form->addRow(s(prompt), new QLabel(text, window()));
        m_period = formEntry(window(), form, s("Bank Statement period:"), "SYSTEM7", 8);
        // SYSTEM7 of a line holds its statement period and SYSTEM5 its clearing status.
        m_period->setText(shownPeriod(m_row.line.SYSTEM7));
        auto *choice = new QHBoxLayout;
        // Only "C" selects Clear. Any other status, a blank one included, shows as Open, and OK
        // then stores 'O' for it. The two buttons share a parent, so Qt keeps just one of them
        // checked.
        m_open = new QRadioButton(s("Open"), window());
        m_open->setObjectName(s("StatusOpen"));
        m_clear = new QRadioButton(s("Clear"), window());
        m_clear->setObjectName(s("StatusClear"));
        (rt::clip(m_row.line.SYSTEM5.str()).toUpper() == u"C" ? m_clear : m_open)->setChecked(true);
        choice->addWidget(m_open);
        choice->addWidget(m_clear);
        form->addRow(s("Reconciliation Status:"), choice);
        addOkCancel(*this, [this] { accept(); });
        return rt::Level::Benign;
    }

private:
    void accept()
    {
        const std::int32_t period = typedPeriod(m_period->text());
        // A cleared line must name the period it was cleared in, whereas an open one may have
        // none: blank gives 0, which is refused with Clear and accepted with Open. Unreadable text
        // (-1) is refused for both.
        if (period < 0 || (m_clear->isChecked() && period == 0)) {
            m_period->setFocus();
            return;
        }
        const LedgerResult r = setLineStatus(kmsys::records(context()), m_row.line.TRAN_NO, m_row.line.ITEMNO,
            m_clear->isChecked() ? s("C") : s("O"), period);
        // A refusal, such as the document being open elsewhere, leaves this window up so the user
        // can try again or cancel.
        if (!r.ok()) {
            inform(r.message);
            return;
        }
        post(ui::RequestCompleted);
    }

    QString m_bank;
    BankStatusRow m_row;
    QLineEdit *m_period = nullptr;
    QRadioButton *m_open = nullptr;
    QRadioButton *m_clear = nullptr;
};

class QuickUpdateStatusWindow : public ui::WindowManager
{
public:
    // `period` fills both month fields as a proposal; 0 leaves them blank.
    QuickUpdateStatusWindow(ui::WindowContext &context, const QString &bank, std::int32_t period)
        : WindowManager(context, s("QuickUpdateStatus"))
        , m_bank(bank)
        , m_startPeriod(period)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Quick Update Status"));
        setHelpTopic(kHelpTopic);
        auto *form = new QFormLayout;
        layout()->addLayout(form);
        m_from = formEntry(window(), form, s("Transaction date:"), "DT1", 12);
        m_from->setText(shownDate(std::int32_t(GV_CSYSTEM.KM.CUR_START_DATE)));
        m_to = formEntry(window(), form, s("to"), "DT2", 12);
        m_to->setText(shownDate(std::int32_t(GV_CSYSTEM.KM.CUR_END_DATE)));
        form->addRow(s("Bank:"), new QLabel(m_bank, window()));
        form->addRow(new QLabel(s("Change reconciliation month:"), window()));
        m_mth1 = formEntry(window(), form, s("From:"), "MTH1", 8);
        m_mth1->setText(shownPeriod(m_startPeriod));
        m_mth2 = formEntry(window(), form, s("to:"), "MTH2", 8);
        m_mth2->setText(shownPeriod(m_startPeriod));
        m_reset = new QCheckBox(s("reset cleared item to open"), window());
        m_reset->setObjectName(s("CLR"));
        form->addRow(m_reset);
        m_progress = new QLabel(window());
        m_progress->setObjectName(s("MSG1"));
        layout()->addWidget(m_progress);
        addOkCancel(*this, [this] { update(); });
        return rt::Level::Benign;
    }

private:
    void update()
    {
        // A blank month is valid and means period 0, so a blank "From" picks the lines that have
        // no period yet, and a blank "to" takes the period off. Only unreadable text is sent back
        // to its field.
        const std::int32_t from = typedPeriod(m_mth1->text());
        const std::int32_t to = typedPeriod(m_mth2->text());
        if (from < 0)
            return m_mth1->setFocus();
        if (to < 0)
            return m_mth2->setFocus();
        int updated = 0;
        QStringList inUse;
        const LedgerResult r = quickUpdateStatus(kmsys::records(context()), m_bank, typedDate(m_from->text()),
            typedDate(m_to->text()), from, to, m_reset->isChecked(), updated, inUse,
            [this](const kmdata::LETRANS_Record &h) {
                m_progress->setText(s("Reading record: ") + rt::FORMAT(std::int32_t(h.DOC_DATE), s("@d6")) + u' '
                    + rt::clip(h.DOC_NO.str()) + u' ' + rt::clip(h.REF_NO.str()));
                // Keeps the progress text moving while the unit is running, but lets no click or
                // key through that could start another update or close the window in the middle of
                // it.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        if (!r.ok())
            inform(s("Error in updating bankreg record.|Error: ") + r.fileError.text());
        else {
            const QString done = updated > 0 ? s("Record updated= ") + QString::number(updated) : s("No record updated.");
            // Lines of documents in use are skipped without failing the update, so the count and
            // the names of those left out are reported together.
            inform(inUse.isEmpty() ? done
                                   : done + u'|' + inUseNote(inUse, s("not updated")) + s(" Press OK button to continue."));
        }
        post(ui::RequestCompleted);
    }

    QString m_bank;
    std::int32_t m_startPeriod;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_mth1 = nullptr;
    QLineEdit *m_mth2 = nullptr;
    QCheckBox *m_reset = nullptr;
    QLabel *m_progress = nullptr;
};

// ------------------------------------------------------------------------------------------
// The clearing-status list.

class BrowseBankStatusWindow : public ui::WindowManager
{
public:
    // The rows are LETXSUB lines joined by TRAN_NO to their LETRANS header and ordered by the
    // header's date key, which the list knows as HEADER_DATE.
    BrowseBankStatusWindow(ui::WindowContext &context, const QString &bank)
        : WindowManager(context, s("BrowseBankStatus"))
        , m_bank(bank)
        , m_rows(kmdata::Relate_LETXSUB(kmsys::records(context)), kmdata::Access_LETRANS(kmsys::records(context)),
              s("TRAN_NO"), s("TRAN_NO"), s("DATE_KEY"), s("HEADER_DATE"))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        abc::Context &db = kmsys::records(context());
        const std::vector<BankAccount> byName = markedAccounts(db, true);
        if (byName.empty()) {
            inform(s("No Bank/Cash Account. Please create a | bank or cash account before starting |book entry."));
            return rt::Level::Notify;
        }
        GV_CHKOPEN.openShown(kmdata::Access_LETRANS(db));
        // An account handed over by the caller is kept; without one the list starts on the first
        // marked account by name.
        if (m_bank.isEmpty())
            m_bank = byName.front().code;
        setTitle(s("Bank Book Transaction Reconciliation Status"));
        setHelpTopic(kHelpTopic);
        // The condition must be replaced before the list is reset, or the old account's lines
        // would be read again. The list then starts from its first row, since the former position
        // belongs to the other account.
        addAccountChooser(*this, s("Cash Account:"), m_bank, [this](const QString &code) {
            m_bank = code;
            keepToBank();
            m_browse.resetFromStart();
        });

        // Every line of the account under a current header, in the header's date and number order.
        m_rows.partnerIs(s("PURGE"), s("0"));
        m_browse.addTab(s("&By Date"));
        m_browse.addSortOrder(ui::SortOrder::on(s("HEADER_DATE"))
                                  .locate(ui::LocatorKind::Incremental, s("LET:DOC_DATE"), GV_CSYSTEM.datePicture()));
        // Comes after addSortOrder() because it writes into sort order 0, which does not exist
        // earlier, and before open(), so that the first read is already limited to the account.
        keepToBank();
        m_browse.addColumn(s("Date"), [](const ui::RowView &r) { return shownDate(r.text(s("LET:DOC_DATE")).toInt()); });
        m_browse.addColumn(s("Document No"), [](const ui::RowView &r) { return r.text(s("LET:DOC_NO")).trimmed(); });
        m_browse.addColumn(s("Check No"), [](const ui::RowView &r) { return r.text(s("LET:REF_NO")).trimmed(); });
        m_browse.addColumn(s("Deposit"), [](const ui::RowView &r) { return side(r, true); });
        // Columns are counted from 0: Date, Document No and Check No are 0 to 2, so Deposit is 3.
        // Putting a column in front means changing this number and the one below.
        m_browse.alignRight(3);
        m_browse.addColumn(s("Payment"), [](const ui::RowView &r) { return side(r, false); });
        m_browse.alignRight(4);
        m_browse.addColumn(
            s("Statement Period"), [](const ui::RowView &r) { return shownPeriod(r.text(s("SYSTEM7")).toInt()); });
        m_browse.addColumn(s("Status"), [](const ui::RowView &r) {
            // A status that is neither "O" nor "C" reads "Unknown" here, although the window that
            // changes it preselects Open for such a line.
            const QString status = r.text(s("SYSTEM5")).trimmed().toUpper();
            return status == u"O" ? s("Open") : status == u"C" ? s("Clear") : s("Unknown");
        });
        m_browse.addColumn(s("Description"), [](const ui::RowView &r) { return r.text(s("DESC")).trimmed(); });
        m_browse.addColumn(s(" Dept"), [](const ui::RowView &r) { return r.text(s("DEPT")).trimmed().left(5); });
        m_browse.addColumn(s("Data Source"), [](const ui::RowView &r) { return r.text(s("LET:SRC_MODULE")).trimmed(); });
        m_browse.setFindPrompt(s("Find:"));
        // No insert, change or delete in this list: lines belong to their entries, and only status
        // and period may be changed, through the buttons below.
        m_browse.setButtons(false, false, false);
        m_browse.open();

        auto *buttons = new QHBoxLayout;
        addButton(
            s("Reconciliation"), s("&Reconciliation"), [this] { reconcile(); }, buttons);
        addButton(
            s("UpdateStatus"), s("Update S&tatus"), [this] { updateStatus(); }, buttons);
        addButton(
            s("QuickUpdate"), s("Quick Update"), [this] { quickUpdate(); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        window()->resize(window()->sizeHint().expandedTo(QSize(900, 460)));
        return rt::Level::Benign;
    }

private:
    static QString side(const ui::RowView &r, bool deposit)
    {
        // A debit fills the Deposit column and any other side the Payment column; the column that
        // does not apply gets a zero, as does an amount that cannot be parsed. For a "D" line of
        // 75.00 Deposit gets 75.00 and Payment 0.
        const bool debit = r.text(s("DRCR")).trimmed().toUpper() == u"D";
        const std::optional<rt::Decimal> amount = rt::Decimal::parse(r.text(s("AMOUNT")));
        return money(debit == deposit && amount ? *amount : rt::Decimal());
    }

    // The account's lines only, bound into the statement that reads them.
    void keepToBank() { m_browse.sortOrder(0).conditions = { ui::RowCondition::is(s("GLED_CODE"), m_bank) }; }

    // The highlighted line with its header, both read again; nothing when either is gone.
    std::optional<BankStatusRow> current()
    {
        if (m_browse.highlighted() < 0 || !m_browse.loadHighlighted())
            return std::nullopt;
        abc::Context &db = kmsys::records(context());
        BankStatusRow row;
        row.line = kmdata::LETXSUB_RECORD(db);
        // The header is read through A_LETRANS with a buffer of its own, so the LETRANS buffer
        // used by the list is not disturbed.
        abc::FileManager &headers = kmdata::Access_A_LETRANS(db);
        GV_CHKOPEN.openShown(headers);
        headers.clearBuffer();
        kmdata::A_LETRANS_RECORD(db).TRAN_NO = row.line.TRAN_NO;
        if (!headers.fetch("TRAN_NO_KEY").ok())
            return std::nullopt;
        row.header = kmdata::A_LETRANS_RECORD(db);
        return row;
    }

    // The bank book asks the same right before it reconciles.
    void reconcile()
    {
        if (!granted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 4214)))
            return;
        BankReconciliation(context(), m_bank);
        m_browse.resetFromFile();
    }

    void updateStatus()
    {
        // With no row highlighted the button does nothing. A highlighted row that can no longer be
        // read gets a message, and the list is read again so that it disappears.
        if (m_browse.highlighted() < 0)
            return;
        const std::optional<BankStatusRow> row = current();
        if (!row) {
            inform(s("Record not found.|Error: ") + s("Record not available"));
            return m_browse.resetFromFile();
        }
        UpdateCashBookStatusWindow w(context(), m_bank, *row);
        w.run();
        m_browse.resetFromFile();
    }

    void quickUpdate()
    {
        const std::optional<BankStatusRow> row = current();
        // Works without a current row too, as the update goes by account, dates and period; the
        // row merely proposes its own period.
        QuickUpdateStatusWindow w(context(), m_bank, row ? row->line.SYSTEM7 : 0);
        w.run();
        m_browse.resetFromFile();
    }

    QString m_bank;
    // Must be declared before m_browse, which is built on it: members are constructed in this
    // order and destroyed in reverse, so the list never refers to rows that are gone.
    ui::PartnerOrderRows m_rows;
    ui::BrowseClass m_browse;
};

// ------------------------------------------------------------------------------------------
// The bank book list.

class BrowseBankRegisterWindow : public ui::WindowManager
{
public:
    explicit BrowseBankRegisterWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseBankRegister"))
        , m_rows(kmdata::Relate_LETRANS(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        // Documents whose forms never ended are not shown (see documentuse.h).
        tidyReservedDocuments(kmsys::records(context()), &kmdata::LETRANS::info());
        abc::Context &db = kmsys::records(context());
        GV_CHKOPEN.openShown(kmdata::Access_LETXSUB(db));
        const std::vector<BankAccount> byName = markedAccounts(db, true);
        if (byName.empty()) {
            inform(s("No Bank Account. Please create a | bank account before starting |book entry."));
            return rt::Level::Notify;
        }
        // The list opens on the first marked account by name, while the chooser itself offers the
        // accounts in code order.
        m_bank = byName.front().code;
        setTitle(s("Bank Book"));
        setHelpTopic(kHelpTopic);
        addAccountChooser(*this, s("Bank Account:"), m_bank, [this](const QString &code) {
            m_bank = code;
            keepToBank();
            forgetRows();
            m_browse.resetFromFile();
        });
        // Has to precede open() so that the first page is already limited to the account.
        keepToBank();

        const ui::RowCondition kinds = ui::RowCondition::oneOf(s("SRC_MODULE"), { s("BNK"), s("CPM"), s("ARR") });
        const ui::RowCondition shown = ui::RowCondition::is(s("PURGE"), s("0"));
        // The tabs and the three sort orders below are added in matching order, so moving one
        // means moving the other. The last tab repeats the date order and leaves out entries whose
        // POSTED is "Y", the field shown in the Lock column.
        for (const char *tab : { "&By Date", "B&y Document No", "Not lock" })
            m_browse.addTab(s(tab));
        m_browse.addSortOrder(ui::SortOrder::on(s("DATE_KEY"))
                                  .when(kinds)
                                  .when(shown)
                                  .locate(ui::LocatorKind::Incremental, s("DOC_DATE"), GV_CSYSTEM.datePicture()));
        m_browse.addSortOrder(ui::SortOrder::on(s("SRC_MODULE_KEY"))
                                  .when(kinds)
                                  .when(shown)
                                  .locate(ui::LocatorKind::Incremental, s("DOC_NO")));
        m_browse.addSortOrder(ui::SortOrder::on(s("DATE_KEY"))
                                  .when(kinds)
                                  .when(shown)
                                  .when(ui::RowCondition::isNot(s("POSTED"), s("Y")))
                                  .locate(ui::LocatorKind::Incremental, s("DOC_DATE"), GV_CSYSTEM.datePicture()));
        m_browse.addColumn(s("Date"), s("DOC_DATE"), GV_CSYSTEM.datePicture());
        m_browse.addColumn(s("Document No"), s("DOC_NO"), s("@s10"));
        m_browse.addColumn(s("Check No"), s("REF_NO"), s("@s10"));
        m_browse.addColumn(s("Deposit"), [this](const ui::RowView &r) { return money(total(r).deposit); });
        m_browse.alignRight(3);
        m_browse.addColumn(s("Payment"), [this](const ui::RowView &r) { return money(total(r).payment); });
        m_browse.alignRight(4);
        m_browse.addColumn(s("Description"), [this](const ui::RowView &r) { return total(r).description; });
        m_browse.addColumn(s("Dept"), [this](const ui::RowView &r) { return total(r).dept; });
        m_browse.addColumn(s("Lock"), s("POSTED"), s("@s1"));
        m_browse.addColumn(s("Data Source"), s("SRC_MODULE"), s("@s3"));
        m_browse.setFindPrompt(s("Find:"));
        m_browse.setButtons(true, true, true);
        // Runs when a page of rows has been read and fetches the total lines for them together
        // into m_listed, so total() need not read a line for each row drawn.
        m_browse.readingRows = [this](const std::vector<ui::SourceRow> &rows) {
            return readListedRows(kmsys::records(context()), m_rows, rows, false, m_listed);
        };
        // The account is read when the form is called, so a new entry lands on the one now chosen.
        // The remembered totals are dropped afterwards because the form may have changed them.
        m_browse.setUpdateProcedure([this](ui::WindowContext &c) {
            UpdateBankRegister(c, m_bank);
            forgetRows();
        });
        m_browse.open();

        auto *buttons = new QHBoxLayout;
        addButton(
            s("Status"), s("S&tatus"), [this] { status(); }, buttons);
        addButton(
            s("Reconciliation"), s("&Reconciliation"), [this] { reconcile(); }, buttons);
        // The access check is evaluated first and shows its own message on refusal; post() then
        // gets false and does nothing more.
        addButton(
            s("Lock"), s("&Lock"), [this] { post(granted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 4215)), g_lock); },
            buttons);
        addButton(
            s("Unlock"), s("&Unlock"), [this] { post(granted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 4216)), g_unlock); },
            buttons);
        addButton(
            s("Print"), s("&Print"), [this] { PRINTCASHMENU(context()); }, buttons);
        addButton(
            s("View"), s("&View"), [this] { startView(); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        followCurrentRow();
        window()->resize(window()->sizeHint().expandedTo(QSize(960, 480)));
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // Insert, Change and Delete are held back until the user's right for the button is
        // checked; other controls go on with Benign.
        if (control == u"Insert")
            return guardedButton(4210);
        if (control == u"Change")
            return guardedButton(4211);
        if (control == u"Delete")
            return guardedButton(4212);
        return rt::Level::Benign;
    }

private:
    // The figures of one row: at most one of `deposit` and `payment` is filled, the other stays
    // zero. An entry without a total line leaves all of it blank.
    struct TotalLine {
        rt::Decimal deposit, payment;
        QString description, dept;
    };

    // The bank line of a row, read once for its columns.
    const TotalLine &total(const ui::RowView &r)
    {
        const std::int64_t tranNo = r.text(s("TRAN_NO")).toLongLong();
        // Four columns ask for the same entry, so the work is done once for each TRAN_NO and kept
        // until forgetRows(). The total line comes from the page read ahead if the entry is in it,
        // else from a read of its own.
        return m_total.of(tranNo, [&](TotalLine &total) {
            if (const auto listed = m_listed.find(tranNo); listed != m_listed.end()) {
                const ListedTotal &line = listed->second;
                // An entry that was read ahead and has no total line is known to have none; it
                // stays blank without a second read.
                if (line.found) {
                    (line.side.toUpper() == u"D" ? total.deposit : total.payment) = line.amount;
                    total.description = line.description;
                    total.dept = line.department.left(5);
                }
            } else if (const auto line = bankTotalLine(kmsys::records(context()), tranNo)) {
                (rt::clip(line->DRCR.str()).toUpper() == u"D" ? total.deposit : total.payment) = line->AMOUNT.value();
                total.description = rt::clip(line->DESC.str());
                total.dept = rt::clip(line->DEPT.str()).left(5);
            }
        });
    }

    // To be called before the list is read again whenever entries may have changed, because a
    // remembered total is otherwise shown next to a fresh header.
    void forgetRows() { m_total.forget(); }

    // An entry belongs to the bank its total line names; one without a total line, or with a blank
    // bank on it, to every bank. Read in the same statement as the headers.
    void keepToBank()
    {
        // The fixed "1" is the item number of the total line, so only the bank's own line decides
        // which account an entry belongs to; a category line that happens to name the account does
        // not bring it into the list.
        m_rows.setJoinedCondition({ &kmdata::Access_LETXSUB(kmsys::records(context())), s("TRAN_NO_KEY"),
            { s("TRAN_NO") }, { s("1") }, s("GLED_CODE"), m_bank });
    }

    // As a side effect the highlighted entry is loaded into the LETRANS buffer. 0 means there was
    // no row to load.
    std::int64_t currentTranNo()
    {
        if (!m_browse.loadHighlighted())
            return 0;
        return kmdata::LETRANS_RECORD(kmsys::records(context())).TRAN_NO;
    }

    // Runs an action on the current entry (in the LETRANS buffer; a blank "BNK" one without a
    // row), then reads the list again.
    void withCurrent(const std::function<void()> &action)
    {
        abc::Context &db = kmsys::records(context());
        if (!m_browse.loadHighlighted()) {
            kmdata::Access_LETRANS(db).clearBuffer();
            kmdata::LETRANS_RECORD(db).SRC_MODULE = kBankBookCode;
        }
        // The action may lock, unlock or otherwise change the entry, so remembered totals are
        // dropped and the list is read again once it returns.
        action();
        forgetRows();
        m_browse.resetFromFile();
    }

    // Hides the base class's post() within this class. The right is looked at first, then whether
    // a posting function was set at all.
    void post(bool allowed, BankPosting posting)
    {
        if (!allowed)
            return;
        if (!posting)
            return commandNotAvailable();
        withCurrent([&] { posting(context(), kBankBookCode); });
    }

    // The view started last follows the list's row: the TRAN_NO goes to its thread with the event.
    void startView()
    {
        const std::int64_t tranNo = currentTranNo();
        // The view's context owns the token and this window keeps a weak pointer, so the token
        // ends with the view and neither thread has to tell the other when to let go.
        auto token = std::make_shared<BankViewToken>();
        const int thread = ui::WindowManager::startThread([tranNo, token](ui::WindowContext &c) {
            // Attached before the view is made, so its Kill() finds the token however early the
            // window closes.
            c.attach(token);
            return makeViewBankRegister(c, tranNo);
        });
        // 0 means no thread was started; the view followed so far then stays the followed one.
        if (!thread)
            return;
        // Only the newest view is followed. An earlier one stays open on the entry it shows last.
        m_viewToken = token;
        m_viewThread = thread;
    }

    void followCurrentRow()
    {
        QTableView *view = m_browse.view();
        if (!view)
            return;
        const auto follow = [this] {
            const auto token = m_viewToken.lock();
            if (!token || !token->open)
                return;
            // With no current row nothing is sent, and the view keeps the entry it has.
            if (const std::int64_t tranNo = currentTranNo())
                ui::WindowContext::post(m_viewThread, kBankViewEvent, QVariant::fromValue<qlonglong>(tranNo));
        };
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view, follow);
        // A model reset clears the current row without currentRowChanged being emitted, so a list
        // that was read again would go unnoticed without this second connection. Both use the view
        // as context object and end with it.
        QObject::connect(view->model(), &QAbstractItemModel::modelReset, view, follow);
    }

    void status()
    {
        if (!granted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 4213)))
            return;
        // A local copy, because the function runs on the new thread: it must not reach into this
        // window, whose account may change or which may be closed by then.
        const QString bank = m_bank;
        ui::WindowManager::startThread([bank](ui::WindowContext &c) { return makeBrowseBankStatus(c, bank); });
    }

    void reconcile()
    {
        if (!granted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 4214)))
            return;
        BankReconciliation(context(), m_bank);
        forgetRows();
        m_browse.resetFromFile();
    }

    // Declared before m_browse, which holds on to it from construction to destruction.
    ui::TableRows m_rows;
    RowsAheadBrowse m_browse;
    QString m_bank;
    RowMemo<TotalLine> m_total;
    // The total lines of the rows read ahead, by TRAN_NO; filled by readingRows and searched by
    // total() before it reads anything itself.
    std::unordered_map<std::int64_t, ListedTotal> m_listed;
    std::weak_ptr<BankViewToken> m_viewToken;
    // Has a meaning only while m_viewToken is alive and open; it is not set back to 0 when the
    // view closes.
    int m_viewThread = 0;
};

} // namespace

// Open lists see the change at once, since their buttons read the two pointers when pressed.
// Passing null makes the button answer that the command is not available.
void setBankPosting(BankPosting lock, BankPosting unlock)
{
    g_lock = lock;
    g_unlock = unlock;
}

std::unique_ptr<ui::WindowManager> makeBrowseBankRegister(ui::WindowContext &context)
{
    return std::make_unique<BrowseBankRegisterWindow>(context);
}

// The form finds the entry in the LETRANS buffer and the kind of request in its context; `bank`
// serves a new entry and one that lacks its total line.
void UpdateBankRegister(ui::WindowContext &context, const QString &bank)
{
    runForm<UpdateBankRegisterWindow>(context, kmdata::Relate_LETRANS, bank);
}

// The entry's header has to be in the LETRANS buffer of this context, since the form copies its
// number, year and period from there. `entryType` is 'D' for a deposit; any other value is handled
// as a payment.
void UpdateBankItem(ui::WindowContext &context, QChar entryType)
{
    runForm<UpdateBankItemWindow>(context, kmdata::Relate_LETXSUB, entryType);
}

std::unique_ptr<ui::WindowManager> makeViewBankRegister(ui::WindowContext &context, std::int64_t tranNo)
{
    return std::make_unique<ViewBankRegisterWindow>(context, tranNo);
}

// Two windows in a row: the statement's details first, then the marking of lines against them.
// Cancelling the first ends it with RequestCancelled before any line is read; otherwise the second
// window's answer becomes the global response.
void BankReconciliation(ui::WindowContext &context, const QString &bank)
{
    StatementWindow statement(context);
    if (statement.run() != ui::RequestCompleted) {
        context.GLOBALRESPONSE() = ui::RequestCancelled;
        return;
    }
    ReconciliationWindow window(context, bank, statement.balance, statement.ending, statement.period);
    context.GLOBALRESPONSE() = window.run();
}

std::unique_ptr<ui::WindowManager> makeBrowseBankStatus(ui::WindowContext &context, const QString &bank)
{
    return std::make_unique<BrowseBankStatusWindow>(context, bank);
}

void PRINTCASHMENU(ui::WindowContext &context)
{
    context.errors()->ThrowMessage(rt::Msg::ProcedureToDo, s("PrintCashMenu"));
    context.GLOBALRESPONSE() = ui::RequestCancelled;
}

} // namespace kmtrade
