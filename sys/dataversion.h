#pragma once

// The version of an installation's data, kept in the installation's own tables so that every
// workstation sharing them (an office on one server) reads the same mark: the data upgrade runs once
// for the installation, a workstation joining upgraded data runs nothing, and a program older than
// the data is refused. Each workstation's quelmo.ini keeps its own marks beside it, as before.

#include "platform/store/error.h"

#include <QString>

namespace abc
{
class Context;
}

// Compares two version texts number by number ("5.9" < "5.10" < "5.100" < "10.0"): below 0, 0 or
// above 0. Missing trailing parts count as 0 ("5.10" = "5.10.0"); a text that starts with no number
// is older than any version.
int compareVersions(const QString &a, const QString &b);

namespace kmsys
{

// The version this program brings an installation's data to.
inline constexpr char kDataVersion[] = "5.10";

// The shared flag the data upgrade holds while it runs (store::SharedFlag of the installation folder).
inline constexpr char kUpgradeFlag[] = "KM_UPGRADE";

// The data's version; empty when the installation has no mark (made before it), or when it cannot
// be read (the reason in `error`).
QString dataVersion(abc::Context &context, store::Error *error = nullptr);

// Marks the data as of `version`, in one unit; a mark of that version already is left as it is.
[[nodiscard]] store::Error stampDataVersion(abc::Context &context, const QString &version);

// Why this program may not log in on the installation's data now, as the box says it; empty when
// it may: data a newer program upgraded, or an upgrade running on another workstation.
QString dataRefusal(abc::Context &context);
// The same for data whose version the caller has read.
QString dataRefusal(const QString &dataVersion);

} // namespace kmsys
