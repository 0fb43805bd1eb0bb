#pragma once

// The data library's start and end, and the globals the libraries share.

#include "platform/rt/date.h"
#include "platform/rt/text.h"

#include <cstdint>
#include <vector>

class CVQXCHECKOPEN;
class CVQXTERMS;

namespace abc
{
class Context;
}

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

// Starts the data library once per process: the error object and the settings object replace the
// library's own (a null one leaves it in place), and the managers of `context` report through the
// error object. A second call returns at once.
void KMDATA_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings, abc::Context *context = nullptr);
// Ends the data library: sets the killed flag the first time.
void KMDATA_KILL();
bool kmdataInitialised();
bool kmdataKilled();
// The library-wide settings object.
rt::INICLASS *kmdataSettings();

// Process-wide; written at start, at login and by the settings windows.
extern CVQXCHECKOPEN GV_CHKOPEN;
extern CVQXTERMS GV_CTERMS;
extern rt::Text<19> GV_CURRENCY;
extern rt::Date GV_SYSDT;
extern rt::Text<256> GV_USERINI;
extern rt::Text<32> GV_ACT_CONTACT;
extern rt::Text<32> GV_ACT_COMPANY;
extern std::int32_t GV_ACT_CONTACT_THREAD;
extern std::int32_t GV_ACT_COMPANY_THREAD;
extern rt::Text<32> GV_MAIL_RECEIVE_OID;
extern std::vector<rt::Text<80>> GV_MULTICOPYFIELD;
extern std::int32_t GV_RECEIVE_MAIL_THREAD;
extern std::int32_t GV_BCAST_MAIL_THREAD;
extern std::int32_t GV_ACTIVITYCHECKTHREAD;
extern std::int32_t GV_THREAD_TOOLBAR1;
extern std::int32_t GV_BCASTMAIL_STAT;
extern std::int16_t GV_TIMERHR;
extern std::int16_t GV_TIMERMIN;
