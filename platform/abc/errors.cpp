#include "platform/abc/errors.h"

#include <atomic>

namespace abc {

namespace {

// Until the program hands its own error object over, messages are kept, not shown.
class QuietErrors : public ErrorSink {
public:
    void setField(const QString &) override {}
    int throwMessage(int, const QString &) override { return Notify; }
};

QuietErrors g_quiet;
std::atomic<ErrorSink *> g_errors{&g_quiet};
thread_local store::Error t_lastError;

} // namespace

QString messageTitle(int id)
{
    switch (id) {
    case MsgFieldNotInList:
        return QStringLiteral("Value Error");
    case MsgFieldOutOfRange:
        return QStringLiteral("Range Error");
    default:
        return QString();
    }
}

QString messageText(int id)
{
    switch (id) {
    case MsgFieldNotInList:
        return QStringLiteral("The value of %Field must be in the list : %Message.");
    case MsgFieldOutOfRange:
        return QStringLiteral("The value of %Field must be in range %Message.");
    default:
        return QString();
    }
}

QString formatMessage(int id, const QString &field, const QString &message)
{
    QString t = messageText(id);
    t.replace(QLatin1String("%Field"), field);
    t.replace(QLatin1String("%Message"), message);
    return t;
}

ErrorSink *libraryErrors() { return g_errors.load(); }

void setLibraryErrors(ErrorSink *errors) { g_errors.store(errors ? errors : &g_quiet); }

const store::Error &lastFileError() { return t_lastError; }

void setLastFileError(const store::Error &error) { t_lastError = error; }

} // namespace abc
