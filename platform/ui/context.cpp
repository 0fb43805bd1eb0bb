/*
 * Keeps the numbered window contexts of the process and the state they fall back on. Constructing
 * a context gives it a number, enters it in a registry guarded by a mutex and runs the start hook;
 * destroying it takes the entry out and runs the end hook. Through the registry, find and post
 * reach a context by its number. Request codes, errors and settings come from the context's own
 * pointers, with process-wide defaults behind the last two.
 */
#include "platform/ui/context.h"

#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"
#include "platform/store/backend.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>

namespace ui
{

namespace
{

struct Registry {
    QMutex mutex;
    // Guarded pointers: a context that is gone reads as null, so its number counts as free.
    std::map<int, QPointer<WindowContext>> contexts;
    int next = 1;
    WindowContext::Hook start;
    WindowContext::Hook end;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// A click or a key the user gives begins a step of his (store::userStep): a server found gone is
// tried again at once, not only once its back-off has passed. Timers and posted events are none.
class UserSteps : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            store::userStep();
            break;
        case QEvent::KeyPress:
            // A key held down counts as one step, not one per repeat.
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
                store::userStep();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Once per application, from its thread.
void watchUserSteps()
{
    static QPointer<UserSteps> watching;
    QCoreApplication *app = QCoreApplication::instance();
    // A call from another thread, or before the application exists, leaves the watching to a later
    // context. As the application's child, the filter goes with it and the pointer turns null.
    if (watching || !app || QThread::currentThread() != app->thread())
        return;
    watching = new UserSteps(app);
    app->installEventFilter(watching);
}

rt::ERRORCLASS *g_errors = nullptr;
rt::INICLASS *g_settings = nullptr;
HelpService *g_help = nullptr;

} // namespace

WindowContext::WindowContext()
{
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        // Passes over numbers whose context still lives. The increment below reserves the number
        // before the lock is released, so two threads cannot draw the same one.
        while (r.contexts.count(r.next) && r.contexts[r.next])
            ++r.next;
        m_threadNo = r.next++;
    }
    start();
}

WindowContext::WindowContext(int threadNo)
    : m_threadNo(threadNo)
{
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        // Keeps automatic numbers above one given explicitly: after number 5, the next is at least
        // 6.
        if (r.next <= threadNo)
            r.next = threadNo + 1;
    }
    start();
}

void WindowContext::start()
{
    watchUserSteps();
    Registry &r = registry();
    Hook hook;
    {
        QMutexLocker lock(&r.mutex);
        r.contexts[m_threadNo] = this;
        hook = r.start;
    }
    // Run on a copy, outside the lock: the mutex is not recursive, so a hook that calls find or
    // post would otherwise block itself.
    if (hook)
        hook(*this);
}

WindowContext::~WindowContext()
{
    Registry &r = registry();
    Hook hook;
    {
        QMutexLocker lock(&r.mutex);
        auto it = r.contexts.find(m_threadNo);
        // The number may have been taken over by a newer context, whose entry must stay.
        if (it != r.contexts.end() && (it->second == this || !it->second))
            r.contexts.erase(it);
        hook = r.end;
    }
    if (hook)
        hook(*this);
    // Cleared only after the end hook, which can still use what is attached.
    m_attached.clear();
}

void WindowContext::bindRequestCodes(std::int32_t *request, std::int32_t *response, std::int32_t *vcr)
{
    // A null argument puts that code back on the context's own variable. The caller's variables
    // are not copied, so they must outlive their binding.
    m_request = request ? request : &m_ownRequest;
    m_response = response ? response : &m_ownResponse;
    m_vcr = vcr ? vcr : &m_ownVcr;
}

rt::ERRORCLASS *WindowContext::errors() const
{
    return m_errors ? m_errors : &defaultErrors();
}

rt::INICLASS *WindowContext::settings() const
{
    return m_settings ? m_settings : defaultSettings();
}

HelpService *WindowContext::help() const
{
    return helpService();
}

QStringList WindowContext::history(const QString &procedure) const
{
    auto it = m_history.find(procedure);
    return it == m_history.end() ? QStringList() : it->second;
}

void WindowContext::setHistory(const QString &procedure, const QStringList &values)
{
    m_history[procedure] = values;
}

namespace
{
WindowContext *g_calling = nullptr;
}

bool WindowContext::selectWith(const std::function<void()> &lookup)
{
    GLOBALREQUEST() = SelectRecord;
    lookup();
    // Read before the codes are reset; the reset keeps this request and its answer from reaching
    // the next procedure called.
    const bool completed = GLOBALRESPONSE() == RequestCompleted;
    GLOBALREQUEST() = NoRequest;
    GLOBALRESPONSE() = NoResponse;
    return completed;
}

WindowContext *WindowContext::calling()
{
    return g_calling;
}

CallingScope::CallingScope(WindowContext &context)
    : m_previous(g_calling)
{
    // Scopes nest: each puts back the context it found, so they must end in reverse order of their
    // start.
    g_calling = &context;
}

CallingScope::~CallingScope()
{
    g_calling = m_previous;
}

WindowContext *WindowContext::find(int threadNo)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    auto it = r.contexts.find(threadNo);
    // Null both for an unknown number and for a context already destroyed.
    return it == r.contexts.end() ? nullptr : it->second.data();
}

bool WindowContext::post(int threadNo, int event, const QVariant &value)
{
    Registry &r = registry();
    // Held until the call is queued: a context's destructor needs the same lock, so the target
    // cannot finish going away meanwhile.
    QMutexLocker lock(&r.mutex);
    auto it = r.contexts.find(threadNo);
    if (it == r.contexts.end() || !it->second)
        return false;
    QPointer<WindowContext> target = it->second;
    // Queued to the context's own thread; a context that ends before it arrives drops it.
    QMetaObject::invokeMethod(
        target.data(),
        [target, event, value] {
            if (target)
                Q_EMIT target->userEvent(event, value);
        },
        Qt::QueuedConnection);
    // True means queued, not yet handled.
    return true;
}

void WindowContext::setStartHook(Hook hook)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Applies to contexts started from now on; those already running are not visited.
    r.start = std::move(hook);
}

void WindowContext::setEndHook(Hook hook)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Read when a context ends, so it also applies to contexts that were started before it was
    // set.
    r.end = std::move(hook);
}

void setDefaultErrors(rt::ERRORCLASS *errors)
{
    g_errors = errors;
}

void setDefaultSettings(rt::INICLASS *settings)
{
    g_settings = settings;
}

rt::ERRORCLASS &defaultErrors()
{
    if (g_errors)
        return *g_errors;
    // Built at the first call that finds no handler set, then kept, so callers always get a valid
    // reference.
    static rt::ERRORCLASS own;
    return own;
}

rt::INICLASS *defaultSettings()
{
    // May be null, unlike the errors: no substitute is built here.
    return g_settings;
}

void setHelpService(HelpService *help)
{
    g_help = help;
}

HelpService *helpService()
{
    return g_help;
}

} // namespace ui
