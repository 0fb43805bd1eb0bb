/*
 * Lets the user choose sales orders, by start date or by a single order number, and runs the
 * balance recalculation on them. OK reads the fields into options, locks the inputs and creates
 * the run; a timer then advances it in short slices, so the window can handle events in between.
 * The last slice shows the run's message and posts a completed or cancelled request, while Cancel
 * or closing the window takes an unfinished run back. The run works on the same records context as
 * the window, so the order record is copied at opening and put back once a run ends or is
 * abandoned.
 */
#include "trade/sales/salesrecalcwindow.h"

#include "data/dictionary/tables/order.h"
#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/sales/salesrecalc.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <memory>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// How long one slice of the run may keep the window before it gives way.
constexpr int kSliceMs = 30;

class RecalcSalesOrderBalWindow : public ui::WindowManager
{
public:
    explicit RecalcSalesOrderBalWindow(ui::WindowContext &context)
        : WindowManager(context, s("RecalcSalesOrderBal"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // Copied before any run can start, since this is the state restoreBuffer() puts back. It
        // also supplies the order number first shown in the number field.
        m_kept = kmdata::ORDER_RECORD(db);
        setTitle(s("Recalculate Sales Order Balance"));
        setHelpTopic(s("kestrova.chm::main_menu/sales/SalesOrderRecalcBal.htm"));
        for (const char *text : { "This function recalculate outstanding sales order balance by cross",
                 "reference the P/O number in sales order and delivery order.",
                 "Sales order marked full delivery will not be recalculated." })
            layout()->addWidget(new QLabel(s(text), window()));

        auto *grid = new QGridLayout;
        auto *choice = new QButtonGroup(window());
        m_byDate = new QRadioButton(s("Start from date"), window());
        m_byDate->setObjectName(s("CHOICE_0"));
        m_byNumber = new QRadioButton(s("Sales order no:"), window());
        m_byNumber->setObjectName(s("CHOICE_1"));
        choice->addButton(m_byDate, 0);
        choice->addButton(m_byNumber, 1);
        m_date = new QLineEdit(window());
        m_date->setObjectName(s("DATE"));
        // Formatted with the same picture that typedDate() parses with, so the default reads back
        // as a date if left untouched.
        m_date->setText(rt::FORMAT(GV_CSYSTEM.KM.CUR_START_DATE, GV_CSYSTEM.datePicture()).trimmed());
        m_number = new QLineEdit(window());
        m_number->setObjectName(s("SALES_NO"));
        m_number->setMaxLength(15);
        m_number->setText(rt::clip(m_kept.SALES_NO.str()));
        grid->addWidget(m_byDate, 0, 0);
        grid->addWidget(m_date, 0, 1);
        grid->addWidget(m_byNumber, 1, 0);
        grid->addWidget(m_number, 1, 1);
        layout()->addLayout(grid);
        m_byDate->setChecked(true);
        QObject::connect(choice, &QButtonGroup::idClicked, window(), [this](int) { chosen(); });
        // idClicked reports user clicks, not setChecked(), so the first enabling of the two fields
        // has to be done by hand.
        chosen();

        m_samePrice = new QCheckBox(s("For sales order with 2 or more same items, check same price item"), window());
        m_samePrice->setObjectName(s("SAMEPRICE"));
        m_samePrice->setChecked(true);
        layout()->addWidget(m_samePrice);
        auto *second = new QLabel(s("when referencing delivery order items"), window());
        second->setIndent(24);
        layout()->addWidget(second);

        m_msg1 = new QLabel(window());
        m_msg1->setObjectName(s("MSG1"));
        m_msg2 = new QLabel(window());
        m_msg2->setObjectName(s("MSG2"));
        layout()->addWidget(m_msg1);
        layout()->addWidget(m_msg2);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("&OK"), [this] { start(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { stop(); }, buttons);
        addButton(
            s("Help"), s("&Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        window()->setMinimumWidth(460);
        return rt::Level::Benign;
    }

    // Closing the window while the run goes takes the run back.
    void Kill() override
    {
        // Comes before the base class teardown because it still uses the timer, a child of the
        // window, and the records context.
        abandonRun();
        WindowManager::Kill();
    }

private:
    void chosen()
    {
        m_date->setEnabled(m_byDate->isChecked());
        m_number->setEnabled(m_byNumber->isChecked());
    }

    // Returns 0 both for an empty field and for text that does not parse, so start() needs a
    // single test for "no usable date".
    std::int32_t typedDate() const
    {
        if (m_date->text().trimmed().isEmpty())
            return 0;
        bool ok = true;
        const std::int32_t date = rt::deformatDate(m_date->text(), GV_CSYSTEM.datePicture(), &ok);
        return ok ? date : 0;
    }

    void restoreBuffer() { kmdata::ORDER_RECORD(kmsys::records(context())) = m_kept; }

    void start()
    {
        // m_run is set from OK until the run ends, so a second OK cannot replace a run in
        // progress.
        if (m_run)
            return;
        SalesRecalcOptions options;
        options.date = typedDate();
        // The date guards both choices, as it always has.
        if (options.date == 0)
            return m_date->setFocus();
        options.byNumber = m_byNumber->isChecked();
        options.number = rt::clip(m_number->text());
        options.samePrice = m_samePrice->isChecked();
        // The options are read once, so the inputs are locked to keep showing what the run works
        // with. Cancel stays enabled as the way to stop it.
        for (QWidget *w : { static_cast<QWidget *>(m_byDate), static_cast<QWidget *>(m_byNumber),
                 static_cast<QWidget *>(m_date), static_cast<QWidget *>(m_number),
                 static_cast<QWidget *>(m_samePrice), control(s("OK")) })
            w->setEnabled(false);
        m_msg1->setText(s("Recalclation in progress. Please wait..."));
        m_run = std::make_unique<SalesOrderRecalc>(kmsys::records(context()), options);
        m_slices = new QTimer(window());
        QObject::connect(m_slices, &QTimer::timeout, window(), [this] { slice(); });
        // A zero interval fires each time the event loop has dealt with its pending events, so
        // clicks and repaints get their turn between slices.
        m_slices->start(0);
    }

    void slice()
    {
        QElapsedTimer clock;
        clock.start();
        bool more = true;
        // The clock is read only between steps, so a slice can overrun. With steps of 12 ms the
        // checks at 0, 12 and 24 pass and the slice ends at 36 ms.
        while (more && clock.elapsed() < kSliceMs)
            more = m_run->step();
        m_msg2->setText(m_run->where());
        if (more)
            return;
        // Stopped before m_run is reset and the message is shown; a further tick would call
        // slice() with no run to step.
        m_slices->stop();
        const SalesOrderRecalc::State state = m_run->state();
        const QString message = m_run->message();
        m_run.reset();
        restoreBuffer();
        const bool failed = state == SalesOrderRecalc::State::Failed;
        rt::message(message, rt::kInformationWindow, failed ? rt::Icon::Exclamation : rt::Icon::Information);
        // Only Done counts as completed. NothingToDo posts a cancelled request too, though its
        // message carries the information icon.
        post(state == SalesOrderRecalc::State::Done ? ui::RequestCompleted : ui::RequestCancelled);
    }

    void abandonRun()
    {
        if (!m_run)
            return;
        // The timer goes first so that no slice follows on the cancelled run. The record is
        // restored last, after the run has finished with the context.
        m_slices->stop();
        m_run->cancel();
        m_run.reset();
        restoreBuffer();
    }

    void stop()
    {
        // Does nothing when no run is active, so Cancel then just posts its request. The same
        // holds when Kill() calls it again later.
        abandonRun();
        post(ui::RequestCancelled);
    }

    kmdata::ORDER_Record m_kept;
    QRadioButton *m_byDate = nullptr;
    QRadioButton *m_byNumber = nullptr;
    QLineEdit *m_date = nullptr;
    QLineEdit *m_number = nullptr;
    QCheckBox *m_samePrice = nullptr;
    QLabel *m_msg1 = nullptr;
    QLabel *m_msg2 = nullptr;
    QTimer *m_slices = nullptr;
    // Non-null only while a run is in progress; start() and abandonRun() both decide by it.
    std::unique_ptr<SalesOrderRecalc> m_run;
};

} // namespace

void RecalcSalesOrderBal(ui::WindowContext &context)
{
    RecalcSalesOrderBalWindow window(context);
    window.run();
}

} // namespace kmtrade
