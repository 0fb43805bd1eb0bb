#pragma once

#include "platform/store/error.h"

#include <QString>

#include <cstdint>

namespace abc
{
class Context;
class FileManager;
}

namespace kmsys
{

// The built-in rows of the installation tables: tab-separated tables under a header line.
struct SeedTexts {
    QString functions; // access rights (SYS_FUNCTION)
    QString templates; // number-series templates (SYS_ANO1)
    QString currencies; // currencies; each gets a rate record of 1
    QString countries; // countries (HV_COUNTRY)
    QString menu; // "SM1" menu records (SYSCONF)
    QString formTypes; // the standard print-form types (SYSSTDFM)
    QString formFields; // their standard fields (SYSSTDFL)
    // The places (XPOS YPOS WIDTH HEIGHT RPTSEC) standard fields were first given where they have
    // moved since: a field still at its first place moves once to the place of formFields.
    QString formFieldPlaces;
    // The captions (CODESTR DESC2) menu entries were first given where they have changed since: an
    // entry still showing its first caption takes the one of menu once.
    QString menuCaptions;
    // The keys that installations made before the record of seeded keys were given ("SET", "KEY"),
    // with each right's text as they were given it ("NAME").
    QString baseline;
};

// Whether a user of this type (USY:SYSTEM3) and id is given every new right: administrators and
// the built-in accounts.
bool rightsAdministrator(std::int32_t userType, const QString &userId);
// ALLOW of a user's row for a right new to the installation, wherever such a row is made: "Yes" for
// administrators and for the rights everyone had when they came (6000, 6010 to 6013), else "No".
QString newRightAllow(bool administrator, std::int32_t funcNo);
// Adds a user's row for a right (USER_ACCESS through `rights`), answered by newRightAllow.
store::Error addUserRight(abc::FileManager &rights, const QString &userOid, bool administrator, std::int32_t funcNo,
    const QString &name, const QString &level, const QString &nextLevel);

// The seed built into the program.
SeedTexts builtInSeed();

struct [[nodiscard]] SeedSyncResult {
    int added = 0; // rows added to the seeded tables (the users' new access rows not counted)
    int accessRows = 0; // USER_ACCESS rows added for the new rights
    QString problem; // a seed that does not read; nothing is written then
    store::Error error;
    bool ok() const { return problem.isEmpty() && error.ok(); }
    // What failed, for the user.
    QString text() const { return problem.isEmpty() ? error.text() : problem; }
};

// Brings the seed into the installation in one unit: every seed row whose key has never been
// seeded here is added unless the table already holds that key; a key once seeded is never written
// again, so a row the user changed stays as it is and one he deleted stays deleted. A new right also
// gets a USER_ACCESS row for every user: "Yes" for administrators (the pre-installed account among
// them), "No" for the others. A right text that an earlier seed cut is put right once, where the
// function and the users' rows still hold the cut text. The seeded keys are kept as SYSCONF records
// of type "SK1". An installation without that record counts the baseline keys of each filled table as
// seeded.
// Writes the shipped state files ("states_us.csv", "states_my.csv", "states_au.csv") into the
// system folder where one is missing; a file already there is kept as it is. The number written.
int writeStateFiles();

SeedSyncResult syncSeed(abc::Context &context, const SeedTexts &seed);
SeedSyncResult syncSeed(abc::Context &context);

} // namespace kmsys
