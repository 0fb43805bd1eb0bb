/*
 * Keeps two pieces of error state: a process-wide pointer to the error object, answered by a
 * built-in object while it is null, and a separate last file error for each thread.
 */
#include "platform/abc/errors.h"

#include "platform/rt/errorclass.h"

#include <atomic>

namespace abc
{

namespace
{

rt::ERRORCLASS &ownErrors()
{
    static rt::ERRORCLASS errors;
    return errors;
}

std::atomic<rt::ERRORCLASS *> g_errors { nullptr };
thread_local store::Error t_lastError;

} // namespace

rt::ERRORCLASS *libraryErrors()
{
    rt::ERRORCLASS *e = g_errors.load();
    return e ? e : &ownErrors();
}

void setLibraryErrors(rt::ERRORCLASS *errors)
{
    g_errors.store(errors);
}

const store::Error &lastFileError()
{
    return t_lastError;
}

void setLastFileError(const store::Error &error)
{
    t_lastError = error;
}

} // namespace abc
