/*
 * Drives windows through their whole life: opening, hooks, events, closing, stored placement and
 * keyboard focus. Small window classes are opened directly with open() and press(), modally with
 * run(), or as MDI children with startThread(), which makes a context for each child. While a
 * ScriptedWindows object lives, a script registered under the window's name plays the user;
 * without one, run() waits in a real event loop. Results are read from the context's request and
 * response codes, from the probe's log and from Qt's own geometry and focus. Closed MDI children
 * go by deferred deletion, so the tests flush those events before they look at what is left.
 */
#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace
{

// A window that records its hooks.
class Probe : public ui::WindowManager
{
public:
    Probe(ui::WindowContext &ctx, const QString &name = QStringLiteral("Probe"))
        : WindowManager(ctx, name)
    {
    }
    // Builds one entry and two buttons whose names the tests pass to press(), setFieldText() and
    // control(). The level returned decides whether the window opens: Benign lets it, Notify and
    // Fatal refuse it.
    rt::Level Init() override
    {
        log.append("Init");
        auto *edit = new QLineEdit(window());
        edit->setObjectName("Entry");
        layout()->addWidget(edit);
        watch(edit, [this] { log.append("entry action"); });
        addButton("Go", "Go", [this] { log.append("go action"); });
        // Posting RequestCompleted closes the window; run() returns that code and the context's
        // response holds it.
        addButton("Close", "Close", [this] { post(ui::RequestCompleted); });
        return initLevel;
    }
    void Kill() override { log.append("Kill"); }
    // Runs before the control's own action. The name is logged first, so a control that is stopped
    // still shows as accepted, but Notify keeps its action from running.
    rt::Level TakeAccepted(const QString &control) override
    {
        log.append("accepted " + control);
        return control == stop ? rt::Level::Notify : rt::Level::Benign;
    }
    // A user event carries a list of its code and its text, so 1186 with "OID1" is logged as
    // "event 1186 OID1". QList::value() gives an empty variant for a missing item, so a shorter
    // list is logged with 0 or an empty text.
    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        if (event == ui::WindowEvent::UserEvent)
            log.append(QStringLiteral("event %1 %2")
                           .arg(value.toList().value(0).toInt())
                           .arg(value.toList().value(1).toString()));
        if (event == ui::WindowEvent::OpenWindow)
            log.append("open");
        if (event == ui::WindowEvent::CloseWindow)
            log.append("close");
        return rt::Level::Benign;
    }
    QStringList log;
    QString stop;
    // Has to be set before open() or run(), since Init returns it.
    rt::Level initLevel = rt::Level::Benign;
};

class Window : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so codes left in this context do not reach
    // the next one. The help service, the default settings and the start hook belong to the
    // process, and tests that set them must clear them again.
    ui::WindowContext ctx;
    rt::ScriptedMessages messages;
};

TEST_F(Window, HooksRunInOrderAndTheRequestIsTakenAndAnswered)
{
    ui::ScriptedWindows windows;
    // The request is left in the context before the window runs. The window takes it as its own
    // and leaves NoRequest behind, as the script checks.
    ctx.GLOBALREQUEST() = ui::SelectRecord;
    Probe w(ctx);
    windows.on("Probe", [this](ui::WindowManager &win) {
        EXPECT_EQ(win.request(), ui::SelectRecord);
        EXPECT_EQ(ctx.GLOBALREQUEST(), ui::NoRequest);
        // Setting the field counts as the user accepting it, so both "accepted Entry" and "entry
        // action" are logged.
        win.setFieldText("Entry", "x");
        win.press("Go");
        win.press("Close");
    });
    EXPECT_EQ(w.run(), ui::RequestCompleted);
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCompleted);
    // Accepting comes before the action for the entry and for Go. Close logs no action of its own
    // because it only posts, and Kill comes last, after the close event.
    EXPECT_EQ(w.log,
        (QStringList { "Init", "open", "accepted Entry", "entry action", "accepted Go", "go action", "accepted Close",
            "close", "Kill" }));
}

TEST_F(Window, NotifyFromTakeAcceptedEndsTheEvent)
{
    Probe w(ctx);
    w.stop = "Go";
    ASSERT_TRUE(w.open());
    w.press("Go");
    // TakeAccepted returned Notify for Go, so the event ended before the button's action.
    EXPECT_FALSE(w.log.contains("go action"));
    w.close();
}

TEST_F(Window, AnActionKnowsTheContextItRunsFor)
{
    Probe w(ctx);
    ASSERT_TRUE(w.open());
    ui::WindowContext *during = nullptr;
    // The window is already open, so the late button is shown explicitly. calling() names a
    // context only while an action runs and is null before and after it.
    w.addButton("Call", "Call", [&] { during = ui::WindowContext::calling(); })->show();
    EXPECT_EQ(ui::WindowContext::calling(), nullptr);
    w.press("Call");
    EXPECT_EQ(during, &ctx);
    EXPECT_EQ(ui::WindowContext::calling(), nullptr);
    w.close();
}

TEST_F(Window, RefusedInitNeverOpens)
{
    Probe w(ctx);
    w.initLevel = rt::Level::Notify;
    EXPECT_EQ(w.run(), ui::RequestCancelled);
    // Kill runs even though Init refused, so a Kill hook must cope with a window that never
    // opened. Neither the open nor the close event is sent.
    EXPECT_EQ(w.log, (QStringList { "Init", "Kill" }));
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCancelled);
}

TEST_F(Window, ClosingByTheCloseBoxPressesTheWindowsClose)
{
    Probe w(ctx);
    ASSERT_TRUE(w.open());
    // Closes through Qt, as the title bar does. The window answers by pressing its own Close
    // button, so the response is RequestCompleted and not RequestCancelled.
    w.window()->close();
    EXPECT_FALSE(w.isOpen());
    EXPECT_TRUE(w.log.contains("accepted Close"));
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCompleted);
}

class RecordingHelp : public ui::HelpService
{
public:
    // Keeps the topic instead of showing it, so the test can compare the exact text.
    void showTopic(const QString &topic) override { topics.append(topic); }
    QStringList topics;
};

TEST_F(Window, F1OpensTheWindowsHelpTopic)
{
    RecordingHelp help;
    // The service is held by pointer and this one is local, so it is unset before the test
    // returns.
    ui::setHelpService(&help);
    Probe w(ctx);
    w.setHelpTopic("kestrova.chm::Main_Menu/ContactProfile.htm");
    ASSERT_TRUE(w.open());
    // The key goes to the entry, not to the window, which shows that F1 pressed in a field still
    // reaches the window's topic.
    QTest::keyClick(w.control("Entry"), Qt::Key_F1);
    ui::setHelpService(nullptr);
    EXPECT_EQ(help.topics, QStringList { "kestrova.chm::Main_Menu/ContactProfile.htm" });
    w.close();
}

TEST_F(Window, PlacementIsKeptUnderTheProcedureName)
{
    QTemporaryDir dir;
    rt::INICLASS settings(dir.filePath("kestrova.ini"), rt::INICLASS::Storage::IniFile);
    // The fixture's context outlives these local settings, so the pointer is set back to null at
    // the end.
    ctx.setSettings(&settings);
    {
        Probe w(ctx, "BrowseContacts");
        w.setRemembersPlacement(true);
        ASSERT_TRUE(w.open());
        // Closing stores this geometry. Only the size is compared later, because the window system
        // has a say in where a top-level window stands.
        w.window()->setGeometry(40, 50, 420, 310);
        w.close();
    }
    const std::optional<rt::WindowPlacement> p = settings.FetchWindow("BrowseContacts");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width, 420);
    EXPECT_EQ(p->height, 310);
    // A second window with the same procedure name finds the stored size, although the first one
    // is destroyed.
    Probe again(ctx, "BrowseContacts");
    again.setRemembersPlacement(true);
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.window()->width(), 420);
    EXPECT_EQ(again.window()->height(), 310);
    again.close();
    ctx.setSettings(nullptr);
}

TEST_F(Window, UserEventsReachTheContextFromAnyThread)
{
    Probe w(ctx);
    ASSERT_TRUE(w.open());
    // The worker gets only the number, never the context or the window, which belong to the GUI
    // thread.
    const int thread = ctx.threadNo();
    QThread *worker = QThread::create([thread] { ui::WindowContext::post(thread, 1186, QStringLiteral("OID1")); });
    worker->start();
    worker->wait();
    delete worker;
    // The GUI thread was blocked in wait(), so the event is still queued until this call delivers
    // it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.log.contains("event 1186 OID1"));
    // A number that no context has is answered with false.
    EXPECT_FALSE(ui::WindowContext::post(99999, 1186));
    w.close();
}

TEST_F(Window, ContextsGetTheirOwnThreadNumbersAndStartHooks)
{
    int started = 0;
    ui::WindowContext::setStartHook([&](ui::WindowContext &c) {
        ++started;
        c.attach(std::make_shared<int>(c.threadNo()));
    });
    ui::WindowContext a;
    ui::WindowContext b;
    // The hook refers to the local counter, so it is removed once both contexts exist. The
    // fixture's context was made before the hook was set, which is why the count is 2 and not 3.
    ui::WindowContext::setStartHook({});
    EXPECT_EQ(started, 2);
    EXPECT_NE(a.threadNo(), b.threadNo());
    // Attached objects are looked up by their type, and each context finds its own.
    EXPECT_EQ(*a.find<int>(), a.threadNo());
    EXPECT_EQ(ui::WindowContext::find(b.threadNo()), &b);
    // Request codes can live in the record layer's context.
    std::int32_t req = 0, resp = 0, vcr = 0;
    // From here on the context reads and writes these variables in place of its own codes, so they
    // must live as long as it uses them.
    a.bindRequestCodes(&req, &resp, &vcr);
    a.GLOBALREQUEST() = ui::InsertRecord;
    EXPECT_EQ(req, ui::InsertRecord);
}

TEST_F(Window, StartThreadOpensAnMdiChildThatEndsWithItsContext)
{
    QMdiArea area;
    area.show();
    Probe *probe = nullptr;
    // The factory receives the new child's context and hands over the window. The child is already
    // in the area when the call returns, and a number other than 0 means that it opened.
    const int thread = ui::WindowManager::startThread(
        [&](ui::WindowContext &c) {
            auto w = std::make_unique<Probe>(c, "BrowseThings");
            probe = w.get();
            return w;
        },
        &area);
    ASSERT_NE(thread, 0);
    ASSERT_EQ(area.subWindowList().size(), 1);
    EXPECT_EQ(&probe->context(), ui::WindowContext::find(thread));
    area.subWindowList().first()->close();
    // Deferred deletes normally wait for the event loop, which this test never enters. After this
    // call the context is gone as well, and probe must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui::WindowContext::find(thread), nullptr);
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

// A child that grows for contents shown later (a list of errors) stays inside the frame's area:
// it moves back from the right and lower edges, and grows no larger than the area.
TEST_F(Window, AChildGrowingForItsContentsStaysInsideTheArea)
{
    QMdiArea area;
    area.resize(700, 500);
    area.show();
    const QRect room = area.viewport()->rect();
    // The first child fits but stands at the right edge, so growing has to move it left. The
    // second asks for 900 by 700 in an area of 700 by 500, so its size has to be cut. The third
    // starts away from the edges.
    const struct {
        QSize later;
        bool atRightEdge;
    } cases[] = { { { 300, 250 }, true }, { { 900, 700 }, false }, { { 300, 250 }, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.later.width() << "x" << c.later.height() << (c.atRightEdge ? " at the edge" : ""));
        Probe *probe = nullptr;
        ASSERT_NE(ui::WindowManager::startThread(
                      [&](ui::WindowContext &ctx) {
                          auto w = std::make_unique<Probe>(ctx, "Growing");
                          probe = w.get();
                          return w;
                      },
                      &area),
            0);
        QMdiSubWindow *sub = area.subWindowList().last();
        auto *later = new QWidget;
        later->setMinimumSize(c.later);
        // A hidden widget takes no room in its layout, so the child starts small and has to grow
        // once this is shown.
        later->hide();
        probe->layout()->addWidget(later);
        // QRect::right() is the last column inside, hence the 1. In a room 700 wide, right() is
        // 699, and a child 300 wide goes to 699 + 1 - 300 = 400, flush with the edge.
        sub->move(c.atRightEdge ? room.right() + 1 - sub->width() : 200, c.atRightEdge ? 0 : 150);
        later->show();
        probe->fitContents();
        EXPECT_TRUE(room.contains(sub->geometry())) << sub->x() << "," << sub->y() << " " << sub->width() << "x" << sub->height();
        // The frame being inside is not enough: the Close button must be in view too, even when
        // the contents ask for more than the area has. Its corner is mapped to the viewport so
        // both rectangles share coordinates.
        EXPECT_TRUE(room.contains(QRect(probe->control("Close")->mapTo(area.viewport(), QPoint(0, 0)), probe->control("Close")->size())));
        sub->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Window, WithoutScriptsRunWaitsInTheEventLoopUntilTheWindowCloses)
{
    Probe w(ctx);
    // Set before run(), which blocks; the press happens inside the event loop that run() enters.
    QTimer::singleShot(0, [&] { w.press("Close"); });
    EXPECT_EQ(w.run(), ui::RequestCompleted);
    EXPECT_EQ(w.log.last(), QStringLiteral("Kill"));
}

TEST_F(Window, AWindowThatRefusesToOpenLeavesNoChild)
{
    QMdiArea area;
    const int thread = ui::WindowManager::startThread(
        [](ui::WindowContext &c) {
            auto w = std::make_unique<Probe>(c);
            w->initLevel = rt::Level::Notify;
            return w;
        },
        &area);
    // The refused child may still await deletion, so the flush comes before the area is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(thread, 0);
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

TEST_F(Window, TheBottomRowGoesWithTheWindowWhetherItOpenedOrNot)
{
    // A row never placed, and one placed before Init adds its controls after it (moved to the end).
    for (const bool opens : { false, true }) {
        for (const bool placedFirst : { false, true }) {
            SCOPED_TRACE(testing::Message() << "opens " << opens << ", placed first " << placedFirst);
            // Made without a parent. The QPointers turn null when the row and the button are
            // destroyed, which is how the test sees that nothing is left over.
            QPointer<QHBoxLayout> row = new QHBoxLayout;
            QPointer<QAbstractButton> button;
            {
                // The inner block destroys the window before the pointers are checked.
                Probe w(ctx);
                w.initLevel = opens ? rt::Level::Benign : rt::Level::Fatal;
                if (placedFirst)
                    w.layout()->addLayout(row);
                button = w.addButton("Later", "Later", {}, row);
                // A row placed first stands ahead of the controls that Init adds, yet it must end
                // as the last item, at index count - 1. The row belongs to the window's layout
                // even after a refused open, or nobody would delete a row that was never placed.
                w.keepAtBottom(row);
                EXPECT_EQ(w.open(), opens);
                EXPECT_EQ(row->parent(), w.layout());
                if (opens) {
                    EXPECT_EQ(w.layout()->indexOf(row), w.layout()->count() - 1);
                    w.close();
                }
            }
            EXPECT_TRUE(row.isNull());
            EXPECT_TRUE(button.isNull());
        }
    }
}

// A list with tabs that Alt picks, a find entry, and a button that opens a modal form.
class ListWithForm : public ui::WindowManager
{
public:
    explicit ListWithForm(ui::WindowContext &ctx)
        : WindowManager(ctx, QStringLiteral("BrowseThings"))
    {
    }
    rt::Level Init() override
    {
        tabs = new QTabWidget(window());
        // The ampersand marks the Alt key of each tab, so Alt+A picks the second one.
        tabs->addTab(new QWidget, QStringLiteral("By &Number"));
        tabs->addTab(new QWidget, QStringLiteral("By &Account"));
        layout()->addWidget(tabs);
        find = new QLineEdit(window());
        find->setObjectName(QStringLiteral("Find"));
        layout()->addWidget(find);
        // The form lives on the stack and shares the list's context. That works because run()
        // returns only after the form has closed.
        addButton(QStringLiteral("Insert"), QStringLiteral("&Insert"), [this] {
            Probe form(context(), QStringLiteral("UpdateThing"));
            form.run();
        });
        return rt::Level::Benign;
    }
    QTabWidget *tabs = nullptr;
    QLineEdit *find = nullptr;
};

// When a form that a list opened closes, the list has the keyboard again: the frame is the active
// window, the list its active child, the focus where it was, and Alt picks the list's tabs.
TEST_F(Window, AModalFormGivesTheKeyboardBackToTheListThatOpenedIt)
{
    QMainWindow frame;
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    frame.resize(900, 600);
    frame.show();
    frame.activateWindow();
    // Activation is granted by the window system some time after the request, and the focus checks
    // mean nothing before it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    ListWithForm *list = nullptr;
    ASSERT_NE(ui::WindowManager::startThread(
                  [&](ui::WindowContext &c) {
                      auto w = std::make_unique<ListWithForm>(c);
                      list = w.get();
                      return w;
                  },
                  area),
        0);
    list->find->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), list->find);
    // The same list goes through both ways of running a form, so the second pass also shows that
    // the first one left the focus usable.
    for (const bool scripted : { true, false }) {
        SCOPED_TRACE(scripted ? "scripted" : "event loop");
        // Empty in the second pass, so no ScriptedWindows object exists and run() really waits for
        // the user.
        std::optional<ui::ScriptedWindows> windows;
        if (scripted)
            windows.emplace().on("UpdateThing", [](ui::WindowManager &form) {
                QTest::qWait(20); // the form becomes the active window, as a user's would
                form.press("Close");
            });
        else
            QTimer::singleShot(50, [] {
                // Nothing here holds a pointer to the form, so it is found by its procedure name,
                // which its top-level widget carries as object name. The delay of 50 ms gives the
                // form time to open.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == u"UpdateThing" && w->isVisible())
                        w->close();
            });
        ASSERT_TRUE(list->press("Insert"));
        // Waits up to 50 times 10 ms for the frame to become active again.
        for (int i = 0; i < 50 && !frame.isActiveWindow(); ++i)
            QTest::qWait(10);
        EXPECT_TRUE(frame.isActiveWindow());
        EXPECT_EQ(QApplication::activeWindow(), &frame);
        EXPECT_EQ(area->activeSubWindow(), list->window()->parentWidget());
        EXPECT_EQ(QApplication::focusWidget(), list->find);
        // Starts from the first tab, so that index 1 afterwards can only come from Alt+A.
        list->tabs->setCurrentIndex(0);
        // The keys go where the window system sends them: the find entry, with or without the focus.
        QTest::keyClick(list->find, Qt::Key_A, Qt::AltModifier);
        EXPECT_EQ(list->tabs->currentIndex(), 1);
        // An empty entry shows that the key was taken as a shortcut and not typed as a letter.
        EXPECT_TRUE(list->find->text().isEmpty()) << list->find->text().toStdString();
    }

    // A window the form started on its way out keeps the keyboard.
    ListWithForm *started = nullptr;
    ui::ScriptedWindows windows;
    // The form opens another list just before it closes, so two windows could claim the keyboard:
    // the list that opened the form and the new one.
    windows.on("UpdateThing", [&](ui::WindowManager &form) {
        QTest::qWait(20);
        ui::WindowManager::startThread(
            [&](ui::WindowContext &c) {
                auto w = std::make_unique<ListWithForm>(c);
                started = w.get();
                return w;
            },
            area);
        form.press("Close");
    });
    ASSERT_TRUE(list->press("Insert"));
    ASSERT_NE(started, nullptr);
    // Gives a late return of focus to the first list the time to happen, so that the check below
    // would catch it.
    QTest::qWait(50);
    EXPECT_EQ(area->activeSubWindow(), started->window()->parentWidget());
    started->close();
    list->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Window, ModalWindowsWithoutAScriptAreCancelled)
{
    ui::ScriptedWindows windows;
    Probe w(ctx);
    // While scripts are in force, a window without one is cancelled at once, so a forgotten script
    // does not hang the test. Its name is still recorded as opened.
    EXPECT_EQ(w.run(), ui::RequestCancelled);
    EXPECT_EQ(windows.opened(), QStringList { "Probe" });
}

// A window whose contents need room.
class Roomy : public ui::WindowManager
{
public:
    explicit Roomy(ui::WindowContext &c)
        : WindowManager(c, QStringLiteral("Roomy"))
    {
    }
    rt::Level Init() override
    {
        auto *edit = new QLineEdit(window());
        // This minimum is what the size checks rely on: a child that opens smaller than 480 by 320
        // would cut off its contents.
        edit->setMinimumSize(480, 320);
        layout()->addWidget(edit);
        addButton("Close", "Close", [this] { post(ui::RequestCompleted); });
        return rt::Level::Benign;
    }
};

TEST_F(Window, AnMdiChildOpensAtLeastAtItsSizeHintAndKeepsWhereTheUserLeftIt)
{
    QTemporaryDir dir;
    rt::INICLASS settings(dir.filePath("placement.ini"), rt::INICLASS::Storage::IniFile);
    // startThread() makes the child's context itself, so the settings are given as the default for
    // contexts rather than to the fixture's own.
    ui::setDefaultSettings(&settings);
    QMdiArea area;
    area.resize(1200, 900);
    area.show();
    const auto open = [&] {
        EXPECT_NE(
            ui::WindowManager::startThread([](ui::WindowContext &c) { return std::make_unique<Roomy>(c); }, &area), 0);
        // The list is in creation order, so the last entry is the child just opened, provided the
        // open succeeded.
        return area.subWindowList().last();
    };

    QMdiSubWindow *sub = open();
    EXPECT_GE(sub->width(), sub->sizeHint().width());
    EXPECT_GE(sub->height(), sub->sizeHint().height());
    EXPECT_GE(sub->widget()->height(), 320);

    // Moved and enlarged: it opens there again.
    sub->setGeometry(40, 30, 700, 600);
    sub->close();
    // The old child is removed before the next opens, so only the stored placement links the two.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sub = open();
    // Position and size are both compared, since a child's place inside the area does not depend
    // on the window system.
    EXPECT_EQ(sub->geometry(), QRect(40, 30, 700, 600));
    sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A placement stored collapsed never shrinks it below its contents.
    ASSERT_TRUE(settings.UpdateWindow(QStringLiteral("Roomy"), rt::WindowPlacement { 10, 10, 160, 28, false }).ok());
    // The stored 160 by 28 is below the contents' minimum of 480 by 320, so the size hint wins
    // over the stored size.
    sub = open();
    EXPECT_GE(sub->width(), sub->sizeHint().width());
    EXPECT_GE(sub->height(), sub->sizeHint().height());
    sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The default settings are local to this test, so the process must not keep pointing at them.
    ui::setDefaultSettings(nullptr);
}

// Asks for a size of its own in Init, as the wide lists do.
class Sized : public ui::WindowManager
{
public:
    explicit Sized(ui::WindowContext &c)
        : WindowManager(c, QStringLiteral("Sized"))
    {
    }
    rt::Level Init() override
    {
        layout()->addWidget(new QLineEdit(window()));
        addButton("Close", "Close", [this] { post(ui::RequestCompleted); });
        // Asked for before the child is shown. The size is meant for the window itself, and the
        // frame around it comes on top.
        window()->resize(900, 600);
        return rt::Level::Benign;
    }
};

TEST_F(Window, AnMdiChildOpensAtTheSizeItsInitAskedForWithinTheArea)
{
    QMdiArea area;
    area.resize(1200, 900);
    area.show();
    ASSERT_NE(
        ui::WindowManager::startThread([](ui::WindowContext &c) { return std::make_unique<Sized>(c); }, &area), 0);
    QMdiSubWindow *sub = area.subWindowList().last();
    // Measures the inner widget, because the subwindow's own size also counts its title bar and
    // borders.
    EXPECT_GE(sub->widget()->width(), 900);
    EXPECT_GE(sub->widget()->height(), 600);
    sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A smaller area bounds it.
    area.resize(700, 500);
    ASSERT_NE(
        ui::WindowManager::startThread([](ui::WindowContext &c) { return std::make_unique<Sized>(c); }, &area), 0);
    sub = area.subWindowList().last();
    EXPECT_LE(sub->width(), area.viewport()->width());
    EXPECT_LE(sub->height(), area.viewport()->height());
    sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Its first field is hidden, as a list's locator that the window does not use.
class HiddenFirst : public ui::WindowManager
{
public:
    explicit HiddenFirst(ui::WindowContext &c)
        : WindowManager(c, QStringLiteral("HiddenFirst"))
    {
    }
    rt::Level Init() override
    {
        // Its button is made before its fields.
        addButton("Close", "Close", [this] { post(ui::RequestCompleted); });
        auto *unused = new QLineEdit(window());
        unused->setObjectName("Unused");
        layout()->addWidget(unused);
        // Hidden but still the first entry in the layout, so the search for a starting field has
        // to pass over it.
        unused->hide();
        // Its fields lie on the pages of a sheet.
        auto *sheet = new QTabWidget(window());
        auto *page = new QWidget;
        // The entry is a child of the page and not of the window, so it is found only by looking
        // below the direct children.
        auto *entry = new QLineEdit(page);
        entry->setObjectName("Entry");
        (new QVBoxLayout(page))->addWidget(entry);
        sheet->addTab(page, "General");
        layout()->addWidget(sheet);
        return rt::Level::Benign;
    }
};

TEST_F(Window, AWindowStartsOnTheFirstFieldTheUserCanReach)
{
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    ASSERT_NE(
        ui::WindowManager::startThread([](ui::WindowContext &c) { return std::make_unique<HiddenFirst>(c); }, &area),
        0);
    QMdiSubWindow *sub = area.subWindowList().last();
    // QWidget::focusWidget() remembers which child was given the focus even when the window is not
    // active, so this check needs no activation.
    ASSERT_TRUE(sub->widget()->focusWidget());
    EXPECT_EQ(sub->widget()->focusWidget()->objectName(), "Entry");
    sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

namespace
{

TEST_F(Window, ADialogRunAsAWindowKeepsTheSizeItWasGivenAndItsMinimum)
{
    ui::ScriptedWindows windows;
    QSize shown;
    // The size is read inside the script, while the dialog is shown as a window.
    windows.on("Sized", [&](ui::WindowManager &w) { shown = w.window()->size(); });
    QDialog sized;
    sized.setObjectName(QStringLiteral("Sized"));
    sized.resize(900, 700);
    // Smaller than the size given, so the two cannot be confused: the window must show at 900 by
    // 700 and the dialog must get back 345 by 195 as its minimum.
    sized.setMinimumSize(345, 195);
    ui::runDialogWindow(sized, QString());
    EXPECT_GE(shown.width(), 900);
    EXPECT_GE(shown.height(), 700);
    // The dialog goes back as it came.
    EXPECT_EQ(sized.minimumSize(), QSize(345, 195));

    // Never resized, it takes what its contents ask for.
    windows.on("Plain", [&](ui::WindowManager &w) { shown = w.window()->size(); });
    QDialog plain;
    plain.setObjectName(QStringLiteral("Plain"));
    auto *box = new QVBoxLayout(&plain);
    auto *edit = new QLineEdit;
    edit->setMinimumSize(300, 40);
    box->addWidget(edit);
    ui::runDialogWindow(plain, QString());
    EXPECT_GE(shown.width(), 300);
    // Qt gives a top-level widget that was never sized a width of 640. Staying below that shows
    // the width came from the contents, which need at least 300, and not from that default.
    EXPECT_LT(shown.width(), 640);
}

} // namespace
