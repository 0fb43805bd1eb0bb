#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

// Every message box, confirmation, notice and file choice of the system goes through this one
// service. A presenter shows them: the desktop installs the one of platform/ui (a QMessageBox),
// tests install ScriptedMessages, which records what would be shown and answers from a queue.
// Without a presenter a box is written to stderr and answered with its default button, so a
// headless run never blocks.
namespace rt
{

inline const QString kInformationWindow = QStringLiteral("Information Window");

// Hand is the stop sign of error boxes.
enum class Icon { None, Information, Exclamation, Warning, Question, Hand };

enum class Button : unsigned {
    None = 0,
    Ok = 1,
    Yes = 2,
    No = 4,
    Cancel = 8,
    Abort = 16,
    Retry = 32,
    Ignore = 64,
};

// A set of buttons (bit-or of Button values).
class Buttons
{
public:
    constexpr Buttons() = default;
    constexpr Buttons(Button b)
        : m_bits(static_cast<unsigned>(b))
    {
    }
    constexpr Buttons operator|(Button b) const { return fromBits(m_bits | static_cast<unsigned>(b)); }
    constexpr bool has(Button b) const { return (m_bits & static_cast<unsigned>(b)) != 0; }
    constexpr unsigned bits() const { return m_bits; }
    constexpr bool operator==(const Buttons &o) const = default;
    static constexpr Buttons fromBits(unsigned bits)
    {
        Buttons b;
        b.m_bits = bits;
        return b;
    }
    // The buttons in the order a box shows them.
    QList<Button> list() const;

private:
    unsigned m_bits = 0;
};

constexpr Buttons operator|(Button a, Button b)
{
    return Buttons(a) | b;
}

namespace ButtonSet
{
inline constexpr Buttons Ok = Button::Ok;
inline constexpr Buttons OkCancel = Button::Ok | Button::Cancel;
inline constexpr Buttons YesNo = Button::Yes | Button::No;
inline constexpr Buttons YesNoCancel = Button::Yes | Button::No | Button::Cancel;
inline constexpr Buttons RetryCancel = Button::Retry | Button::Cancel;
inline constexpr Buttons AbortRetryIgnore = Button::Abort | Button::Retry | Button::Ignore;
} // namespace ButtonSet

// The caption of a button as boxes show it ("&Yes").
QString buttonText(Button b);

struct MessageRequest {
    QString text; // "|" starts a new line
    QString title = kInformationWindow;
    Icon icon = Icon::Information;
    Buttons buttons = ButtonSet::Ok;
    Button defaultButton = Button::None; // None: the first button shown
    // It tells what was done away from the database (a mail that went out): it shows its own words
    // while a cause stands, which is left to be told by the next box.
    bool tellsDone = false;

    // The button a box answers with when the user just presses Enter.
    Button effectiveDefault() const;
    // The text with "|" turned into line breaks.
    QString displayText() const;
    QStringList lines() const;
};

// OpenMany answers the chosen paths joined by kPathListSeparator.
enum class FileChoiceKind { Open, Save, Folder, OpenMany };
// A character no path holds.
inline constexpr QChar kPathListSeparator = QChar(0);

struct FileChoiceRequest {
    FileChoiceKind kind = FileChoiceKind::Open;
    QString title;
    QString folder; // folder to start in
    QString fileName; // suggested name
    // Filters as pairs of description and patterns separated by "|":
    // "Text files|*.txt;*.csv|All files|*.*".
    QString filter;
};

class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    // Shows the box and answers the button pressed (Cancel when the box was closed otherwise).
    virtual Button present(const MessageRequest &request) = 0;
    // Asks for a file or folder; nothing when the user cancelled.
    virtual std::optional<QString> chooseFile(const FileChoiceRequest &request) = 0;
};

// Installs the presenter for the whole process (nullptr: the headless default). The caller keeps
// ownership. Returns the one installed before.
MessagePresenter *setMessagePresenter(MessagePresenter *presenter);
// Where a box kept back while a cause stands is written, with the words it would have shown (the
// program's log, stderr by default); a terminal command whose stderr is its answer keeps them out
// of it. Returns the one before; nullptr: stderr.
using MessageLog = void (*)(const QString &line);
MessageLog setMessageLog(MessageLog log);
MessagePresenter *messagePresenter();

// Shows a box through the installed presenter.
Button message(const MessageRequest &request);
// A cause that every step meeting it would report with a box of its own (the database server out
// of reach): while it stands, the first box that only reports (an OK alone) shows `plain` in its
// place and the others go to the log; a box that asks, or tells what was done, still shows. Standing again, once ended,
// tells again.
void standCause(const QString &key, const QString &plain, const QString &title);
void endCause(const QString &key);
// The key of the cause that stands, "" when none.
QString standingCause();
// Whether the standing cause `key` has shown its box.
bool causeTold(const QString &key);
Button message(const QString &text, const QString &title = kInformationWindow, Icon icon = Icon::Information,
    Buttons buttons = ButtonSet::Ok, Button defaultButton = Button::None);
// A Yes/No question; true for Yes.
bool confirm(const QString &text, const QString &title = kInformationWindow, Button defaultButton = Button::Yes,
    Icon icon = Icon::Question);

std::optional<QString> chooseFile(const FileChoiceRequest &request);
std::optional<QString> chooseOpenFile(const QString &title, const QString &folder = {}, const QString &filter = {});
// Several files to open, as full paths; nothing when the user cancelled.
std::optional<QStringList> chooseOpenFiles(
    const QString &title, const QString &folder = {}, const QString &filter = {});
std::optional<QString> chooseSaveFile(const QString &title, const QString &fileName = {}, const QString &filter = {});

// A presenter for tests and for scripted runs: records every request and answers from queues.
// An unscripted box is answered with its default button; an unscripted file choice is cancelled.
// The constructor installs it and the destructor puts back the presenter it replaced.
class ScriptedMessages : public MessagePresenter
{
public:
    ScriptedMessages();
    ~ScriptedMessages() override;
    ScriptedMessages(const ScriptedMessages &) = delete;
    ScriptedMessages &operator=(const ScriptedMessages &) = delete;

    // Queues the answer of the next box.
    ScriptedMessages &answer(Button b);
    // Queues the answer of the next file choice (nullopt: cancelled).
    ScriptedMessages &answerFile(std::optional<QString> path);

    const QList<MessageRequest> &shown() const { return m_shown; }
    const QList<FileChoiceRequest> &fileRequests() const { return m_fileRequests; }
    int count() const { return m_shown.size(); }
    // The last box shown; an empty request when none was.
    MessageRequest last() const;
    // The texts of all boxes shown, in order.
    QStringList texts() const;
    int pendingAnswers() const { return static_cast<int>(m_answers.size()); }
    void clear();

    Button present(const MessageRequest &request) override;
    std::optional<QString> chooseFile(const FileChoiceRequest &request) override;

private:
    mutable QMutex m_mutex;
    MessagePresenter *m_previous = nullptr;
    QList<MessageRequest> m_shown;
    QList<FileChoiceRequest> m_fileRequests;
    std::deque<Button> m_answers;
    std::deque<std::optional<QString>> m_fileAnswers;
};

} // namespace rt
