/*
 * Routes message boxes and file choices through one installed presenter, with a fallback that
 * answers by itself when there is none. The convenience forms fill a request and end in
 * message(const MessageRequest &) or chooseFile(), which count the call and pass the request on.
 * The presenter, the log function and the standing cause are process-wide state under one mutex.
 * While a cause stands, message() logs plain reports and shows the cause's words once instead.
 * ScriptedMessages plugs in as a presenter for its lifetime.
 */
#include "platform/rt/messages.h"
#include "platform/rt/askedcount.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>

namespace rt
{

namespace
{

QMutex g_mutex;
MessagePresenter *g_presenter = nullptr;

struct Cause {
    QString key;
    QString plain;
    QString title;
    // Set under the lock before the box is presented, so of two threads that report at once just
    // one shows the cause.
    bool told = false;
};
std::optional<Cause> g_cause; // under g_mutex
// Counts calls to message() and chooseFile(), including boxes that a standing cause keeps back;
// atomic, so it needs no lock.
std::atomic<std::uint64_t> g_asked { 0 };
MessageLog g_log = nullptr; // under g_mutex

// The display order, which is not the order of the bit values: Cancel is 8 and Retry 32, yet
// RetryCancel lists Retry first.
constexpr Button kOrder[]
    = { Button::Ok, Button::Yes, Button::No, Button::Abort, Button::Retry, Button::Ignore, Button::Cancel };

const char *iconName(Icon icon)
{
    switch (icon) {
    case Icon::None:
        return "";
    case Icon::Information:
        return "information";
    case Icon::Exclamation:
        return "exclamation";
    case Icon::Warning:
        return "warning";
    case Icon::Question:
        return "question";
    case Icon::Hand:
        return "error";
    }
    return "";
}

} // namespace

QList<Button> Buttons::list() const
{
    QList<Button> out;
    for (Button b : kOrder) {
        if (has(b))
            out.append(b);
    }
    return out;
}

QString buttonText(Button b)
{
    switch (b) {
    case Button::None:
        return QString();
    case Button::Ok:
        return QStringLiteral("&OK");
    case Button::Yes:
        return QStringLiteral("&Yes");
    case Button::No:
        return QStringLiteral("&No");
    case Button::Cancel:
        return QStringLiteral("&Cancel");
    case Button::Abort:
        return QStringLiteral("&Abort");
    case Button::Retry:
        return QStringLiteral("&Retry");
    case Button::Ignore:
        return QStringLiteral("&Ignore");
    }
    return QString();
}

// A default that is not among the buttons falls back to the first one in kOrder: YesNo with Cancel
// as its default gives Yes. An empty set gives Ok, so the result is never None.
Button MessageRequest::effectiveDefault() const
{
    if (defaultButton != Button::None && buttons.has(defaultButton))
        return defaultButton;
    const QList<Button> shown = buttons.list();
    return shown.isEmpty() ? Button::Ok : shown.first();
}

QString MessageRequest::displayText() const
{
    QString out = text;
    out.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return out;
}

QStringList MessageRequest::lines() const
{
    return displayText().split(QLatin1Char('\n'));
}

MessagePresenter *setMessagePresenter(MessagePresenter *presenter)
{
    QMutexLocker lock(&g_mutex);
    MessagePresenter *previous = g_presenter;
    g_presenter = presenter;
    return previous;
}

MessageLog setMessageLog(MessageLog log)
{
    QMutexLocker lock(&g_mutex);
    const MessageLog previous = g_log;
    g_log = log;
    return previous;
}

MessagePresenter *messagePresenter()
{
    QMutexLocker lock(&g_mutex);
    return g_presenter;
}

// A cause that already stands under this key keeps its first words and its told mark, so repeated
// reports do not bring the box back. Another key replaces it, and the new cause starts untold.
void standCause(const QString &key, const QString &plain, const QString &title)
{
    QMutexLocker lock(&g_mutex);
    if (g_cause && g_cause->key == key)
        return;
    g_cause = Cause { key, plain, title, false };
}

// Ends the cause only when the key matches, so a late call for a cause since replaced leaves the
// newer one standing.
void endCause(const QString &key)
{
    QMutexLocker lock(&g_mutex);
    if (g_cause && g_cause->key == key)
        g_cause.reset();
}

QString standingCause()
{
    QMutexLocker lock(&g_mutex);
    return g_cause ? g_cause->key : QString();
}

bool causeTold(const QString &key)
{
    QMutexLocker lock(&g_mutex);
    return g_cause && g_cause->key == key && g_cause->told;
}

std::uint64_t askedCount()
{
    return g_asked.load();
}

// Works in two stages: under g_mutex the request may take on the standing cause's words, then it
// is presented with the lock released. A presenter may therefore wait for the user, or call
// message() again, without blocking on g_mutex.
Button message(const MessageRequest &asked)
{
    ++g_asked;
    MessageRequest request = asked;
    {
        QMutexLocker lock(&g_mutex);
        // Only a lone Ok qualifies: its answer is known beforehand, so the caller loses no
        // decision when the box is held back. YesNo has other bits (2 | 4 = 6, not 1) and passes
        // through unchanged.
        if (g_cause && request.buttons == ButtonSet::Ok && !request.tellsDone) {
            // What the step would have said goes to the log, with the engine's words it may hold.
            const QString line = QStringLiteral("[%1] (%2) %3").arg(request.title, g_cause->title, request.displayText());
            // The log function runs with g_mutex held: it must not call message() or another
            // function here that takes the lock.
            if (g_log)
                g_log(line);
            else
                std::fprintf(stderr, "%s\n", qUtf8Printable(line));
            if (g_cause->told)
                return Button::Ok;
            g_cause->told = true;
            request.text = g_cause->plain;
            request.title = g_cause->title;
            request.icon = Icon::Exclamation;
        }
    }
    MessagePresenter *presenter = messagePresenter();
    if (presenter)
        return presenter->present(request);
    const Button answer = request.effectiveDefault();
    std::fprintf(stderr, "[%s] %s%s%s -> %s\n", qUtf8Printable(request.title), iconName(request.icon),
        request.icon == Icon::None ? "" : ": ", qUtf8Printable(request.displayText()),
        qUtf8Printable(buttonText(answer).remove(QLatin1Char('&'))));
    return answer;
}

Button message(const QString &text, const QString &title, Icon icon, Buttons buttons, Button defaultButton)
{
    MessageRequest request;
    request.text = text;
    request.title = title;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return message(request);
}

bool confirm(const QString &text, const QString &title, Button defaultButton, Icon icon)
{
    return message(text, title, icon, ButtonSet::YesNo, defaultButton) == Button::Yes;
}

std::optional<QString> chooseFile(const FileChoiceRequest &request)
{
    ++g_asked;
    MessagePresenter *presenter = messagePresenter();
    if (presenter)
        return presenter->chooseFile(request);
    std::fprintf(stderr, "[%s] file choice -> cancelled\n", qUtf8Printable(request.title));
    return std::nullopt;
}

std::optional<QString> chooseOpenFile(const QString &title, const QString &folder, const QString &filter)
{
    FileChoiceRequest request;
    request.kind = FileChoiceKind::Open;
    request.title = title;
    request.folder = folder;
    request.filter = filter;
    return chooseFile(request);
}

std::optional<QStringList> chooseOpenFiles(const QString &title, const QString &folder, const QString &filter)
{
    FileChoiceRequest request;
    request.kind = FileChoiceKind::OpenMany;
    request.title = title;
    request.folder = folder;
    request.filter = filter;
    const std::optional<QString> answer = chooseFile(request);
    if (!answer)
        return std::nullopt;
    QStringList paths = answer->split(kPathListSeparator, Qt::SkipEmptyParts);
    // An answer with no path in it is treated like a cancelled choice, so a returned list holds at
    // least one path.
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

std::optional<QString> chooseSaveFile(const QString &title, const QString &fileName, const QString &filter)
{
    FileChoiceRequest request;
    request.kind = FileChoiceKind::Save;
    request.title = title;
    request.fileName = fileName;
    request.filter = filter;
    return chooseFile(request);
}

ScriptedMessages::ScriptedMessages()
{
    m_previous = setMessagePresenter(this);
}

// Puts the earlier presenter back whatever is installed now, so nested instances must end in
// reverse order of their creation.
ScriptedMessages::~ScriptedMessages()
{
    setMessagePresenter(m_previous);
}

ScriptedMessages &ScriptedMessages::answer(Button b)
{
    QMutexLocker lock(&m_mutex);
    m_answers.push_back(b);
    return *this;
}

ScriptedMessages &ScriptedMessages::answerFile(std::optional<QString> path)
{
    QMutexLocker lock(&m_mutex);
    m_fileAnswers.push_back(std::move(path));
    return *this;
}

MessageRequest ScriptedMessages::last() const
{
    QMutexLocker lock(&m_mutex);
    return m_shown.isEmpty() ? MessageRequest {} : m_shown.last();
}

QStringList ScriptedMessages::texts() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const MessageRequest &r : m_shown)
        out.append(r.text);
    return out;
}

void ScriptedMessages::clear()
{
    QMutexLocker lock(&m_mutex);
    m_shown.clear();
    m_fileRequests.clear();
    m_answers.clear();
    m_fileAnswers.clear();
}

// Records the request as message() passes it on, so a standing cause appears with its own words
// and boxes kept back are absent. A queued answer is returned without a check that the request
// offers that button.
Button ScriptedMessages::present(const MessageRequest &request)
{
    QMutexLocker lock(&m_mutex);
    m_shown.append(request);
    if (m_answers.empty())
        return request.effectiveDefault();
    const Button b = m_answers.front();
    m_answers.pop_front();
    return b;
}

std::optional<QString> ScriptedMessages::chooseFile(const FileChoiceRequest &request)
{
    QMutexLocker lock(&m_mutex);
    m_fileRequests.append(request);
    if (m_fileAnswers.empty())
        return std::nullopt;
    const bool chosen = m_fileAnswers.front().has_value();
    const QString path = m_fileAnswers.front().value_or(QString());
    m_fileAnswers.pop_front();
    if (!chosen)
        return std::nullopt;
    return path;
}

} // namespace rt
