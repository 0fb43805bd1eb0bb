/*
 * Gives reports an error handler and settings, the library's own until INIT puts the caller's in
 * their place.
 */
#include "platform/report/library.h"

#include "platform/rt/registry.h"

namespace report
{

ReportLibrary::ReportLibrary()
    : m_ownSettings(rt::Registry::kRootKey, rt::INICLASS::Storage::Registry)
    , m_errors(&m_ownErrors)
    , m_settings(&m_ownSettings)
{
}

void ReportLibrary::INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings, const std::function<void()> &chain)
{
    // The exchange lets only the first call through, so a repeated INIT neither swaps the pointers
    // nor runs chain again.
    if (m_initDone.exchange(true))
        return;
    if (errors)
        m_errors.store(errors);
    if (settings)
        m_settings.store(settings);
    if (chain)
        chain();
}

void ReportLibrary::KILL(const std::function<void()> &chain)
{
    if (m_killDone.exchange(true))
        return;
    if (chain)
        chain();
}

} // namespace report
