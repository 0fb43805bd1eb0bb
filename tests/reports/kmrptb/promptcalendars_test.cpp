// The calendar beside a prompt's date, run as the user meets it: the prompt is modal over the frame,
// and its calendar must go over the prompt, take the click and the keys, and close alone on Esc.
#include "data/system.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta/marketing/planreports.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/orders/poreports.h"
#include "reports/kmrptb/orders/salesorderprompt.h"
#include "reports/kmrptb/orders/solist.h"
#include "reports/kmrptb/receivables/bankreports.h"
#include "reports/kmrptb/receivables/debtoractivity.h"
#include "reports/kmrptb/receivables/debtorageing.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/receivables/debtorbalance.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/steps.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kmdata;

namespace
{

using testsupport::whenReady;

// Looks in two places, because a calendar can be a window of its own or the widget of a sub-window
// inside the frame, and answers null when neither holds a visible one. drive() relies on that null
// both to wait for a calendar to open and to learn that it has closed.
CalendarPicker *openCalendar()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *picker = qobject_cast<CalendarPicker *>(w);
        if (!picker)
            if (auto *sub = w->findChild<QMdiSubWindow *>())
                picker = qobject_cast<CalendarPicker *>(sub->widget());
        if (picker && picker->isVisible())
            return picker;
    }
    return nullptr;
}

// The first date entry's calendar button of the modal prompt, and its entry.
QAbstractButton *calendarButton(QWidget *prompt, QLineEdit **entry)
{
    // A button is paired with its entry by name: G_DATE1_CAL less its last four characters gives
    // G_DATE1. A button without such an entry is passed over, so a button that is returned comes
    // with an entry that is not null.
    for (QAbstractButton *b : prompt->findChildren<QAbstractButton *>()) {
        if (!b->objectName().endsWith(u"_CAL") || !b->isVisible())
            continue;
        *entry = prompt->findChild<QLineEdit *>(b->objectName().chopped(4));
        if (*entry)
            return b;
    }
    return nullptr;
}

// Filled stage by stage in drive(). A run cut short leaves defaults behind, such as day at -1 or
// overThePrompt at false, and the test then fails on them.
struct Seen {
    QString prompt;
    bool overThePrompt = false;
    bool inTheFrame = false;
    QString chosen;
    int day = -1;
    bool promptStaysOnEsc = false;
    bool calendarClosedOnEsc = false;
};

// Drives the prompt that `run` opens: a day clicked in its calendar, then the calendar opened
// again and closed with Esc, then the prompt cancelled.
Seen drive(const std::function<void()> &run)
{
    Seen seen;
    // A QPointer, because the prompt may be destroyed while the steps still run; the last stage
    // then finds null instead of a dangling pointer.
    QPointer<QWidget> prompt;
    QLineEdit *entry = nullptr;
    int stage = 0;
    bool done = false;
    // Queued before run(), which does not come back while the prompt is open. The step returns
    // false to be called again and true once it has finished; `stage` remembers where it is
    // between calls.
    whenReady([&] {
        switch (stage) {
        case 0: {
            prompt = QApplication::activeModalWidget();
            QAbstractButton *button = prompt ? calendarButton(prompt, &entry) : nullptr;
            if (!button)
                return false;
            seen.prompt = prompt->objectName();
            stage = 1;
            // The click is queued so that this step returns first. A handler that runs the
            // calendar's own event loop would otherwise hold the step, and stage 1 could not be
            // reached while the calendar is up.
            QTimer::singleShot(0, button, [button] { button->click(); });
            return false;
        }
        case 1: {
            CalendarPicker *picker = openCalendar();
            if (!picker)
                return false;
            seen.overThePrompt = QApplication::activeModalWidget() == picker;
            // A calendar hosted by the frame has a sub-window as its parent, and the modal prompt
            // would then block it.
            seen.inTheFrame = qobject_cast<QMdiSubWindow *>(picker->parentWidget()) != nullptr;
            if (!seen.overThePrompt) {
                // Under the prompt it takes no click: closed here, and the prompt with it.
                picker->reject();
                // Goes straight to the last stage: no day has been clicked, so `chosen` stays
                // empty and `day` stays -1.
                stage = 4;
                return false;
            }
            stage = 2;
            // The day is read before the click, because the click is expected to close the
            // calendar and take its cells with it.
            seen.day = picker->cellText(20).toInt();
            QTest::mouseClick(picker->cell(20), Qt::LeftButton);
            return false;
        }
        case 2: {
            // The entry is read only after the calendar has gone, so that the chosen date has had
            // time to arrive.
            if (openCalendar())
                return false;
            seen.chosen = entry->text();
            stage = 3;
            QAbstractButton *button = calendarButton(prompt, &entry);
            QTimer::singleShot(0, button, [button] { button->click(); });
            return false;
        }
        case 3: {
            CalendarPicker *picker = openCalendar();
            if (!picker)
                return false;
            // The keys go where the application sends them: the modal window on top.
            QWidget *keys = QApplication::activeModalWidget();
            // Sent to whichever window is modal and not to the picker itself; an Esc that would
            // reach the prompt must do so here too, or the test could not notice it. A window
            // without a focus widget takes the key directly.
            QTest::keyClick(keys->focusWidget() ? keys->focusWidget() : keys, Qt::Key_Escape);
            stage = 4;
            return false;
        }
        default:
            // Set ahead of the early return below, so the waiting loop after run() ends on either
            // path.
            done = true;
            // A prompt already destroyed leaves both Esc flags false, which is the failure the
            // test looks for.
            if (!prompt)
                return true;
            if (CalendarPicker *left = openCalendar()) {
                // The Esc closed the prompt, or went nowhere: the calendar is closed here.
                left->reject();
                seen.calendarClosedOnEsc = false;
            } else {
                seen.calendarClosedOnEsc = true;
            }
            // Being visible is not enough: the prompt must also be the top modal window again once
            // its calendar has closed.
            seen.promptStaysOnEsc = prompt->isVisible() && QApplication::activeModalWidget() == prompt;
            // Esc now cancels the prompt itself, which lets run() return.
            QTest::keyClick(prompt->focusWidget() ? prompt->focusWidget() : prompt.data(), Qt::Key_Escape);
            return true;
        }
    });
    run();
    // The step captures this function's locals by reference, so drive() must not return before the
    // last stage has run, even when run() comes back early.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return seen;
}

class PromptCalendars : public Installation
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp only leaves that function, so it has to be asked for
        // before going on with a half-made installation.
        Installation::SetUp();
        if (HasFatalFailure())
            return;
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.FM.DT = "@d6";
        GV_CSYSTEM.KM.CUR_START_DATE = rt::makeDate(2026, 3, 1);
        GV_CSYSTEM.KM.CUR_END_DATE = rt::makeDate(2026, 3, 31);
        SETALLFILENAME();
        frame.setCentralWidget(area);
        frame.show();
        // With a frame area set, the window manager has somewhere other than the prompt to put a
        // calendar, which is the case this test has to rule out.
        ui::WindowManager::setFrameArea(area);
    }

    void TearDown() override
    {
        // Cleared while the frame still exists: the members are destroyed after TearDown, and the
        // window manager would be left with a pointer to a deleted area.
        ui::WindowManager::setFrameArea(nullptr);
        Installation::TearDown();
    }

    QMainWindow frame;
    // Handed to the frame by setCentralWidget, which takes ownership, so it is not deleted here.
    QMdiArea *area = new QMdiArea;
};

} // namespace

TEST_F(PromptCalendars, EachPromptsCalendarIsModalOverItTakesTheDayAndClosesAloneOnEsc)
{
    // Each entry opens one prompt with fresh options. The options are dropped afterwards, because
    // drive() ends by cancelling the prompt.
    const std::pair<const char *, std::function<void(ui::WindowContext &)>> prompts[] = {
        { "GetOrderDate",
            [](ui::WindowContext &c) {
                SOListOptions o;
                std::int16_t cancelled = 0;
                GetOrderDate(c, QStringLiteral("Sales Order List"), o, cancelled);
            } },
        { "GetSORange",
            [](ui::WindowContext &c) {
                SODeliveredOptions o;
                std::int16_t cancelled = 0;
                GetSORange(c, QStringLiteral("Sales Order Delivered"), o, cancelled);
            } },
        { "GetSalesOrder",
            [](ui::WindowContext &c) {
                SALESORDERCRITERIA o;
                std::int16_t cancelled = 0;
                GetSalesOrder(c, QStringLiteral("Print Sales Order"), QString(), o, cancelled);
            } },
        { "GetRevDate",
            [](ui::WindowContext &c) {
                LedgerReportOptions o;
                GetRevDate(c, QStringLiteral("Receipt Summary"), QStringLiteral("S"), o);
            } },
        { "GetBank2",
            [](ui::WindowContext &c) {
                LedgerReportOptions o;
                GetBank2(c, QStringLiteral("Bank Book"), o);
            } },
        { "GetAcc",
            [](ui::WindowContext &c) {
                ActivityOptions o;
                GetAcc(c, QStringLiteral("Debtor Activity"), QString(), o);
            } },
        { "GetAccAR",
            [](ui::WindowContext &c) {
                AgeingOptions o;
                DebtorRange r;
                GetAccAR(c, QStringLiteral("Debtor Ageing Detail"), QString(), o, r);
            } },
        { "GetAcc3",
            [](ui::WindowContext &c) {
                BalanceSummaryOptions o;
                GetAcc3(c, QStringLiteral("Debtor Balance Summary"), o);
            } },
        { "GetIncome",
            [](ui::WindowContext &c) {
                LedgerReportOptions o;
                GetIncome(c, QStringLiteral("Income Statement"), o);
            } },
        { "GetBankRecon",
            [](ui::WindowContext &c) {
                LedgerReportOptions o;
                GetBankRecon(c, QStringLiteral("Print Bank Reconciliation"), o);
            } },
        { "GetExpense",
            [](ui::WindowContext &c) {
                LedgerReportOptions o;
                GetExpense(c, QStringLiteral("Expenses List"), o);
            } },
        { "GetMPlan2",
            [](ui::WindowContext &c) {
                kmrpta::PlanRanges r;
                kmrpta::GetMPlan2(c, QString(), QStringLiteral("Marketing Plan Actions By Date"), r);
            } },
        { "GetPODate",
            [](ui::WindowContext &c) {
                POReportOptions o;
                std::int16_t cancelled = 0;
                GetPODate(c, QStringLiteral("Purchase Order List"), o, cancelled);
            } },
    };
    for (const auto &[name, run] : prompts) {
        SCOPED_TRACE(name);
        ui::WindowContext context;
        const Seen seen = drive([&] { run(context); });
        // The name is recorded once a calendar button has been found, so this also shows that the
        // prompt offers one.
        EXPECT_FALSE(seen.prompt.isEmpty());
        EXPECT_TRUE(seen.overThePrompt);
        EXPECT_FALSE(seen.inTheFrame);
        // The entry's text is parsed back with the system's date picture and its day compared with
        // the clicked cell: a cell reading 18 must leave a date on the 18th. The month is not
        // compared.
        EXPECT_EQ(rt::dayOf(rt::deformatDate(seen.chosen, GV_CSYSTEM.datePicture())), seen.day) << seen.chosen.toStdString();
        EXPECT_TRUE(seen.calendarClosedOnEsc);
        EXPECT_TRUE(seen.promptStaysOnEsc);
        // Nothing may be left in the frame for the next prompt to find through openCalendar().
        EXPECT_TRUE(area->subWindowList().isEmpty());
    }
}
