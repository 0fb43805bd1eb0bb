#include "platform/ui/window.h"

#include "platform/rt/askedcount.h"
#include "platform/rt/inifile.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/entryfield.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace ui
{

bool isEntryField(const QWidget *w)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return !edit->isReadOnly() && !qobject_cast<const QComboBox *>(w->parentWidget())
            && !qobject_cast<const QAbstractSpinBox *>(w->parentWidget());
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

QWidget *firstEntryField(QWidget &window)
{
    for (QWidget *w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain())
        if (window.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&window)
            && isEntryField(w))
            return w;
    return nullptr;
}

namespace
{

// What has taken the user's attention so far: modal windows run and moves of the focus (a box or a
// window that took it). With the service's boxes (rt::askedCount) it tells whether a key's own
// handling answered it.
std::uint64_t g_windowsRun = 0;

std::uint64_t interruptions()
{
    static std::uint64_t moves = 0;
    static const bool counting = [] {
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [] { ++moves; });
        return true;
    }();
    Q_UNUSED(counting);
    return g_windowsRun + moves;
}

bool isEnter(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The window's widget: routes the user's closing (the close box, Escape) through the manager, and
// Enter to the focused command button or else to the window's default one.
class Dialog : public QDialog
{
public:
    explicit Dialog(WindowManager &manager)
        : m_manager(&manager)
    {
    }
    void reject() override { requestClose(); }
    // The manager is going: the widget no longer reaches it.
    void detach() { m_manager = nullptr; }

protected:
    bool event(QEvent *event) override
    {
        // Enter reaches the window only after the focused control had it: what stood before, to
        // tell what the control did with it.
        if (event->type() == QEvent::ShortcutOverride && isEnter(static_cast<QKeyEvent *>(event)))
            m_enter = EnterMark { focusWidget(), rt::askedCount(), interruptions() };
        return QDialog::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // F1 from any control of the window that does not take it itself.
        if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
            if (m_manager)
                m_manager->help();
            return;
        }
        if (isEnter(event)) {
            enter();
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (m_manager && m_manager->isOpen() && !requestClose())
            event->ignore();
        else
            event->accept();
    }

private:
    struct EnterMark {
        QPointer<QWidget> focus;
        std::uint64_t asked = 0;
        std::uint64_t interruptions = 0;
    };

    bool requestClose();
    void enter();
    QPushButton *defaultButton() const;

    WindowManager *m_manager;
    std::optional<EnterMark> m_enter;
};

ScriptedWindows *g_scripted = nullptr;

// The window whose control is acting now (innermost first): the opener of a modal window.
WindowManager *g_acting = nullptr;

class ActingScope
{
public:
    explicit ActingScope(WindowManager &window)
        : m_previous(std::exchange(g_acting, &window))
    {
    }
    ~ActingScope() { g_acting = m_previous; }
    ActingScope(const ActingScope &) = delete;
    ActingScope &operator=(const ActingScope &) = delete;

private:
    WindowManager *m_previous;
};

QMdiSubWindow *subWindowOf(QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub;
    return nullptr;
}

// Where the keyboard goes back to when a modal window closes: the widget that had the focus, else
// the last one of the window that opened it. Nothing gives a closed top-level's focus back by
// itself (no window manager, or one that picks another window), and a window left inactive takes
// typing into its focus widget but none of its Alt shortcuts.
class FocusReturn
{
public:
    explicit FocusReturn(QWidget *opener)
        : m_focus(QApplication::focusWidget())
        , m_opener(opener)
    {
        if (QMdiSubWindow *sub = subWindowOf(target()); sub && sub->mdiArea())
            m_activeSub = sub->mdiArea()->activeSubWindow();
    }

    void giveBack(QWidget *closed) const
    {
        QWidget *to = target();
        if (!to)
            return;
        QWidget *top = to->window();
        // A window that took the keyboard meanwhile (one the modal window started) keeps it.
        // A window that hid meanwhile (the options' loading window) keeps nothing.
        QWidget *active = QApplication::activeWindow();
        if (active && active != top && active != closed && active->isVisible())
            return;
        QMdiSubWindow *sub = subWindowOf(to);
        QMdiArea *area = sub ? sub->mdiArea() : nullptr;
        if (area && area->activeSubWindow() && area->activeSubWindow() != m_activeSub.data())
            return;
        if (area)
            area->setActiveSubWindow(sub);
        if (!top->isActiveWindow())
            top->activateWindow();
        to->setFocus(Qt::ActiveWindowFocusReason);
    }

private:
    QWidget *target() const
    {
        if (m_focus && m_focus->isVisible())
            return m_focus;
        if (m_opener && m_opener->isVisible())
            return m_opener->focusWidget() ? m_opener->focusWidget() : m_opener.data();
        return nullptr;
    }

    QPointer<QWidget> m_focus;
    QPointer<QWidget> m_opener;
    QPointer<QMdiSubWindow> m_activeSub;
};

void widgetsOf(const QLayout &layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem *item = layout.itemAt(i);
        if (QWidget *w = item->widget())
            out << w;
        else if (const QLayout *inner = item->layout())
            widgetsOf(*inner, out);
    }
}

// The controls of `row` at the end of the window's focus chain, in their order.
void lastOnTab(QWidget &window, const QLayout &row)
{
    QList<QWidget *> controls;
    widgetsOf(row, controls);
    controls.removeIf([](const QWidget *w) { return !(w->focusPolicy() & Qt::TabFocus); });
    if (controls.isEmpty())
        return;
    QWidget *last = window.previousInFocusChain();
    while (last != &window && controls.contains(last))
        last = last->previousInFocusChain();
    if (last == &window)
        return;
    for (QWidget *w : controls) {
        QWidget::setTabOrder(last, w);
        last = w;
    }
}

// After a window of the frame's area closed: the frame takes the keyboard back when no window the
// user sees has it (a window shown and hidden on the way, the options' loading window, had it),
// and its active child, else the one used last, gets the focus, as after Esc.
void keyboardBackToFrame(QMdiArea *area)
{
    if (!area || !area->window()->isVisible())
        return;
    QWidget *frame = area->window();
    QWidget *active = QApplication::activeWindow();
    if (active && active != frame && active->isVisible())
        return;
    // Active with a focus of its own: the keyboard is there. Active with none (the window that
    // had it closed), the menu's letters reach it but typing goes nowhere.
    if (active == frame) {
        const QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() == frame && focus->isVisible())
            return;
    }
    QMdiSubWindow *sub = area->activeSubWindow();
    if (!sub || !sub->isVisible()) {
        sub = nullptr;
        const QList<QMdiSubWindow *> used = area->subWindowList(QMdiArea::ActivationHistoryOrder);
        for (auto it = used.rbegin(); it != used.rend() && !sub; ++it)
            if ((*it)->isVisible())
                sub = *it;
        if (sub)
            area->setActiveSubWindow(sub);
    }
    if (active != frame)
        frame->activateWindow();
    QWidget *to = sub && sub->widget() ? sub->widget()->focusWidget() : nullptr;
    if (!to && sub)
        to = sub->widget();
    (to ? to : frame)->setFocus(Qt::ActiveWindowFocusReason);
}

// The window system answers a window's show and hide when it gets to them: a window shown and
// hidden at once (the options' loading window) can be made active after it is gone, or take the
// keyboard with it to nowhere, and Qt then has no focus and no window the user sees is active, so
// the frame's menus take no keys until a click. Whenever the activation lands on a hidden window,
// or leaves one for none, the keyboard goes back to the modal window the user sees, else to the
// frame. A deactivation towards a window the user sees, or another program, is left alone.
class KeyboardKeeper : public QObject
{
public:
    static void install()
    {
        static KeyboardKeeper *keeper = nullptr;
        if (!keeper && qApp)
            qApp->installEventFilter(keeper = new KeyboardKeeper(qApp));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::WindowActivate && type != QEvent::WindowDeactivate)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !w->isWindow() || w->isVisible())
            return false;
        if (type == QEvent::WindowDeactivate && QApplication::activeWindow())
            return false;
        if (!m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                giveBack();
            });
        }
        return false;
    }

private:
    using QObject::QObject;

    void giveBack()
    {
        QWidget *active = QApplication::activeWindow();
        if (active && active->isVisible())
            return;
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            modal->activateWindow();
            if (QWidget *focus = modal->focusWidget())
                focus->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
        keyboardBackToFrame(WindowManager::frameArea());
    }

    bool m_pending = false;
};

} // namespace

struct WindowManager::Private {
    QPointer<QDialog> dialog;
    QVBoxLayout *layout = nullptr;
    QHBoxLayout *buttons = nullptr;
    QPointer<QObject> bottom; // a layout kept last
    bool modal = false;
    std::function<void()> onFinished;
    std::map<QString, std::function<QString()>> datePictures; // by entry name

    QWidget *placementWidget() const
    {
        if (!dialog)
            return nullptr;
        if (auto *sub = qobject_cast<QMdiSubWindow *>(dialog->parentWidget()))
            return sub;
        return dialog;
    }
};

namespace
{

// Enter presses the focused command button, as on every desktop; from an entry it presses the
// window's default button (OK), unless the entry answered it itself: a check that refused with a
// box, a look-up it opened or the focus it moved, so that one Enter is one step. A list takes
// Enter for its own row and a text of several lines for a new line: neither reaches here.
void Dialog::enter()
{
    const std::optional<EnterMark> mark = std::exchange(m_enter, std::nullopt);
    if (!m_manager || !m_manager->isOpen())
        return;
    QWidget *focus = focusWidget();
    if (!focus || (focus != this && !isAncestorOf(focus)))
        return;
    if (qobject_cast<QPushButton *>(focus) || qobject_cast<QToolButton *>(focus)) {
        if (focus->isEnabled())
            static_cast<QAbstractButton *>(focus)->click();
        return;
    }
    if (qobject_cast<QAbstractItemView *>(focus))
        return;
    if (mark && (mark->focus != focus || mark->asked != rt::askedCount() || mark->interruptions != interruptions()))
        return;
    if (QPushButton *ok = defaultButton(); ok && ok->isEnabled())
        ok->click();
}

QPushButton *Dialog::defaultButton() const
{
    for (QPushButton *button : findChildren<QPushButton *>())
        if (button->isDefault() && button->isVisibleTo(this) && button->window() == window())
            return button;
    return nullptr;
}

bool Dialog::requestClose()
{
    // The window closes as its Cancel or Close button would close it, when its checks allow.
    if (!m_manager)
        return true;
    if (m_manager->isOpen())
        m_manager->press(QString());
    return !m_manager->isOpen();
}

} // namespace

WindowManager::WindowManager(WindowContext &context, const QString &procedure)
    : m_context(context)
    , m_procedure(procedure)
    , d(std::make_unique<Private>())
{
    auto *dialog = new Dialog(*this);
    dialog->setObjectName(procedure);
    d->dialog = dialog;
    d->layout = new QVBoxLayout(dialog);
}

WindowManager::~WindowManager()
{
    // The widgets go with the manager whose code they call, whatever else holds them: a window of
    // the frame's area takes its sub-window with it.
    if (!d->dialog)
        return;
    static_cast<Dialog *>(d->dialog.data())->detach();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(d->dialog->parentWidget()))
        delete sub;
    else
        delete d->dialog.data();
}

rt::ERRORCLASS &WindowManager::errors() const
{
    return *m_context.errors();
}

QDialog *WindowManager::window() const
{
    return d->dialog;
}

QBoxLayout *WindowManager::layout() const
{
    return d->layout;
}

rt::Level WindowManager::Init()
{
    return rt::Level::Benign;
}

void WindowManager::Kill() { }

rt::Level WindowManager::TakeAccepted(const QString &)
{
    return rt::Level::Benign;
}

rt::Level WindowManager::TakeWindowEvent(WindowEvent, const QVariant &)
{
    return rt::Level::Benign;
}

rt::Level WindowManager::TakeFieldEvent(const QString &, FieldEvent)
{
    return rt::Level::Benign;
}

namespace
{

// No window opens taller than this: on a 1366x768 screen, below the frame's menu and toolbar, its
// OK and Cancel stay in sight.
constexpr int kTallestOpening = 700;
// Nor wider than this: on a 1024-pixel screen its frame and buttons stay in reach.
constexpr int kWidestOpening = 1000;

// A window whose controls need more height or width than that (or than `room`, the frame's area it
// opens in, when it has one) gets them in a scroll area above its bottom row (OK and Cancel), which
// stays in sight; one that only asks for more opens at the bound. `frame` is what the window's
// frame in the frame's area adds.
void keepOpeningSize(QDialog &dialog, QBoxLayout &layout, QLayout *bottom, QSize frame, QSize room)
{
    const int tallest = (room.isEmpty() ? kTallestOpening : std::min(kTallestOpening, room.height())) - frame.height();
    const int widest = (room.isEmpty() ? kWidestOpening : std::min(kWidestOpening, room.width())) - frame.width();
    layout.activate();
    const QSize least = dialog.minimumSizeHint();
    const bool tall = least.height() > tallest;
    const bool wide = least.width() > widest;
    if (tall || wide) {
        // The controls move into the scroll area's contents, which takes the focus Init gave away.
        const QPointer<QWidget> focus = dialog.focusWidget();
        auto *content = new QWidget;
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < layout.count();) {
            QLayoutItem *item = layout.itemAt(i);
            if (bottom && item->layout() == bottom) {
                ++i;
                continue;
            }
            const int stretch = layout.stretch(i);
            layout.takeAt(i);
            if (QLayout *row = item->layout()) {
                row->setParent(nullptr);
                inner->addLayout(row, stretch);
            } else if (QWidget *w = item->widget()) {
                inner->addWidget(w, stretch, item->alignment());
                delete item;
            } else {
                inner->addItem(item);
                inner->setStretch(inner->count() - 1, stretch);
            }
        }
        auto *area = new QScrollArea(&dialog);
        area->setObjectName(QStringLiteral("ScrollArea"));
        // Only what it holds takes the keyboard: the area itself is no stop of Tab.
        area->setFocusPolicy(Qt::NoFocus);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        area->setWidget(content);
        const QMargins margins = layout.contentsMargins();
        const int sides = margins.left() + margins.right();
        const QSize inside = content->sizeHint();
        area->setMinimumWidth(std::min(inside.width() + area->verticalScrollBar()->sizeHint().width(), widest - sides));
        // Only as wide: the contents show whole in height, above the scroll bar.
        if (!tall)
            area->setMinimumHeight(std::min(inside.height() + area->horizontalScrollBar()->sizeHint().height(),
                tallest - margins.top() - margins.bottom() - (bottom ? bottom->sizeHint().height() : 0)));
        layout.insertWidget(0, area, 1);
        layout.activate();
        const QSize given = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : QSize(0, 0);
        dialog.resize(std::min(std::max(given.width(), dialog.sizeHint().width()), widest),
            tall ? tallest : std::min(std::max(given.height(), dialog.sizeHint().height()), tallest));
        if (focus)
            focus->setFocus();
        return;
    }
    if (dialog.testAttribute(Qt::WA_Resized)) {
        if (dialog.height() > tallest || dialog.width() > widest)
            dialog.resize(std::min(dialog.width(), widest), std::min(dialog.height(), tallest));
    } else if (dialog.sizeHint().height() > tallest || dialog.sizeHint().width() > widest) {
        dialog.resize(std::min(dialog.sizeHint().width(), widest), std::min(dialog.sizeHint().height(), tallest));
    }
}

} // namespace

bool WindowManager::openWindow()
{
    errors().SetProcedureName(m_procedure);
    m_request = m_context.GLOBALREQUEST();
    m_context.GLOBALREQUEST() = NoRequest;
    m_context.GLOBALRESPONSE() = NoResponse;
    m_response = RequestCancelled;
    m_open = true;
    const rt::Level level = Init();
    // The bottom row is placed even when Init refused: a row left unplaced would belong to nothing.
    if (auto *bottom = qobject_cast<QLayout *>(d->bottom.data())) {
        const int at = d->layout->indexOf(bottom);
        if (at >= 0 && at != d->layout->count() - 1) {
            d->layout->takeAt(at); // which lets go of the row as its parent too
            d->layout->addLayout(bottom);
        } else if (at < 0 && !bottom->parent()) {
            d->layout->addLayout(bottom); // a row that was never placed: its buttons would lie at the corner
        }
    }
    if (level != rt::Level::Benign) {
        m_open = false;
        finish();
        return false;
    }
    if (!m_open) {
        // Init closed the window itself (a refusal it has shown).
        finish();
        return false;
    }
    // The row kept last (OK and Cancel) comes last on Tab too, as it shows: it was made first.
    if (auto *bottom = qobject_cast<QLayout *>(d->bottom.data()); bottom && d->dialog)
        lastOnTab(*d->dialog, *bottom);
    // Enter in an entry presses OK where the window names no default button of its own.
    if (d->dialog) {
        const QList<QPushButton *> buttons = d->dialog->findChildren<QPushButton *>();
        if (std::none_of(buttons.begin(), buttons.end(), [](const QPushButton *b) { return b->isDefault(); }))
            if (auto *ok = qobject_cast<QPushButton *>(control(QStringLiteral("OK"))))
                ok->setDefault(true);
    }
    QWidget *placed = d->placementWidget();
    // An MDI child was sized while its widget was still empty: it takes the size its controls ask
    // for, within the room the frame's area has.
    QSize room;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(placed); sub && sub->mdiArea() && sub->mdiArea()->isVisible())
        room = sub->mdiArea()->viewport()->size();
    if (d->dialog && d->layout)
        keepOpeningSize(*d->dialog, *d->layout, qobject_cast<QLayout *>(d->bottom.data()),
            placed && placed != d->dialog.data() ? placed->sizeHint() - d->dialog->sizeHint() : QSize(0, 0), room);
    const auto fit = [&room](QSize size) { return room.isValid() && !room.isEmpty() ? size.boundedTo(room) : size; };
    if (placed && placed != d->dialog.data()) {
        QSize want = placed->sizeHint();
        // A size Init gave the window's widget is the least its frame opens at.
        if (d->dialog->testAttribute(Qt::WA_Resized))
            want = want.expandedTo(d->dialog->size() + (placed->sizeHint() - d->dialog->sizeHint()));
        placed->resize(fit(want.expandedTo(placed->size())));
    }
    rt::INICLASS *settings = m_context.settings();
    if (m_remembersPlacement && settings && settings->isInitialised() && placed) {
        if (const std::optional<rt::WindowPlacement> p = settings->FetchWindow(m_procedure)) {
            // Where the user left it, but never smaller than its contents.
            if (p->width > 0 && p->height > 0) {
                const QSize size = fit(QSize(p->width, p->height).expandedTo(placed->sizeHint()));
                placed->setGeometry(QRect(QPoint(std::max(0, p->x), std::max(0, p->y)), size));
            }
            if (p->maximized)
                placed->setWindowState(placed->windowState() | Qt::WindowMaximized);
        }
    }
    if (placed && room.isValid() && !room.isEmpty()) {
        const QPoint at(std::max(0, std::min(placed->x(), room.width() - placed->width())),
            std::max(0, std::min(placed->y(), room.height() - placed->height())));
        placed->move(at);
    }
    QObject::connect(&m_context, &WindowContext::userEvent, d->dialog, [this](int event, const QVariant &value) {
        if (m_open
            && TakeWindowEvent(WindowEvent::UserEvent, QVariant::fromValue(QVariantList { event, value }))
                == rt::Level::Fatal)
            close();
    });
    if (TakeWindowEvent(WindowEvent::OpenWindow) == rt::Level::Fatal)
        close();
    if (!m_open) {
        // Closed as it opened (refused, or done without the user): a modal window still ends.
        if (d->modal)
            finish();
        return false;
    }
    // The frame gives focus to the first control of the focus chain, even a hidden one or a button made
    // before the fields, and then the window takes no keys (not even Escape) or typing goes nowhere: it
    // starts on the first entry field the user can reach, else on another control (a list), a command
    // button only when it has nothing else. A focus that Init left on a button (the entry it was on was
    // turned off, and Qt passed the focus on) goes to the first entry field too.
    if (d->dialog) {
        QWidget *focus = d->dialog->focusWidget();
        if (!focus || qobject_cast<QAbstractButton *>(focus)) {
            QWidget *other = nullptr;
            QWidget *command = nullptr;
            QWidget *entry = firstEntryField(*d->dialog);
            for (QWidget *w = d->dialog->nextInFocusChain(); w && w != d->dialog && !entry && !focus;
                 w = w->nextInFocusChain()) {
                if (!d->dialog->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()
                    || !w->isVisibleTo(d->dialog) || qobject_cast<QTabWidget *>(w) || qobject_cast<QTabBar *>(w)
                    || qobject_cast<QTabBar *>(w->parentWidget()) || qobject_cast<QScrollArea *>(w))
                    continue;
                if (qobject_cast<QPushButton *>(w) || qobject_cast<QToolButton *>(w))
                    command = command ? command : w;
                else
                    other = other ? other : w;
            }
            if (QWidget *first = entry ? entry : other ? other : command)
                first->setFocus();
        }
    }
    return m_open;
}

bool WindowManager::open()
{
    d->modal = false;
    if (!openWindow())
        return false;
    if (QWidget *w = d->placementWidget())
        w->show();
    return true;
}

std::int32_t WindowManager::run()
{
    d->modal = true;
    ++g_windowsRun;
    const FocusReturn focusReturn(g_acting && g_acting != this ? g_acting->window() : nullptr);
    if (!openWindow())
        return m_response;
    if (ScriptedWindows *scripted = ScriptedWindows::active()) {
        d->dialog->show();
        scripted->runFor(*this);
        if (m_open) {
            m_response = RequestCancelled;
            close();
        }
    } else {
        d->dialog->exec();
        if (m_open) {
            m_open = false;
            TakeWindowEvent(WindowEvent::CloseWindow);
        }
    }
    finish();
    focusReturn.giveBack(d->dialog);
    return m_response;
}

void WindowManager::post(std::int32_t response)
{
    m_response = response;
    close();
}

void WindowManager::close()
{
    if (!m_open)
        return;
    m_open = false;
    TakeWindowEvent(WindowEvent::CloseWindow);
    rt::INICLASS *settings = m_context.settings();
    QWidget *w = d->placementWidget();
    if (m_remembersPlacement && settings && settings->isInitialised() && w && w->isVisible()) {
        const QRect g = w->isMaximized() ? w->normalGeometry() : w->geometry();
        if (const rt::FileError e = settings->UpdateWindow(
                m_procedure, rt::WindowPlacement { g.x(), g.y(), g.width(), g.height(), w->isMaximized() });
            !e.ok())
            rt::tellFileError(QStringLiteral("The window's place could not be kept."), e);
    }
    if (d->dialog) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(d->dialog->parentWidget())) {
            const QPointer<QMdiArea> area = sub->mdiArea();
            sub->close();
            keyboardBackToFrame(area);
        }
        d->dialog->done(0);
    }
    if (!d->modal)
        finish();
}

void WindowManager::finish()
{
    Kill();
    m_context.GLOBALRESPONSE() = m_response;
    errors().SetProcedureName();
    if (d->onFinished) {
        auto done = std::move(d->onFinished);
        d->onFinished = nullptr;
        done();
    }
}

void WindowManager::accept(const QString &control, const std::function<void()> &action)
{
    if (!m_open)
        return;
    const CallingScope calling(m_context);
    const ActingScope acting(*this);
    auto *edit = qobject_cast<QLineEdit *>(this->control(control));
    if (const auto date = d->datePictures.find(control); edit && date != d->datePictures.end()) {
        const QString typed = edit->text().trimmed();
        const QString picture = date->second();
        bool reads = true;
        if (!typed.isEmpty() && !picture.isEmpty())
            rt::deformatDate(typed, picture, &reads);
        if (!reads) {
            rt::message(QStringLiteral("\"%1\" is not a valid date.").arg(typed), rt::kInformationWindow,
                rt::Icon::Exclamation);
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    const TypedScope typed(m_context, edit ? edit->text().trimmed() : QString());
    const rt::Level level = TakeAccepted(control);
    if (level == rt::Level::Fatal) {
        close();
        return;
    }
    if (level == rt::Level::Benign && action)
        action();
}

void WindowManager::checkAsDate(QLineEdit *entry, std::function<QString()> picture)
{
    d->datePictures[entry->objectName()] = std::move(picture);
}

void WindowManager::fieldEvent(const QString &control, FieldEvent event)
{
    if (m_open && TakeFieldEvent(control, event) == rt::Level::Fatal)
        close();
}

QWidget *WindowManager::control(const QString &name) const
{
    if (!d->dialog || name.isEmpty())
        return nullptr;
    return d->dialog->findChild<QWidget *>(name);
}

QAbstractButton *WindowManager::addButton(
    const QString &name, const QString &text, std::function<void()> action, QBoxLayout *into)
{
    // OK has its letter in every window, so that Alt+O presses it there rather than open the menu
    // of that letter.
    auto *button = new QPushButton(
        name == u"OK" && text == u"OK" ? QStringLiteral("&OK") : text, d->dialog);
    button->setObjectName(name);
    // Enter goes to the focused button or the window's default through the window (Dialog::enter),
    // also where the window is a child of the frame's area and Qt's default-button handling is not.
    button->setAutoDefault(false);
    if (!into) {
        if (!d->buttons) {
            d->buttons = new QHBoxLayout;
            d->buttons->addStretch();
            d->layout->addLayout(d->buttons);
        }
        into = d->buttons;
    }
    into->addWidget(button);
    QObject::connect(
        button, &QAbstractButton::clicked, button, [this, name, action = std::move(action)] { accept(name, action); });
    return button;
}

QHBoxLayout *WindowManager::addRow(const QString &label, QBoxLayout *into)
{
    auto *r = new QHBoxLayout;
    if (!label.isEmpty())
        r->addWidget(new QLabel(label, window()));
    (into ? into : layout())->addLayout(r);
    return r;
}

QLineEdit *WindowManager::addEntry(QHBoxLayout *row, const QString &name, int width)
{
    auto *e = new QLineEdit(window());
    e->setObjectName(name);
    e->setMaxLength(width);
    row->addWidget(e, 1);
    return e;
}

void WindowManager::keepAtBottom(QLayout *row)
{
    d->bottom = row;
}

void WindowManager::fitContents()
{
    QWidget *placed = d->placementWidget();
    if (!placed)
        return;
    if (QLayout *l = d->dialog->layout())
        l->activate();
    const QSize missing = (d->dialog->sizeHint() - d->dialog->size()).expandedTo(QSize(0, 0));
    if (missing.width() <= 0 && missing.height() <= 0)
        return;
    QRect grown(placed->pos(), placed->size() + missing);
    // Within the frame's area it grows only as far as the area reaches, moving back from its
    // right and lower edges first: its buttons stay in sight.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(placed); sub && sub->mdiArea()) {
        const QRect room = sub->mdiArea()->viewport()->rect();
        grown.setSize(grown.size().boundedTo(room.size()).expandedTo(placed->size()));
        grown.moveLeft(std::max(room.left(), std::min(grown.left(), room.right() + 1 - grown.width())));
        grown.moveTop(std::max(room.top(), std::min(grown.top(), room.bottom() + 1 - grown.height())));
    }
    placed->setGeometry(grown);
}

void WindowManager::watch(QWidget *control, std::function<void()> action)
{
    const QString name = control->objectName();
    auto run = [this, name, action = std::move(action)] { accept(name, action); };
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        QObject::connect(edit, &QLineEdit::editingFinished, control, run);
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        QObject::connect(combo, &QComboBox::activated, control, run);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        QObject::connect(button, &QAbstractButton::clicked, control, run);
}

void WindowManager::setTitle(const QString &title)
{
    d->dialog->setWindowTitle(title);
}

QString WindowManager::title() const
{
    return d->dialog ? d->dialog->windowTitle() : QString();
}

void WindowManager::help()
{
    if (!m_open || TakeWindowEvent(WindowEvent::Help) != rt::Level::Benign || m_helpTopic.isEmpty())
        return;
    if (HelpService *h = m_context.help())
        h->showTopicFor(m_helpTopic, title());
}

bool WindowManager::press(const QString &name)
{
    if (name.isEmpty()) {
        // The user closes the window: the window's Cancel or Close button when it has one.
        for (const char *n : { "Cancel", "Close" })
            if (press(QString::fromLatin1(n)))
                return true;
        if (m_open && canClose())
            close();
        return true;
    }
    auto *button = qobject_cast<QAbstractButton *>(control(name));
    if (!button || !button->isEnabled() || (d->dialog && !button->isVisibleTo(d->dialog)))
        return false;
    button->click();
    return true;
}

bool WindowManager::setFieldText(const QString &name, const QString &text)
{
    QWidget *w = control(name);
    if (!w || !w->isEnabled())
        return false;
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (edit->isReadOnly())
            return false;
        edit->setText(text);
        Q_EMIT edit->textEdited(text);
        Q_EMIT edit->editingFinished();
        return true;
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        int i = combo->findText(text);
        if (i < 0)
            i = combo->findData(text);
        if (i < 0)
            return false;
        combo->setCurrentIndex(i);
        Q_EMIT combo->activated(i);
        return true;
    }
    if (auto *check = qobject_cast<QCheckBox *>(w)) {
        const bool on = text == QLatin1String("1");
        if (check->isChecked() != on)
            check->click();
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        if (plain->isReadOnly())
            return false;
        plain->setPlainText(text);
        return true;
    }
    return false;
}

QString WindowManager::fieldText(const QString &name) const
{
    QWidget *w = control(name);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    if (auto *check = qobject_cast<QCheckBox *>(w))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return plain->toPlainText();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    return QString();
}

bool WindowManager::isEnabled(const QString &name) const
{
    QWidget *w = control(name);
    return w && w->isEnabled();
}

bool WindowManager::isVisible(const QString &name) const
{
    QWidget *w = control(name);
    return w && d->dialog && w->isVisibleTo(d->dialog);
}

void WindowManager::unscripted()
{
    post(RequestCancelled);
}

namespace
{

// Owns a window of its own context and the context, until the window closes.
class ThreadHolder : public QObject
{
public:
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<WindowManager> window;
    ~ThreadHolder() override
    {
        window.reset();
        context.reset();
    }
};

} // namespace

namespace
{
QPointer<QMdiArea> g_frameArea;
}

void WindowManager::setFrameArea(QMdiArea *area)
{
    g_frameArea = area;
    if (area)
        KeyboardKeeper::install();
}

QMdiArea *WindowManager::frameArea()
{
    return g_frameArea.data();
}

int WindowManager::startThread(const Factory &factory, QMdiArea *area)
{
    // Opened from a modal window (a box's next step), the window goes over it, modal itself: the
    // frame's area lies under the modal window and would take neither its clicks nor its keys.
    QWidget *over = QApplication::activeModalWidget();
    if (over)
        area = nullptr;
    else if (!area)
        area = g_frameArea.data();
    auto *holder = new ThreadHolder;
    holder->context = std::make_unique<WindowContext>();
    holder->window = factory(*holder->context);
    if (!holder->window) {
        delete holder;
        return 0;
    }
    WindowManager &w = *holder->window;
    const int threadNo = holder->context->threadNo();
    w.setRemembersPlacement(true);
    w.d->onFinished = [holder] { holder->deleteLater(); };
    QPointer<QMdiSubWindow> sub;
    if (area) {
        sub = area->addSubWindow(w.window());
        sub->setAttribute(Qt::WA_DeleteOnClose);
    } else if (over) {
        w.window()->setWindowModality(Qt::ApplicationModal);
    }
    if (!w.open()) {
        if (sub)
            sub->deleteLater();
        return 0;
    }
    return threadNo;
}

namespace
{

// Hosts a finished dialog inside a framework window for one run.
class DialogHost : public WindowManager
{
public:
    DialogHost(WindowContext &context, QDialog &content)
        : WindowManager(context,
            content.objectName().isEmpty() ? QString::fromLatin1(content.metaObject()->className())
                                           : content.objectName())
        , m_content(content)
    {
    }

    rt::Level Init() override
    {
        setTitle(m_content.windowTitle());
        m_wasMaximized = m_content.windowState().testFlag(Qt::WindowMaximized);
        m_minimum = m_content.minimumSize();
        m_parent = m_content.parentWidget();
        // A size the dialog was given before it came here is the window's: as a child in a layout it
        // would only keep its minimum, and a previewer opened collapsed.
        const std::optional<QSize> given
            = m_content.testAttribute(Qt::WA_Resized) ? std::optional<QSize>(m_content.size()) : std::nullopt;
        m_content.setParent(window(), Qt::Widget);
        m_content.setMinimumSize(0, 0);
        layout()->setContentsMargins(0, 0, 0, 0);
        layout()->addWidget(&m_content);
        window()->setMinimumSize(m_minimum);
        if (given)
            window()->resize(given->expandedTo(m_minimum));
        window()->setWindowFlags(window()->windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
        if (m_wasMaximized)
            window()->setWindowState(window()->windowState() | Qt::WindowMaximized);
        m_content.show();
        QObject::connect(&m_content, &QDialog::finished, window(), [this](int result) {
            m_result = result;
            post(result == QDialog::Accepted ? RequestCompleted : RequestCancelled);
        });
        return rt::Level::Benign;
    }

    void Kill() override
    {
        // The dialog goes back to its owner as it came.
        m_content.hide();
        m_content.setParent(m_parent, Qt::Dialog);
        m_content.setMinimumSize(m_minimum);
    }

    int result() const { return m_result; }

private:
    QDialog &m_content;
    int m_result = QDialog::Rejected;
    bool m_wasMaximized = false;
    QSize m_minimum;
    QPointer<QWidget> m_parent;
};

} // namespace

int runDialogWindow(QDialog &dialog, const QString &helpTopic)
{
    WindowContext context;
    DialogHost host(context, dialog);
    host.setHelpTopic(helpTopic);
    host.run();
    return host.result();
}

ScriptedWindows::ScriptedWindows()
    : m_previous(g_scripted)
{
    g_scripted = this;
}

ScriptedWindows::~ScriptedWindows()
{
    g_scripted = m_previous;
}

ScriptedWindows &ScriptedWindows::on(const QString &procedure, Script script)
{
    m_scripts.append(Entry { procedure, std::move(script) });
    return *this;
}

int ScriptedWindows::pending() const
{
    return int(m_scripts.size());
}

ScriptedWindows *ScriptedWindows::active()
{
    return g_scripted;
}

void ScriptedWindows::runFor(WindowManager &window)
{
    m_opened.append(window.procedure());
    m_titles.append(window.title());
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        if (m_scripts.at(i).procedure.isEmpty() || m_scripts.at(i).procedure == window.procedure()) {
            Script script = m_scripts.takeAt(i).script;
            if (script)
                script(window);
            else
                window.unscripted();
            return;
        }
    }
    window.unscripted();
}

} // namespace ui
