#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace report
{

// An error of the report layer: a title for the message box and its text ("|" starts a new line).
// An empty text means no error. As every error of the code, it is true when something failed, and
// a dropped one hides the failure, so the compiler refuses it.
struct [[nodiscard]] Error {
    QString title;
    QString text;

    bool ok() const { return text.isEmpty(); }
    bool isError() const { return !ok(); }
    explicit operator bool() const { return isError(); }
};

inline Error makeError(const QString &text, const QString &title = QStringLiteral("Information Window"))
{
    return Error { title, text };
}

// A file that cannot be made or written: what failed with the path, then the system's reason.
inline Error fileError(const QString &what, const QString &path, const QString &detail)
{
    return makeError(what + path + QStringLiteral("|") + detail, QStringLiteral("Error"));
}

// A value or the error that kept it from being made. It has no truth value of its own: an error is
// true when it failed, a value-holder would read the other way, so callers ask ok().
template <class T> class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_state(std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::move(error))
    {
    }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    T &value() { return std::get<T>(m_state); }
    const T &value() const { return std::get<T>(m_state); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    Error error() const { return ok() ? Error {} : std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

} // namespace report
