#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace report
{

// An error of the report layer: a title for the message box and its text ("|" starts a new line).
// An empty text means no error.
struct Error {
    QString title;
    QString text;

    bool isError() const { return !text.isEmpty(); }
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

// A value or the error that kept it from being made.
template <class T> class Result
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
    explicit operator bool() const { return ok(); }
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
