#pragma once

// The e-mail actions of the marketing plans that fall in a period: each pending action of the
// logged-in user whose step is an e-mail step with a message is merged with its contact's data,
// sent through the single-message service and marked done ('Y') once sent.

#include "mail/send/mailerrors.h"
#include "platform/rt/date.h"

#include <QString>

class CVQXSYSTEM;

namespace abc
{
class Context;
}
namespace ui
{
class Progress;
}

namespace kmcrm
{

struct PlanMailOutcome {
    long sent = 0;
    long notSent = 0;
    SendErrorList errors; // what the pass failed to send (its own list)
    QString failure; // a write that failed ends the pass
};

// One pass over the actions dated first..last in date order; a cancelled progress ends it.
PlanMailOutcome sendPlanMails(
    abc::Context &context, CVQXSYSTEM &system, rt::Date first, rt::Date last, ui::Progress *progress = nullptr);

} // namespace kmcrm

// The pass with its window "Sending email..."; the failures are shown by ViewMailErrorQ2.
void SendStmpEmailPlan(const QString &firstDate, const QString &lastDate);
// Makes sure the mail transport is initialised; sends nothing.
void InitNettalk();
