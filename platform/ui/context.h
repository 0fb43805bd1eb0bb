#pragma once

#include "platform/ui/requests.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

namespace ui
{

class HelpService;

// A window context: what the system calls a thread. It has its own record buffers and managers
// (attached by the data library when the context starts), its thread number, its request and
// response codes and its user events. All contexts live on the GUI thread; a modal window shares
// its caller's context, a list started from the menu gets a new one.
class WindowContext : public QObject
{
    Q_OBJECT
public:
    // A context with the next free thread number.
    WindowContext();
    // A context with a given thread number (the program's first window has 1).
    explicit WindowContext(int threadNo);
    ~WindowContext() override;

    int threadNo() const { return m_threadNo; }

    // The request, response and record-navigation codes a list hands its form. They live in the
    // context itself until the data library points them at its own per-context copies.
    std::int32_t &GLOBALREQUEST() { return *m_request; }
    std::int32_t &GLOBALRESPONSE() { return *m_response; }
    // Runs a lookup in select mode on this context and clears the request and response after it;
    // true when the user completed it.
    bool selectWith(const std::function<void()> &lookup);
    // The text of the entry whose acceptance is running (what the user typed before Tab): the
    // first lookup opened while it runs primes its locator with it. Taking it clears it.
    QString takeTyped() { return std::exchange(m_typed, QString()); }
    std::int32_t &VCRREQUEST() { return *m_vcr; }
    void bindRequestCodes(std::int32_t *request, std::int32_t *response, std::int32_t *vcr);

    // Objects that belong to the context, one per type: the data library's record buffers and
    // managers, a window family's shared state.
    template <class T> T *find() const
    {
        auto it = m_attached.find(std::type_index(typeid(T)));
        return it == m_attached.end() ? nullptr : static_cast<T *>(it->second.get());
    }
    template <class T> T &attach(std::shared_ptr<T> object)
    {
        T &ref = *object;
        m_attached[std::type_index(typeid(T))] = std::move(object);
        return ref;
    }

    // The error object, settings object and help service the context's windows use (the
    // process-wide ones unless set).
    rt::ERRORCLASS *errors() const;
    rt::INICLASS *settings() const;
    HelpService *help() const;
    void setErrors(rt::ERRORCLASS *errors) { m_errors = errors; }
    void setSettings(rt::INICLASS *settings) { m_settings = settings; }

    // The last record a form saved on this context, by form procedure: the form's history copy.
    QStringList history(const QString &procedure) const;
    void setHistory(const QString &procedure, const QStringList &values);

    // The context registered under a thread number; nullptr when none is running.
    static WindowContext *find(int threadNo);
    // Posts a user event to the context of that thread number; it arrives as userEvent() on the GUI
    // thread. Safe from any thread. False when no such context runs.
    static bool post(int threadNo, int event, const QVariant &value = QVariant());

    // The context whose window is acting on a control now (a button's action, innermost first):
    // what a library's dispatcher runs a form on when it works "on the caller's thread". nullptr
    // outside any window's action (a menu command).
    static WindowContext *calling();

    // Runs for every context as it starts and as it ends (the data library makes and frees the
    // context's record buffers and managers here).
    using Hook = std::function<void(WindowContext &)>;
    static void setStartHook(Hook hook);
    static void setEndHook(Hook hook);

Q_SIGNALS:
    void userEvent(int event, const QVariant &value);

private:
    friend class TypedScope;
    void start();

    int m_threadNo;
    std::int32_t m_ownRequest = 0;
    std::int32_t m_ownResponse = 0;
    std::int32_t m_ownVcr = 0;
    std::int32_t *m_request = &m_ownRequest;
    std::int32_t *m_response = &m_ownResponse;
    std::int32_t *m_vcr = &m_ownVcr;
    rt::ERRORCLASS *m_errors = nullptr;
    rt::INICLASS *m_settings = nullptr;
    std::map<std::type_index, std::shared_ptr<void>> m_attached;
    std::map<QString, QStringList> m_history;
    QString m_typed;
};

// Holds an entry's typed text on its context while the entry's acceptance runs.
class TypedScope
{
public:
    TypedScope(WindowContext &context, const QString &typed)
        : m_context(context)
        , m_previous(std::exchange(context.m_typed, typed))
    {
    }
    ~TypedScope() { m_context.m_typed = m_previous; }
    TypedScope(const TypedScope &) = delete;
    TypedScope &operator=(const TypedScope &) = delete;

private:
    WindowContext &m_context;
    QString m_previous;
};

// Marks a context as the calling one while it lives (nested scopes stack).
class CallingScope
{
public:
    explicit CallingScope(WindowContext &context);
    ~CallingScope();
    CallingScope(const CallingScope &) = delete;
    CallingScope &operator=(const CallingScope &) = delete;

private:
    WindowContext *m_previous;
};

// The process-wide services windows fall back on. The program sets them at start; unset, windows
// use a private error object and keep no settings.
void setDefaultErrors(rt::ERRORCLASS *errors);
void setDefaultSettings(rt::INICLASS *settings);
rt::ERRORCLASS &defaultErrors();
rt::INICLASS *defaultSettings();

// Opens help topics ("kestrova.chm::Main_Menu/ContactProfile.htm"). The help viewer installs
// one; without it F1 does nothing.
class HelpService
{
public:
    virtual ~HelpService() = default;
    virtual void showTopic(const QString &topic) = 0;
    // F1 in a window: the topic, and the window's title to name it by when its page is missing.
    virtual void showTopicFor(const QString &topic, const QString & /*title*/) { showTopic(topic); }
};
void setHelpService(HelpService *help);
HelpService *helpService();

} // namespace ui
