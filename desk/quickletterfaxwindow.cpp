/*
 * Shows the window that faxes a quick letter to a mailing list, either as a new sending or as a
 * re-fax of an earlier one. A non-blank m_sendOid selects the re-fax throughout: in the captions,
 * in Init(), in build() and in ok(). ok() checks the entries, the fax program and the margins
 * before it hands over to send() or resend(). Both of these get the letter text and the contacts,
 * have the log rows prepared and pass them to runFaxProcess(), which faxes them behind a progress
 * dialog. They end in finish(), which leaves only a Close button to use.
 */
#include "desk/quickletterfax.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/kmdata.h"
#include "mail/lists/listprompt.h"
#include "mail/reports/mailmerge.h"
#include "platform/rt/messages.h"
#include "platform/report/fax.h"
#include "platform/rt/text.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>

using namespace kmdata;

namespace
{

// One class serves both windows, because they differ only in where the letter and the log rows
// come from. The letter is held as an OID beside its displayed name, and the two must be kept in
// step.
class FaxLetterWindow : public mailmerge::ListPromptWindow
{
public:
    FaxLetterWindow(ui::WindowContext &context, const QString &listOid, const QString &sendOid = QString())
        : mailmerge::ListPromptWindow(context,
            sendOid.isEmpty() ? QStringLiteral("QuickLetterFaxUseMailList") : QStringLiteral("QuickLetterFaxResend"),
            sendOid.isEmpty() ? QStringLiteral("Fax Quick Letter Using Mailing List")
                              : QStringLiteral("Re-Fax Quick Letter"),
            sendOid.isEmpty() ? QStringLiteral("kestrova.chm::Messages\\FaxQuickLetter.htm")
                              : QStringLiteral("kestrova.chm::Messages\\FaxQuickLetterLog.htm"),
            listOid)
        , m_sendOid(rt::clip(sendOid))
    {
        // A re-fax recovers the rows not sent, through the chosen list.
        if (!m_sendOid.isEmpty())
            setListLabel(QStringLiteral("Recover error using mailing list:"));
    }

    // Loads the name of the sending before the base class sets up the window, since build() copies
    // m_sendName into the entry. If the log note cannot be read, the user is told and the window
    // does not go on to the base Init().
    rt::Level Init() override
    {
        if (!m_sendOid.isEmpty()) {
            // A re-fax works on its sending's letter copy; without it there is nothing to fax.
            abc::FileManager &notes = Access_HV_NOTES(records());
            HV_NOTES_Record &n = HV_NOTES_RECORD(records());
            notes.clearBuffer();
            n.OID = m_sendOid;
            store::Error e = GV_CHKOPEN.OPENFILE(notes);
            if (!e)
                e = notes.fetch("PK_OID");
            if (e) {
                rt::message(QStringLiteral("No quick letter record.|") + e.text() + QStringLiteral("|") + e.driverText,
                    rt::kInformationWindow);
                return rt::Level::Notify;
            }
            m_sendName = rt::clip(n.SUBJECT1.str());
        }
        // The captions are changed after the base Init(), when the buttons can be looked up by
        // name; one that is not found is passed over.
        const rt::Level level = mailmerge::ListPromptWindow::Init();
        // Both fax windows give their three buttons letters.
        for (const auto &[name, caption] :
            { std::pair { "OK", "&OK" }, std::pair { "Cancel", "&Cancel" }, std::pair { "Help", "&Help" } })
            if (QAbstractButton *b = button(QString::fromLatin1(name)))
                b->setText(QString::fromLatin1(caption));
        return level;
    }

protected:
    void build() override
    {
        QHBoxLayout *row = addRow(QStringLiteral("Quick letter name:"));
        m_letter = addEntry(row, QStringLiteral("QUICKLETTER"), 80);
        // A re-fax is tied to the letter copy of its sending, so the name is shown read-only and
        // has neither a lookup nor a pick button.
        if (!m_sendOid.isEmpty()) {
            m_letter->setText(m_sendName);
            m_letter->setReadOnly(true);
        } else {
            QObject::connect(m_letter, &QLineEdit::editingFinished, m_letter, [this] { letterTyped(); });
            addButton(
                QStringLiteral("CALLLOOKUPQUICKLETTER"), QStringLiteral("..."), [this] { pickLetter(); }, row);
        }

        auto *margins = new QGroupBox(QStringLiteral("Paper Margins (in inches):"), window());
        auto *grid = new QHBoxLayout(margins);
        layout()->addWidget(margins);
        for (auto [name, label, value] : { std::tuple { "PAPERTOPMARGIN", "Top:", &m_print.top },
                 std::tuple { "PAPERBOTTOMMARGIN", "Bottom:", &m_print.bottom },
                 std::tuple { "PAPERLEFTMARGIN", "Left:", &m_print.left },
                 std::tuple { "PAPERRIGHTMARGIN", "Right:", &m_print.right } }) {
            grid->addWidget(new QLabel(QString::fromLatin1(label), window()));
            auto *spin = new QDoubleSpinBox(window());
            spin->setObjectName(QString::fromLatin1(name));
            spin->setDecimals(2);
            spin->setRange(0, 999.99);
            spin->setSingleStep(0.25);
            // The value is set before the signal is connected, so filling the box does not write
            // back to m_print. A margin of 0.333 would show as 0.33 but stay 0.333 until the user
            // changes it.
            spin->setValue(*value);
            // The lambda keeps its own copy of the pointer, because the loop's variables are gone
            // by the time a box changes. It points into m_print, so an edit reaches the print
            // settings at once.
            double *target = value;
            QObject::connect(spin, &QDoubleSpinBox::valueChanged, window(), [target](double v) { *target = v; });
            grid->addWidget(spin);
        }
        row = addRow(QStringLiteral("Use contact profile fax number :"));
        m_choice = new QSpinBox(window());
        m_choice->setObjectName(QStringLiteral("FAXNOSEL"));
        // The value goes on as faxChoice: 2 takes the contact's FAX2, 1 takes FAX1.
        m_choice->setRange(1, 2);
        m_choice->setValue(1);
        row->addWidget(m_choice);
        row->addStretch(1);
    }

    // All checks come before anything is logged, so a refused OK leaves no trace in the log and
    // the window stays open for a correction.
    void ok() override
    {
        // Without a list name chosenList() is called for its own handling of that case; its answer
        // is not used and nothing is faxed.
        if (listName().isEmpty()) {
            chosenList();
            return;
        }
        if (rt::clip(m_letter->text()).isEmpty())
            return void(refuse(m_letter, QStringLiteral("Quick letter name is blank.")));
        if (const report::Error missing = report::checkFaxProgram()) {
            rt::message(missing.text, missing.title);
            button(QStringLiteral("OK"))->setFocus();
            return;
        }
        // The paper is read on each OK, so a printer chosen since the last attempt counts. It must
        // be stored before marginsFit(), which works out the body from it.
        const faxletters::PaperSize paper = faxletters::printerPaper();
        m_print.paperWidth = int(paper.width);
        m_print.paperHeight = int(paper.height);
        // Margins wider than the paper leave the layout nothing to print on.
        if (!faxletters::marginsFit(m_print)) {
            rt::message(QStringLiteral("The paper margins leave no room for the letter on the paper."),
                rt::kInformationWindow, rt::Icon::Exclamation);
            findChild<QWidget>(QStringLiteral("PAPERTOPMARGIN"))->setFocus();
            return;
        }
        const QString list = chosenList();
        if (list.isEmpty())
            return;
        // A re-fax leaves here, before the letter lookup: its letter is found through m_sendOid,
        // and m_letterOid stays blank.
        if (!m_sendOid.isEmpty())
            return resend(list);
        // The steps run only as far as needed: an OID already known is used, then the typed name
        // is looked up, then the pick list opens. Only when that is left without a choice does the
        // focus go back to the entry.
        if (m_letterOid.isEmpty() && !findLetter(rt::clip(m_letter->text())) && !pickLetter())
            return void(m_letter->setFocus());
        send(list);
    }

private:
    // Finds a widget of the window by its object name, or null. enableButtons() and finish() use
    // the result without a test, so the window must have buttons named "OK", "Cancel" and "Help".
    template <class T> T *findChild(const QString &name) { return window()->findChild<T *>(name); }
    QAbstractButton *button(const QString &name) { return findChild<QAbstractButton>(name); }

    void enableButtons(bool on)
    {
        for (const char *name : { "OK", "Cancel", "Help" })
            button(QString::fromLatin1(name))->setEnabled(on);
    }
    // Every stop leaves a way out: Cancel becomes "Close".
    void finish()
    {
        QAbstractButton *close = button(QStringLiteral("Cancel"));
        close->setText(QStringLiteral("Close"));
        close->setEnabled(true);
        close->setFocus();
    }

    void send(const QString &list)
    {
        // The buttons go off before the work starts because the progress dialog lets events
        // through during the run; a second click on OK would otherwise start another sending
        // inside the first. finish() brings back only Cancel.
        enableButtons(false);
        const QByteArray rtf = faxletters::letterText(records(), m_letterOid);
        const std::optional<QStringList> contacts = recipients(list, 500,
            QStringLiteral("There are more than 500 recipients in list. It may take some time to fax,  continue the "
                           "process?"));
        // Without an answer from recipients() the run ends before logSending(), so no sending is
        // recorded.
        if (!contacts)
            return finish();
        status(QStringLiteral("Retrieving fax no ..."));
        const faxletters::Sending sending
            = faxletters::logSending(records(), list, m_letterOid, *contacts, m_choice->value());
        // A blank OID is the sign that nothing was written, so there are no rows to fax and only
        // the reason to show.
        if (sending.oid.isEmpty()) {
            rt::message(sending.failure, rt::kInformationWindow, rt::Icon::Exclamation);
            status(QString());
            return finish();
        }
        status(QStringLiteral("Fax process in progress ...."));
        status(faxletters::faxDoneText(runFaxProcess(records(), rtf, m_print, sending.rows, window())));
        finish();
    }

    void resend(const QString &list)
    {
        enableButtons(false);
        // The text comes from the body copy logged under the sending, not from the quick letter
        // itself, so later edits of the letter do not change what a re-fax sends.
        const QByteArray rtf = faxletters::letterText(records(), m_sendOid);
        const std::optional<QStringList> contacts = recipients(list, 200,
            QStringLiteral("There are more than 200 recipients in list. It may take some time to fax,  continue the "
                           "process?"));
        if (!contacts)
            return finish();
        status(QStringLiteral("Retrieving fax no ..."));
        QString failure;
        const std::vector<faxletters::Recipient> rows
            = faxletters::resendRows(records(), m_sendOid, *contacts, m_choice->value(), &failure);
        // The failure text is tested and not the rows, because an empty result without a failure
        // is possible: a sending with no logged rows and no contacts to add.
        if (!failure.isEmpty()) {
            rt::message(failure, rt::kInformationWindow, rt::Icon::Exclamation);
            status(QString());
            return finish();
        }
        status(QStringLiteral("Fax process in progress ...."));
        status(faxletters::faxDoneText(runFaxProcess(records(), rtf, m_print, rows, window())));
        finish();
    }

    // Replaces m_letterOid in either case; a name that is not found leaves it blank.
    bool findLetter(const QString &name)
    {
        m_letterOid = quickLetterOid(context(), name);
        return !m_letterOid.isEmpty();
    }
    bool pickLetter()
    {
        QString name;
        // Leaving the pick list without a choice also drops the OID held before, so a later OK has
        // to find the letter again.
        if (!pickQuickLetter(context(), name, m_letterOid)) {
            m_letterOid.clear();
            return false;
        }
        m_letter->setText(name);
        return true;
    }
    void letterTyped()
    {
        const QString typed = rt::clip(m_letter->text());
        // The old OID is cleared first, so that a letter chosen earlier can never be faxed under a
        // newly typed name.
        m_letterOid.clear();
        if (typed.isEmpty())
            return;
        if (!findLetter(typed) && !pickLetter())
            m_letter->setFocus();
    }

public:
    // QuickLetterFaxProcess: "Fax Progress..." with "n of N", the percentage and Cancel, which
    // stops the run after the recipient in hand.
    static faxletters::FaxRun runFaxProcess(abc::Context &db, const QByteArray &rtf, const mailmerge::PrintGroup &print,
        const std::vector<faxletters::Recipient> &rows, QWidget *parent)
    {
        QProgressDialog progress(parent);
        progress.setObjectName(QStringLiteral("FaxProgress"));
        progress.setWindowTitle(QStringLiteral("Fax Progress..."));
        progress.setRange(0, 100);
        progress.setMinimumDuration(0);
        // Closing and resetting are left to this method, so the dialog does not vanish by itself
        // during the run.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.show();
        const faxletters::FaxRun run = faxletters::faxRecipients(db, rtf, print, rows, [&](int number, int count) {
            progress.setLabelText(QString::number(number) + QStringLiteral(" of ") + QString::number(count));
            // Counts the recipients already dealt with, in whole percent: with 3 recipients the
            // bar shows 0, 33 and 66. The inner max guards the division against a count of 0.
            progress.setValue(std::min(100, (number - 1) * 100 / std::max(1, count)));
            // Lets a waiting click on Cancel arrive before wasCanceled() is read. A click made
            // while recipient 2 is being faxed thus stops the run before recipient 3.
            QApplication::processEvents();
            return !progress.wasCanceled();
        });
        progress.close();
        return run;
    }

private:
    QLineEdit *m_letter = nullptr;
    QSpinBox *m_choice = nullptr;
    // The letter for a new sending; blank until a typed name is found or one is picked.
    QString m_letterOid;
    QString m_sendOid;
    QString m_sendName;
    // Shared by the margin boxes, which write to it directly, and by ok(), which adds the paper
    // size.
    mailmerge::PrintGroup m_print;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeQuickLetterFaxUseMailList(ui::WindowContext &context, const QString &listOid)
{
    return std::make_unique<FaxLetterWindow>(context, listOid);
}

std::unique_ptr<ui::WindowManager> makeQuickLetterFaxResend(
    ui::WindowContext &context, const QString &sendOid, const QString &listOid)
{
    // The constructor takes the list first and the sending second, the reverse of this function.
    // Both are strings, so the compiler would not notice if they were swapped.
    return std::make_unique<FaxLetterWindow>(context, listOid, sendOid);
}
