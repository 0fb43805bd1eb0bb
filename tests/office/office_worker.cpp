// A workstation of the office tests: the main program's start (its libraries, the login loop with
// the login window, the main frame) on the installation its startup.ini names, then steps read from
// standard input, one a line, each done through the program's windows. Each step's answer ends with
// a line "end"; the boxes a step showed come before it as "box: TEXT".
//   contacts                  the contact list as it opens now: "list: NAME|NAME|..."
//   addcontact NAME EMAIL     a contact added through its form: "id: ID_NO"
//   quotes                    the quotation list as it opens now: "list: NO|NO|..."
//   addquote ACCOUNT PRODUCT QTY   a quotation with one line added through its form: "no: QUOTE_NO"
//   edit NAME                 the contact's form opened to change it; while it is open the steps
//                             "set FIELD VALUE", "ok" (ends the form when it saved) and "cancel";
//                             "field FIELD" answers "field: VALUE"
//   example                   the books a day's work needs, made where missing: the ledger
//                             accounts documents name (the bank BANK among them) and the
//                             receivable types as the program seeds them, the customer C1 and the
//                             supplier S1 through the account form, the product P1 at 12.50
//                             through the product form and 100 of it on hand through a goods
//                             received document: "example: C1 S1 P1 BANK"
//   addorder ACCOUNT PRODUCT QTY LINES   a sales order of LINES lines of QTY of the product
//                             added through its form: "no: SALES_NO"
//   document KIND NO          the document of that kind opened for change through its form: the
//                             stock document (stock, by DOC_NO), sales order (order, by SALES_NO),
//                             quotation (quote, by QUOTE_NO), purchase order (purchase, by PO_NO),
//                             invoice, cash sale, debit or credit note (invoice, by DOC_NO),
//                             customer receipt (receipt, by DOC_NO) or bank book entry (bank, by
//                             DOC_NO): "title: TITLE"; while it is open the steps "line N FIELD
//                             VALUE" (the Nth line of the form's list changed through its line
//                             form, its amount calculated), "addline PRODUCT QTY" (a line added
//                             through the line form: a receipt's pays the invoice PRODUCT that
//                             much, a bank entry's puts that much on the category PRODUCT),
//                             "deleteline N", "lines" ("lines: PRODUCT QUANTITY AMOUNT|...", a
//                             receipt's and a bank entry's "DOCUMENT AMOUNT" and "CATEGORY
//                             AMOUNT"), "getso" (a delivery order's Get SO Item: every line of the
//                             customer's first sales order copied), "set FIELD VALUE", "field
//                             FIELD", "ok" and "cancel"; when the form closes "saved" or "closed"
//   hold NAME / release       the contact held (as a step that changes it holds it) and let go
//   account PORT              the user's mail account on the SMTP server at PORT of this machine,
//                             made when missing, and the user's default
//   broadcast LIST MESSAGE    the message broadcast to the mailing list by hand through the
//                             broadcast window, left open when done: "status: TEXT"
//   endbroadcast              the broadcast window closed
//   invoice QUOTE_NO          the accepted quotation made a customer invoice through the quotation
//                             list's button: "invoice: DOC_NO"
//   lock CODE DOC_NO          the document locked (posted) through the lock window
//   receipt ACCOUNT BANK AMOUNT   a customer receipt of AMOUNT through its form, paying that much
//                             of the account's first open document: "receipt: DOC_NO"
//   ageing ACCOUNT FROM TO ASAT PDF   the customer ageing detail through its prompt, its pages
//                             written to the PDF file
//   quit                      the frame closed and the login cancelled
#include "crm/broadcast/broadcastwindow.h"
#include "crm/contacts/contactform.h"
#include "crm/contacts/contactlist.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dictionary/tables/squote.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "shell/mainframe.h"
#include "shell/startup.h"
#include "sys/login.h"
#include "sys/records.h"
#include "trade/ledger/receipts.h"
#include "trade/objects/accounts.h"
#include "trade/objects/posting.h"
#include "trade/objects/products.h"
#include "trade/purchases/purchasewindows.h"
#include "trade/stock/stockcodes.h"
#include "trade/sales/quotewindows.h"
#include "trade/sales/salesorderwindows.h"
#include "trade/stock/stockdocwindows.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "trade/ledger/invoicedocument.h"
#include "trade/ledger/invoicewindows.h"
#include "trade/ledger/postingwindows.h"
#include "trade/ledger/receiptwindows.h"
#include "trade/bank/bankbookwindows.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/receivables/debtorageing.h"
#include "platform/report/output.h"
#include "platform/report/run.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace kmdata;

rt::ScriptedMessages *gBoxes = nullptr;
ui::ScriptedWindows *gWindows = nullptr;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The boxes shown since the last answer, then the answer's end.
void end()
{
    for (const QString &text : gBoxes->texts())
        say(QStringLiteral("box: ") + text);
    gBoxes->clear();
    say(QStringLiteral("end"));
}

QStringList readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return { QStringLiteral("quit") };
    return QString::fromStdString(line).split(u'\t');
}

QStringList column(ui::WindowManager &list, int c)
{
    auto *view = list.window()->findChild<QTableView *>(QStringLiteral("List"));
    QStringList out;
    if (!view)
        return out;
    QAbstractItemModel *m = view->model();
    while (m->canFetchMore({}))
        m->fetchMore({});
    for (int r = 0; r < m->rowCount(); ++r)
        out.append(m->data(m->index(r, c)).toString().trimmed());
    return out;
}

class Station
{
public:
    Station()
        : m_records(kmsys::records(m_window))
    {
    }

    // Takes steps until "quit".
    void serve()
    {
        for (;;) {
            const QStringList step = readLine();
            if (step.value(0) == u"quit")
                break;
            run(step);
            end();
        }
        m_broadcast = nullptr;
        m_held.reset();
    }

private:
    void run(const QStringList &step)
    {
        const QString &what = step.value(0);
        if (what == u"contacts")
            listContacts();
        else if (what == u"addcontact")
            addContact(step.value(1), step.value(2));
        else if (what == u"addquote")
            addQuote(step.value(1), step.value(2), step.value(3), step.value(4) == u"accepted");
        else if (what == u"invoice")
            invoice(step.value(1));
        else if (what == u"lock")
            lock(step.value(1), step.value(2));
        else if (what == u"receipt")
            receipt(step.value(1), step.value(2), step.value(3));
        else if (what == u"ageing")
            ageing(step);
        else if (what == u"edit")
            edit(step.value(1));
        else if (what == u"document" && step.value(2) == u"new")
            newDocument(step.value(1));
        else if (what == u"list")
            listDocuments(step.value(1));
        else if (what == u"document" && step.value(1) == u"stock")
            stockDocument(step.value(2));
        else if (what == u"document" && step.value(1) == u"order")
            salesOrder(step.value(2));
        else if (what == u"document" && step.value(1) == u"invoice")
            invoiceDocument(step.value(2));
        else if (what == u"document" && (step.value(1) == u"receipt" || step.value(1) == u"bank"))
            ledgerDocument(step.value(1) == u"receipt" ? QStringLiteral("ARR") : QStringLiteral("BNK"), step.value(2));
        else if (what == u"document" && step.value(1) == u"quote")
            quotation(step.value(2));
        else if (what == u"document" && step.value(1) == u"purchase")
            purchaseOrder(step.value(2));
        else if (what == u"example")
            example();
        else if (what == u"addorder")
            addOrder(step.value(1), step.value(2), step.value(3), step.value(4).toInt());
        else if (what == u"hold")
            hold(step.value(1));
        else if (what == u"release")
            m_held.reset();
        else if (what == u"account")
            account(step.value(1).toUShort());
        else if (what == u"broadcast")
            broadcast(step.value(1), step.value(2));
        else if (what == u"endbroadcast")
            endBroadcast();
        else
            say(QStringLiteral("unknown step ") + what);
    }

    void listContacts()
    {
        std::unique_ptr<ui::WindowManager> list = makeBrowseContacts(m_window);
        if (!list->open())
            return say(QStringLiteral("list not open"));
        say(QStringLiteral("list: ") + column(*list, 1).join(u'|'));
        list->close();
    }

    void addContact(const QString &name, const QString &email)
    {
        gWindows->on(QStringLiteral("UpdateContacts"), [&](ui::WindowManager &w) {
            w.setFieldText(QStringLiteral("NAME1"), name);
            w.setFieldText(QStringLiteral("EMAIL1"), email);
            w.press(QStringLiteral("OK"));
        });
        m_window.GLOBALREQUEST() = ui::InsertRecord;
        UpdateContacts(m_window);
        if (m_window.GLOBALRESPONSE() == ui::RequestCompleted)
            say(QStringLiteral("id: ") + KM_CONTACT_RECORD(m_records).ID_NO.str().trimmed());
    }

    void addQuote(const QString &account, const QString &product, const QString &quantity, bool accepted)
    {
        std::unique_ptr<ui::WindowManager> list = kmtrade::makeBrowseQuote(m_window);
        if (!list->open())
            return say(QStringLiteral("list not open"));
        QString number;
        gWindows->on(QStringLiteral("UpdateQuote"), [&](ui::WindowManager &form) {
            number = form.fieldText(QStringLiteral("QUOTE_NO"));
            form.setFieldText(QStringLiteral("ACC_CODE"), account);
            gWindows->on(QStringLiteral("UpdateQuoteItem"), [&](ui::WindowManager &line) {
                line.setFieldText(QStringLiteral("PROD_CODE"), product);
                line.setFieldText(QStringLiteral("QNTY"), quantity);
                line.press(QStringLiteral("CalculateAmount"));
                line.press(QStringLiteral("OK"));
            });
            form.press(QStringLiteral("LineInsert"));
            if (accepted)
                form.press(QStringLiteral("StatusC"));
            form.press(QStringLiteral("OK"));
        });
        list->press(QStringLiteral("Insert"));
        list->close();
        say(QStringLiteral("no: ") + number.trimmed());
    }

    void invoice(const QString &quoteNo)
    {
        std::unique_ptr<ui::WindowManager> list = kmtrade::makeBrowseQuote(m_window);
        if (!list->open())
            return say(QStringLiteral("list not open"));
        const int row = int(column(*list, 0).indexOf(quoteNo));
        auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
        if (row < 0 || !view)
            return say(QStringLiteral("no quotation ") + quoteNo);
        view->setCurrentIndex(view->model()->index(row, 0));
        QString number;
        gWindows->on(QStringLiteral("GenerateInvoiceQuote"), [&](ui::WindowManager &w) {
            number = w.fieldText(QStringLiteral("DocumentNumber"));
            w.press(QStringLiteral("OK"));
        });
        list->press(QStringLiteral("GenerateInv"));
        list->close();
        say(QStringLiteral("invoice: ") + number.trimmed());
    }

    void lock(const QString &code, const QString &number)
    {
        LETRANS_RECORD(m_records).DOC_NO = number;
        gWindows->on(QStringLiteral("ARPost"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
        kmtrade::ARPost(m_window, code);
    }

    void receipt(const QString &account, const QString &bank, const QString &amount)
    {
        QString number;
        gWindows->on(QStringLiteral("UpdateArReceipt"), [&](ui::WindowManager &w) {
            number = w.fieldText(QStringLiteral("DOC_NO"));
            w.setFieldText(QStringLiteral("ACC_CODE"), account);
            w.setFieldText(QStringLiteral("BANKGL"), bank);
            w.setFieldText(QStringLiteral("CHQ_AMT"), amount);
            gWindows->on(QStringLiteral("UpdateArReceiptItem"), [&](ui::WindowManager &item) {
                item.press(QStringLiteral("Select"));
                item.setFieldText(QStringLiteral("AMOUNT"), amount);
                item.press(QStringLiteral("OK"));
            });
            w.press(QStringLiteral("LineInsert"));
            w.press(QStringLiteral("OK"));
        });
        m_window.GLOBALREQUEST() = ui::InsertRecord;
        kmtrade::UpdateArReceipt(m_window, QStringLiteral("ARR"));
        say(QStringLiteral("receipt: ") + number.trimmed());
    }

    // ageing ACCOUNT FROM TO ASAT PDF
    void ageing(const QStringList &step)
    {
        AgeingOptions options;
        options.defaultColumns = kAgeingColumns;
        DebtorRange range;
        gWindows->on(QStringLiteral("GetAccAR"), [&](ui::WindowManager &w) {
            w.setFieldText(QStringLiteral("ACC1"), step.value(1));
            w.setFieldText(QStringLiteral("ACC2"), step.value(1));
            w.setFieldText(QStringLiteral("DATE1"), step.value(2));
            w.setFieldText(QStringLiteral("DATE2"), step.value(3));
            w.setFieldText(QStringLiteral("DATE3"), step.value(4));
            w.press(QStringLiteral("OK"));
        });
        if (!GetAccAR(m_window, QStringLiteral("Customer Ageing Detail"), QStringLiteral("0"), options, range))
            return say(QStringLiteral("prompt cancelled"));
        QTemporaryDir work;
        DebtorAgeDetailReport report(options, range, work.filePath(QStringLiteral("w4.tmp")));
        report::Progress progress;
        const report::RunResult result = report::runReport(report, progress);
        if (result.status != report::RunResult::Status::Completed)
            return say(QStringLiteral("report not completed: %1 %2").arg(int(result.status)).arg(result.message.text));
        if (report::writePdf(result.pages, step.value(5), QString()))
            return say(QStringLiteral("no pdf"));
    }

    // Reads the contact of that name into the window's buffer, as the list leaves it for its form.
    bool readContact(abc::Context &records, const QString &name)
    {
        abc::FileManager &contacts = Access_KM_CONTACT(records);
        if (GV_CHKOPEN.OPENFILE(contacts))
            return false;
        contacts.clearBuffer();
        KM_CONTACT_RECORD(records).NAME1 = name;
        return contacts.fetch("DK_NAME1").ok();
    }

    void edit(const QString &name)
    {
        if (!readContact(m_records, name))
            return say(QStringLiteral("no contact ") + name);
        gWindows->on(QStringLiteral("UpdateContacts"), [&](ui::WindowManager &w) {
            say(QStringLiteral("title: ") + w.title());
            end();
            while (w.isOpen()) {
                const QStringList step = readLine();
                if (step.value(0) == u"set")
                    w.setFieldText(step.value(1), step.value(2));
                else if (step.value(0) == u"field")
                    say(QStringLiteral("field: ") + w.fieldText(step.value(1)));
                else if (step.value(0) == u"ok")
                    w.press(QStringLiteral("OK"));
                else if (step.value(0) == u"cancel" || step.value(0) == u"quit")
                    w.press(QStringLiteral("Cancel"));
                if (w.isOpen())
                    end();
            }
        });
        m_window.GLOBALREQUEST() = ui::ChangeRecord;
        UpdateContacts(m_window);
        say(m_window.GLOBALRESPONSE() == ui::RequestCompleted ? QStringLiteral("saved") : QStringLiteral("closed"));
    }

    void stockDocument(const QString &number)
    {
        abc::FileManager &headers = Access_STC_HDR(m_records);
        if (!GV_CHKOPEN.OPENFILE(headers).ok())
            return say(QStringLiteral("no documents"));
        bool found = false;
        headers.set(headers.info().keyIndex("TRAN_NO_KEY"));
        while (!found && headers.next().ok())
            found = STC_HDR_RECORD(m_records).DOC_NO.str().trimmed() == number;
        if (!found)
            return say(QStringLiteral("no document ") + number);
        kmtrade::setStockListCode(m_window, STC_HDR_RECORD(m_records).SRC_MODULE.str().trimmed());
        document({ "UpdateStockMovement", "UpdateSTockItem", 7, [this] { kmtrade::UpdateStockMovement(m_window); } });
    }

    void salesOrder(const QString &number)
    {
        abc::FileManager &headers = Access_ORDER(m_records);
        if (!GV_CHKOPEN.OPENFILE(headers).ok())
            return say(QStringLiteral("no orders"));
        bool found = false;
        headers.set(headers.info().keyIndex("TRAN_NO_KEY"));
        while (!found && headers.next().ok())
            found = ORDER_RECORD(m_records).SALES_NO.str().trimmed() == number;
        if (!found)
            return say(QStringLiteral("no order ") + number);
        document({ "UpdateSalesOrder", "UpdateSalesItem", 8, [this] { kmtrade::UpdateSalesOrder(m_window); }, 1 });
    }

    void invoiceDocument(const QString &number)
    {
        abc::FileManager &headers = Access_LETRANS(m_records);
        abc::FileManager &accounts = Access_COMPANY(m_records);
        if (!GV_CHKOPEN.OPENFILE(headers).ok() || !GV_CHKOPEN.OPENFILE(accounts).ok())
            return say(QStringLiteral("no documents"));
        bool found = false;
        headers.set(headers.info().keyIndex("TRAN_NO_KEY"));
        while (!found && headers.next().ok())
            found = LETRANS_RECORD(m_records).DOC_NO.str().trimmed() == number
                && kmtrade::handEnteredDocument(LETRANS_RECORD(m_records).SRC_MODULE.str());
        if (!found)
            return say(QStringLiteral("no document ") + number);
        // The list leaves the document's customer in its buffer for the form.
        accounts.clearBuffer();
        COMPANY_RECORD(m_records).ACC_CODE = LETRANS_RECORD(m_records).ACC_CODE.str();
        (void)accounts.fetch("ACC_CODE_KEY");
        const QString code = LETRANS_RECORD(m_records).SRC_MODULE.str().trimmed();
        document({ "UpdateArInvoice", "UpdateInvoiceItem", 7, [this, code] { kmtrade::UpdateArInvoice(m_window, code); } });
    }

    // A receipt or bank book entry by its code and number, in the LETRANS buffer.
    void ledgerDocument(const QString &code, const QString &number)
    {
        abc::FileManager &headers = Access_LETRANS(m_records);
        if (!GV_CHKOPEN.OPENFILE(headers).ok())
            return say(QStringLiteral("no documents"));
        headers.clearBuffer();
        LETRANS_RECORD(m_records).SRC_MODULE = code;
        LETRANS_RECORD(m_records).DOC_NO = number;
        if (!headers.fetch("SRC_MODULE_KEY").ok())
            return say(QStringLiteral("no document ") + number);
        if (code == u"ARR") {
            DocumentKind kind { "UpdateArReceipt", "UpdateArReceiptItem", 1,
                [this] { kmtrade::UpdateArReceipt(m_window, QStringLiteral("ARR")); } };
            kind.shown = { 0 };
            kind.addFields = { "PROD_CODE", "AMOUNT" };
            return document(kind);
        }
        DocumentKind kind { "UpdateBankRegister", "UpdateBankItem", 2,
            [this] { kmtrade::UpdateBankRegister(m_window, QString()); } };
        kind.shown = { 0 };
        kind.addFields = { "GLED_CODE", "SYSTEM9" };
        document(kind);
    }

    void quotation(const QString &number)
    {
        abc::FileManager &headers = Access_SQUOTE(m_records);
        if (!GV_CHKOPEN.OPENFILE(headers).ok())
            return say(QStringLiteral("no quotations"));
        bool found = false;
        headers.set(headers.info().keyIndex("PK_TRAN_NO"));
        while (!found && headers.next().ok())
            found = SQUOTE_RECORD(m_records).QUOTE_NO.str().trimmed() == number;
        if (!found)
            return say(QStringLiteral("no quotation ") + number);
        DocumentKind kind { "UpdateQuote", "UpdateQuoteItem", 7, [this] { kmtrade::UpdateQuote(m_window); }, 0 };
        kind.shown = { 2, 4 };
        document(kind);
    }

    void purchaseOrder(const QString &number)
    {
        abc::FileManager &headers = Access_PURORD(m_records);
        if (!GV_CHKOPEN.OPENFILE(headers).ok())
            return say(QStringLiteral("no purchase orders"));
        bool found = false;
        headers.set(headers.info().keyIndex("TRAN_NO_KEY"));
        while (!found && headers.next().ok())
            found = PURORD_RECORD(m_records).PO_NO.str().trimmed() == number;
        if (!found)
            return say(QStringLiteral("no purchase order ") + number);
        DocumentKind kind { "UpdatePO", "UpdatePOItem", 7, [this] { kmtrade::UpdatePO(m_window); }, 2 };
        kind.shown = { 2, 4 };
        document(kind);
    }

    bool found(abc::FileManager &file, const char *key, const char *field, const QString &value)
    {
        if (!GV_CHKOPEN.OPENFILE(file).ok())
            return false;
        file.clearBuffer();
        file.setColumn(file.columnOf(field), value);
        return file.fetch(key).ok();
    }

    // Runs the form of `run` for an insert with `script`; false (said why) when it did not save.
    bool inserted(const char *form, const std::function<void()> &run, const std::function<void(ui::WindowManager &)> &script)
    {
        bool saved = false;
        gWindows->on(QString::fromLatin1(form), [&](ui::WindowManager &w) {
            script(w);
            w.press(QStringLiteral("OK"));
            saved = !w.isOpen();
            if (!saved)
                w.press(QStringLiteral("Cancel"));
        });
        m_window.GLOBALREQUEST() = ui::InsertRecord;
        run();
        if (!saved)
            say(QStringLiteral("not saved: ") + QString::fromLatin1(form));
        return saved;
    }

    void example()
    {
        // The chart and the receivable types as the program seeds them for a new database.
        if (store::Error e = kmtrade::seedPostingAccounts(m_records))
            return say(QStringLiteral("chart: ") + e.text());
        if (store::Error e = kmtrade::addDefaultReceivableTypes(m_records))
            return say(QStringLiteral("receivable types: ") + e.text());
        kmtrade::addMissingStockCodes(m_records);
        for (const auto &[code, customer] : { std::pair { "C1", true }, std::pair { "S1", false } }) {
            const QString account = QString::fromLatin1(code);
            if (found(Access_COMPANY(m_records), "ACC_CODE_KEY", "ACC_CODE", account))
                continue;
            if (!inserted("UpdateCompany", [this] { kmtrade::UpdateCompany(m_window); }, [&](ui::WindowManager &w) {
                    w.press(QStringLiteral("Link0"));
                    w.setFieldText(QStringLiteral("ACC_CODE"), account);
                    w.setFieldText(QStringLiteral("COMPANYNAME"), (customer ? u"Customer " : u"Supplier ") + account);
                    w.setFieldText(QStringLiteral("DEBTOR_COM"), customer ? QStringLiteral("1") : QStringLiteral("0"));
                    w.setFieldText(QStringLiteral("CREDITOR_COM"), customer ? QStringLiteral("0") : QStringLiteral("1"));
                }))
                return;
        }
        if (!found(Access_PRODUCT(m_records), "PROD_CODE_KEY", "PROD_CODE", QStringLiteral("P1"))
            && !inserted("UpdateProduct", [this] { kmtrade::UpdateProduct(m_window); }, [](ui::WindowManager &w) {
                   w.setFieldText(QStringLiteral("PROD_CODE"), QStringLiteral("P1"));
                   w.setFieldText(QStringLiteral("DESC"), QStringLiteral("Product P1"));
                   w.setFieldText(QStringLiteral("UNIT"), QStringLiteral("Box"));
                   for (int level = 1; level <= 5; ++level)
                       w.setFieldText(QStringLiteral("PRICE%1").arg(level), QStringLiteral("12.50"));
               }))
            return;
        if (!found(Access_PRODUCT(m_records), "PROD_CODE_KEY", "PROD_CODE", QStringLiteral("P1")))
            return say(QStringLiteral("no product P1"));
        const rt::Decimal onHand = PRODUCT_RECORD(m_records).SYSTEM7.value();
        if (onHand < rt::Decimal(100)) {
            const QString missing = (rt::Decimal(100) - onHand).toString(4);
            kmtrade::setStockListCode(m_window, QStringLiteral("SAI"));
            if (!inserted("UpdateStockMovement", [this] { kmtrade::UpdateStockMovement(m_window); },
                    [&](ui::WindowManager &w) {
                        w.setFieldText(QStringLiteral("ACC_CODE"), QStringLiteral("S1"));
                        gWindows->on(QStringLiteral("UpdateSTockItem"), [&](ui::WindowManager &line) {
                            line.setFieldText(QStringLiteral("PROD_CODE"), QStringLiteral("P1"));
                            line.setFieldText(QStringLiteral("QNTY"), missing);
                            line.press(QStringLiteral("CalculateAmount"));
                            line.press(QStringLiteral("OK"));
                        });
                        w.press(QStringLiteral("LineInsert"));
                    }))
                return;
        }
        say(QStringLiteral("example: C1 S1 P1 BANK"));
    }

    void addOrder(const QString &account, const QString &product, const QString &quantity, int lines)
    {
        std::unique_ptr<ui::WindowManager> list = kmtrade::makeBrowseSalesOrder(m_window);
        if (!list->open())
            return say(QStringLiteral("list not open"));
        QString number;
        bool saved = false;
        gWindows->on(QStringLiteral("UpdateSalesOrder"), [&](ui::WindowManager &form) {
            number = form.fieldText(QStringLiteral("SALES_NO")).trimmed();
            form.setFieldText(QStringLiteral("ACC_CODE"), account);
            if (auto *sheet = form.window()->findChild<QTabWidget *>(QStringLiteral("Sheet")))
                sheet->setCurrentIndex(1);
            for (int i = 0; i < lines; ++i) {
                gWindows->on(QStringLiteral("UpdateSalesItem"), [&](ui::WindowManager &line) {
                    line.setFieldText(QStringLiteral("PROD_CODE"), product);
                    line.setFieldText(QStringLiteral("QNTY"), quantity);
                    line.press(QStringLiteral("CalculateAmount"));
                    line.press(QStringLiteral("OK"));
                });
                form.press(QStringLiteral("LineInsert"));
            }
            form.press(QStringLiteral("OK"));
            saved = !form.isOpen();
            if (!saved)
                form.press(QStringLiteral("Cancel"));
        });
        list->press(QStringLiteral("Insert"));
        list->close();
        if (saved)
            say(QStringLiteral("no: ") + number);
    }

    // A document form and its line form, the list's column of the lines' amounts, and how the form
    // is run on the header in its buffer.
    struct DocumentKind {
        const char *form;
        const char *lineForm;
        int amountColumn;
        std::function<void()> run;
        // The tab of the form's sheet that shows the lines; -1 for a form without tabs.
        int linesTab = -1;
        // The columns "lines" shows before the amount: product and quantity.
        std::vector<int> shown = { 1, 3 };
        // The line form's fields that "addline" sets.
        std::pair<const char *, const char *> addFields = { "PROD_CODE", "QNTY" };
    };

    // The form of `kind` on the header in its buffer, or, given the list a user starts it from, a new
    // document through the list's Insert.
    void document(const DocumentKind &kind, ui::WindowManager *list = nullptr)
    {
        bool saved = false;
        gWindows->on(QString::fromLatin1(kind.form), [&](ui::WindowManager &w) {
            say(QStringLiteral("title: ") + w.title());
            end();
            if (auto *sheet = w.window()->findChild<QTabWidget *>(QStringLiteral("Sheet")); sheet && kind.linesTab >= 0)
                sheet->setCurrentIndex(kind.linesTab);
            auto *lines = w.window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
            while (w.isOpen()) {
                const QStringList step = readLine();
                if (step.value(0) == u"line" && lines) {
                    lines->setCurrentItem(lines->topLevelItem(step.value(1).toInt() - 1));
                    gWindows->on(QString::fromLatin1(kind.lineForm), [&](ui::WindowManager &line) {
                        line.setFieldText(step.value(2), step.value(3));
                        line.press(QStringLiteral("CalculateAmount"));
                        line.press(QStringLiteral("OK"));
                        if (line.isOpen())
                            line.press(QStringLiteral("Cancel"));
                    });
                    w.press(QStringLiteral("LineChange"));
                } else if (step.value(0) == u"addline" && lines) {
                    gWindows->on(QString::fromLatin1(kind.lineForm), [&](ui::WindowManager &line) {
                        line.setFieldText(QString::fromLatin1(kind.addFields.first), step.value(1));
                        line.setFieldText(QString::fromLatin1(kind.addFields.second), step.value(2));
                        line.press(QStringLiteral("CalculateAmount"));
                        line.press(QStringLiteral("OK"));
                        if (line.isOpen())
                            line.press(QStringLiteral("Cancel"));
                    });
                    w.press(QStringLiteral("LineInsert"));
                } else if (step.value(0) == u"set") {
                    w.setFieldText(step.value(1), step.value(2));
                } else if (step.value(0) == u"field") {
                    say(QStringLiteral("field: ") + w.fieldText(step.value(1)));
                } else if (step.value(0) == u"deleteline" && lines) {
                    lines->setCurrentItem(lines->topLevelItem(step.value(1).toInt() - 1));
                    gBoxes->answer(rt::Button::Yes);
                    w.press(QStringLiteral("LineDelete"));
                } else if (step.value(0) == u"lines" && lines) {
                    QStringList shown;
                    for (int i = 0; i < lines->topLevelItemCount(); ++i) {
                        const QTreeWidgetItem *item = lines->topLevelItem(i);
                        QStringList cells;
                        for (const int c : kind.shown)
                            cells << item->text(c).trimmed();
                        cells << item->text(kind.amountColumn).trimmed();
                        shown << cells.join(u' ');
                    }
                    say(QStringLiteral("lines: ") + shown.join(u'|'));
                } else if (step.value(0) == u"getso") {
                    gWindows->on(QStringLiteral("GetSOItemforDO"), [](ui::WindowManager &picker) {
                        picker.press(QStringLiteral("CopyAll"));
                        picker.press(QStringLiteral("Close"));
                    });
                    w.press(QStringLiteral("GetSOItem"));
                } else if (step.value(0) == u"ok") {
                    w.press(QStringLiteral("OK"));
                    saved = !w.isOpen();
                } else if (step.value(0) == u"cancel" || step.value(0) == u"quit")
                    w.press(QStringLiteral("Cancel"));
                if (w.isOpen())
                    end();
            }
        });
        if (list) {
            list->press(QStringLiteral("Insert"));
        } else {
            m_window.GLOBALREQUEST() = ui::ChangeRecord;
            kind.run();
            saved = m_window.GLOBALRESPONSE() == ui::RequestCompleted;
        }
        say(saved ? QStringLiteral("saved") : QStringLiteral("closed"));
    }

    // The list of quotations, sales orders, purchase orders, delivery orders or invoices (quote, order,
    // purchase, stock, invoice) as a user opens it from the menu, with the form its Insert starts.
    struct ListedKind {
        std::unique_ptr<ui::WindowManager> list;
        DocumentKind kind;
    };
    ListedKind listed(const QString &what)
    {
        if (what == u"quote") {
            DocumentKind kind { "UpdateQuote", "UpdateQuoteItem", 7, {}, 0 };
            kind.shown = { 2, 4 };
            return { kmtrade::makeBrowseQuote(m_window), kind };
        }
        if (what == u"order")
            return { kmtrade::makeBrowseSalesOrder(m_window), { "UpdateSalesOrder", "UpdateSalesItem", 8, {}, 1 } };
        if (what == u"purchase") {
            DocumentKind kind { "UpdatePO", "UpdatePOItem", 7, {}, 2 };
            kind.shown = { 2, 4 };
            return { kmtrade::makeBrowsePurchaseOrder(m_window), kind };
        }
        if (what == u"invoice")
            return { kmtrade::makeBrowseArInvoice(m_window, QStringLiteral("ARB")),
                { "UpdateArInvoice", "UpdateInvoiceItem", 7, {} } };
        if (what == u"stock") // the list opens on delivery orders
            return { kmtrade::makeBrowseStockMovement(m_window), { "UpdateStockMovement", "UpdateSTockItem", 7, {} } };
        return {};
    }

    // "list: NUMBER|...": the numbers the list shows, in its order.
    void listDocuments(const QString &what)
    {
        ListedKind l = listed(what);
        if (!l.list || !l.list->open())
            return say(QStringLiteral("list not open"));
        say(QStringLiteral("list: ") + column(*l.list, 0).join(u'|'));
        l.list->close();
    }

    void newDocument(const QString &what)
    {
        ListedKind l = listed(what);
        if (!l.list || !l.list->open())
            return say(QStringLiteral("list not open"));
        document(l.kind, l.list.get());
        l.list->close();
    }

    void hold(const QString &name)
    {
        m_held = std::make_unique<abc::Context>(kmdata::registry());
        if (!readContact(*m_held, name))
            return say(QStringLiteral("no contact ") + name);
        if (store::Error e = Access_KM_CONTACT(*m_held).hold())
            return say(QStringLiteral("hold: ") + e.text());
        say(QStringLiteral("held"));
    }

    void account(quint16 port)
    {
        abc::FileManager &servers = Access_KM_WSVR(m_records);
        if (GV_CHKOPEN.OPENFILE(servers))
            return say(QStringLiteral("no account table"));
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        bool found = false;
        servers.set(0);
        while (servers.next().ok())
            found = found || (KM_WSVR_RECORD(m_records).USER_OID.str().trimmed() == GV_CSYSTEM.UP.OID.str().trimmed()
                                 && KM_WSVR_RECORD(m_records).ACC_NAME.str().trimmed() == u"Office");
        if (found)
            return;
        servers.PRIMEFIELDS();
        auto &r = KM_WSVR_RECORD(m_records);
        r.ACC_NAME = "Office";
        r.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
        r.USER_OID = GV_CSYSTEM.UP.OID.str();
        r.SMTP_SERVER = "127.0.0.1";
        r.SMTP_PORT = port;
        if (store::Error e = servers.insert())
            say(QStringLiteral("account: ") + e.text());
    }

    QString oidByName(abc::FileManager &file, const std::function<QString()> &name, const std::function<QString()> &oid,
        const QString &wanted)
    {
        if (GV_CHKOPEN.OPENFILE(file))
            return QString();
        file.set(0);
        while (file.next().ok())
            if (name().trimmed() == wanted)
                return oid();
        return QString();
    }

    static QWidget *openWindow(const QString &procedure)
    {
        // In the frame's area the window is a child of the frame, not a window of its own.
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == procedure && w->isVisible())
                return w;
        return nullptr;
    }

    void broadcast(const QString &listName, const QString &messageName)
    {
        const QString message = oidByName(
            Access_KM_MSG(m_records), [&] { return KM_MSG_RECORD(m_records).MSG_NAME.str(); },
            [&] { return KM_MSG_RECORD(m_records).OID.str(); }, messageName);
        gWindows->on(QStringLiteral("SelectSendMailMethod"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
        if (!BroadcastWithChosenMethod(QString(), message))
            return say(QStringLiteral("not open"));
        QWidget *w = openWindow(QStringLiteral("BroadCastEmail"));
        if (!w)
            return say(QStringLiteral("not open"));
        m_broadcast = w;
        auto *list = w->findChild<QLineEdit *>(QStringLiteral("LISTNAME"));
        auto *send = w->findChild<QPushButton *>(QStringLiteral("SEND"));
        auto *status = w->findChild<QLabel *>(QStringLiteral("MSG1"));
        if (!list || !send || !status)
            return say(QStringLiteral("no controls"));
        list->setText(listName);
        gBoxes->answer(rt::Button::Yes);
        send->click();
        QDeadlineTimer deadline(60000);
        while (status->text() != u"Broadcast mail process done." && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        say(QStringLiteral("status: ") + status->text());
    }

    void endBroadcast()
    {
        if (QWidget *w = openWindow(QStringLiteral("BroadCastEmail")))
            w->close();
        QApplication::processEvents();
        m_broadcast = nullptr;
    }

    ui::WindowContext m_window;
    abc::Context &m_records;
    std::unique_ptr<abc::Context> m_held;
    QWidget *m_broadcast = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    ui::Application app(argc, argv, kShellProgram);
    rt::ScriptedMessages boxes;
    ui::ScriptedWindows windows;
    gBoxes = &boxes;
    gWindows = &windows;
    startLibraries(false);

    // The login window answered as a user would: the first time logged in, then cancelled.
    windows.on(QStringLiteral("Login"), [](ui::WindowManager &w) {
        auto &login = static_cast<LoginWindow &>(w);
        login.userIdField()->setText(kmdata::preinstalledUserId());
        login.passwordField()->setText(kmdata::defaultPassword());
        login.pressOk();
    });
    windows.on(QStringLiteral("Login"), [](ui::WindowManager &w) { static_cast<LoginWindow &>(w).pressCancel(); });

    // Once the frame is up, the steps run in it; "quit" closes it.
    bool served = false;
    QTimer waitForFrame;
    QObject::connect(&waitForFrame, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *frame = dynamic_cast<MainFrame *>(w);
            if (served || !frame || !frame->isVisible() || !frame->started())
                continue;
            served = true;
            waitForFrame.stop();
            say(QStringLiteral("ready ") + GV_CSYSTEM.KM.COMPANY.str().trimmed());
            end();
            Station station;
            station.serve();
            frame->close();
            return;
        }
    });
    waitForFrame.start(20);
    LoginLoop();
    endLibraries(false);
    if (!served) {
        end();
        return 1;
    }
    return 0;
}
