#pragma once

#include "platform/rt/errorclass.h"
#include "platform/ui/requests.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QDialog;
class QLayout;
class QMdiArea;
class QWidget;

namespace ui
{

class WindowContext;

// What happens to a window as a whole.
enum class WindowEvent { OpenWindow, CloseWindow, Help, UserEvent };
// What happens to one control besides its being accepted.
enum class FieldEvent { NewSelection, TabChanged, Selected };

// The window manager of one window procedure. A procedure is a small class on it: Init builds the
// controls (or lets a browse or form build them) and opens what the window needs; the Take hooks
// react to events; Kill releases what Init took. Every hook returns a level: Benign lets the
// standard handling go on, Notify ends the handling of this event, Fatal closes the window.
//
// A window runs modally on its caller's context (run()), or as a context of its own in the main
// window's MDI area (startThread()). Either way it can be driven from a test without a display:
// press(), setFieldText(), fieldText(); ScriptedWindows answers the modal windows it opens.
class WindowManager
{
public:
    WindowManager(WindowContext &context, const QString &procedure);
    virtual ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    WindowContext &context() const { return m_context; }
    const QString &procedure() const { return m_procedure; }
    rt::ERRORCLASS &errors() const;

    // The window's own widget and the layout controls go into.
    QDialog *window() const;
    QBoxLayout *layout() const;

    // The request the window was opened for (taken from GLOBALREQUEST at open) and the response
    // it gives (stored into GLOBALRESPONSE when it closes).
    std::int32_t request() const { return m_request; }
    std::int32_t response() const { return m_response; }
    void setResponse(std::int32_t response) { m_response = response; }

    // Opens the window modally and returns its response when it closes.
    std::int32_t run();
    // Opens the window without waiting (the first window of a context, or a test driving it);
    // false when Init refused.
    bool open();
    // Closes the window with a response.
    void post(std::int32_t response);
    void close();
    bool isOpen() const { return m_open; }

    // Hooks.
    virtual rt::Level Init();
    virtual void Kill();
    virtual rt::Level TakeAccepted(const QString &control);
    virtual rt::Level TakeWindowEvent(WindowEvent event, const QVariant &value = QVariant());
    virtual rt::Level TakeFieldEvent(const QString &control, FieldEvent event);

    // Controls are found by name (their object name).
    QWidget *control(const QString &name) const;
    // A push button whose press runs TakeAccepted and then `action` (when the hook lets it).
    QAbstractButton *addButton(
        const QString &name, const QString &text, std::function<void()> action = {}, QBoxLayout *into = nullptr);
    // A row added to the window's layout (or to `into`), led by `label` when there is one, and a
    // one-line entry of `width` characters at most added to a row.
    QHBoxLayout *addRow(const QString &label = QString(), QBoxLayout *into = nullptr);
    QLineEdit *addEntry(QHBoxLayout *row, const QString &name, int width);
    // A row of the window's layout that stays its last one whatever Init adds after it (a form's
    // OK and Cancel).
    void keepAtBottom(QLayout *row);
    // Grows the window, never shrinks it, so that its controls get the room they ask for after a
    // part of it has shown (an error list): in the frame's area nothing else would, and the rows
    // above would be squeezed over one another.
    void fitContents();
    // Wires a control made elsewhere so that its being accepted reaches TakeAccepted and then `action`.
    void watch(QWidget *control, std::function<void()> action = {});
    // Runs TakeAccepted for a control and then its standard action.
    void accept(const QString &control, const std::function<void()> &action);
    // Makes a watched entry a date typed through `picture` (asked each time, so a picture set later
    // counts; blank while the entry is no date): accepting it with text that reads as no date says so, keeps the typed text and the
    // focus there, and goes no further. A blank entry is no date, not a wrong one.
    void checkAsDate(QLineEdit *entry, std::function<QString()> picture);
    void fieldEvent(const QString &control, FieldEvent event);

    // The window's title and its help topic; F1 opens the topic.
    void setTitle(const QString &title);
    QString title() const;
    void setHelpTopic(const QString &topic) { m_helpTopic = topic; }
    const QString &helpTopic() const { return m_helpTopic; }
    void help();

    // Whether the window keeps its position and size in the settings under its procedure name
    // (on for windows of their own context; the lookups and forms keep none).
    void setRemembersPlacement(bool on) { m_remembersPlacement = on; }

    // Driving the window as a user would (also what tests use).
    bool press(const QString &control);
    bool setFieldText(const QString &control, const QString &text);
    QString fieldText(const QString &control) const;
    bool isEnabled(const QString &control) const;
    bool isVisible(const QString &control) const;

    // What ScriptedWindows does with a modal window that no script answers: close it cancelled.
    virtual void unscripted();

    // Starts a window on a context of its own: in the MDI area when given, else as a top-level
    // window. The window and its context end when the window closes. Returns the thread number,
    // 0 when the window refused to open.
    // Without an area the window goes into the application frame's area (setFrameArea), if any.
    using Factory = std::function<std::unique_ptr<WindowManager>(WindowContext &)>;
    static int startThread(const Factory &factory, QMdiArea *area = nullptr);
    // The MDI area of the application frame, where commands open their windows; null when none.
    static void setFrameArea(QMdiArea *area);
    static QMdiArea *frameArea();

protected:
    // Called when the window is about to close; false keeps it open.
    virtual bool canClose() { return true; }

private:
    struct Private;
    friend struct Private;
    bool openWindow();
    void finish();

    WindowContext &m_context;
    QString m_procedure;
    QString m_helpTopic;
    std::int32_t m_request = NoRequest;
    std::int32_t m_response = RequestCancelled;
    bool m_open = false;
    bool m_remembersPlacement = false;
    std::unique_ptr<Private> d;
};

// Runs a dialog built on its own (the previewer's) as a modal window of the framework, on a context
// of its own: its object name is its procedure, its title the window's, F1 opens `helpTopic`, the
// close box and Escape go through the framework, and ScriptedWindows answers it in tests. Returns
// the dialog's result (Rejected when the window was closed otherwise). The caller keeps the dialog.
int runDialogWindow(QDialog &dialog, const QString &helpTopic = QString());

// Answers the modal windows opened while it lives: each run() calls the next script queued for
// its procedure (or the window's unscripted()) in place of waiting for a user, then closes the
// window cancelled if the script left it open. The constructor installs it, the destructor
// removes it.
class ScriptedWindows
{
public:
    using Script = std::function<void(WindowManager &)>;
    ScriptedWindows();
    ~ScriptedWindows();
    ScriptedWindows(const ScriptedWindows &) = delete;
    ScriptedWindows &operator=(const ScriptedWindows &) = delete;

    // Queues a script for the next window of this procedure ("" for any procedure).
    ScriptedWindows &on(const QString &procedure, Script script);
    // The procedures opened modally, in order, and their titles as they showed.
    const QStringList &opened() const { return m_opened; }
    const QStringList &titles() const { return m_titles; }
    int pending() const;

    static ScriptedWindows *active();
    void runFor(WindowManager &window);

private:
    struct Entry {
        QString procedure;
        Script script;
    };
    QList<Entry> m_scripts;
    QStringList m_opened;
    QStringList m_titles;
    ScriptedWindows *m_previous = nullptr;
};

} // namespace ui
