#pragma once

// The contact analysis: the contacts a selection put into its work tables (WKMTMP1, and their user
// fields in WKMTMP2) counted by gender, marital status, age, job title, lead source, sales area,
// home and business country, state, city and post code and by the first twenty user flags, each
// count also as a percentage of all contacts counted.

#include "platform/rt/decimal.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CCONTACTCRITERIA;
class CVQXSYSTEM;

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
class WindowContext;
} // namespace ui

// Percentages hold two places and 100 itself (every contact in one group), rounded half away from
// zero.
struct COUNTRYQUEUE {
    QString COUNTRYNAME;
    std::int32_t COUNTRYCNT = 0;
    rt::Decimal COUNTRYPCTG;
};
struct STATEQUEUE {
    QString STATE;
    std::int32_t STATECNT = 0;
    rt::Decimal STATEPCTG;
    QString COUNTRYNAME;
};
struct CITYQUEUE {
    QString CITY;
    std::int32_t CITYCNT = 0;
    rt::Decimal CITYPCTG;
    QString STATE;
    QString COUNTRYNAME;
};
struct POSTCODEQUEUE {
    QString POSTCODE;
    std::int32_t POSTCODECNT = 0;
    rt::Decimal POSTCODEPCTG;
    QString CITY;
    QString STATE;
    QString COUNTRYNAME;
};
struct JOBQUEUE {
    QString TITLE;
    std::int32_t TITLECNT = 0;
    rt::Decimal TITLEPCTG;
};
struct LEADQUEUE {
    QString LEAD;
    std::int32_t LEADCNT = 0;
    rt::Decimal LEADPCTG;
};
struct AREAQUEUE {
    QString AREA;
    std::int32_t AREACNT = 0;
    rt::Decimal AREAPCTG;
};
struct USERFLAGSTATQUEUE {
    QString FLAGNAME;
    std::int32_t FLAG0CNT = 0; // flag not set
    rt::Decimal FLAG0PCTG;
    std::int32_t FLAG1CNT = 0; // flag set
    rt::Decimal FLAG1PCTG;
    std::int16_t FLAGNO = 0;
};

// The queues come out in the order of their key: the country name; state and country; city, state
// and country; post code and country; the job title, lead source or area.
class CCONTACTANALYSIS
{
public:
    CCONTACTANALYSIS();
    ~CCONTACTANALYSIS();
    CCONTACTANALYSIS(const CCONTACTANALYSIS &) = delete;
    CCONTACTANALYSIS &operator=(const CCONTACTANALYSIS &) = delete;

    struct {
        std::int32_t CONTACTS = 0;
        std::int32_t FEMALE = 0, MALE = 0;
        std::int32_t SINGLE = 0, MARRIED = 0, DIVORED = 0, WIDOWED = 0;
        rt::Decimal FEMALEPCTG, MALEPCTG, SINGLEPCTG, MARRIEDPCTG, DIVOREDPCTG, WIDOWEDPCTG;
        std::array<std::int32_t, 17> AGEGRP1 {};
        std::array<QString, 17> AGEGRP1DESC;
        std::array<rt::Decimal, 17> AGEGRP1PCTG {};
        std::array<std::int32_t, 9> AGEGRP2 {};
        std::array<QString, 9> AGEGRP2DESC;
        std::array<rt::Decimal, 9> AGEGRP2PCTG {};
    } AR;

    std::vector<CITYQUEUE> HOMECITYQ, BIZCITYQ;
    std::vector<STATEQUEUE> HOMESTATEQ, BIZSTATEQ;
    std::vector<COUNTRYQUEUE> HOMECOUNTRYQ, BIZCOUNTRYQ;
    std::vector<POSTCODEQUEUE> HOMEZIPQ, BIZZIPQ;
    std::vector<JOBQUEUE> JOBQ;
    std::vector<LEADQUEUE> LEADQ;
    std::vector<AREAQUEUE> AREAQ;
    std::vector<USERFLAGSTATQUEUE> USERFLAGSTATQ;

    // Binds the analysis to a selection made: the work tables are those of the criteria object's
    // context, the flag names those of the contact profile.
    void SETSOURCE(CVQXSYSTEM &system, CCONTACTCRITERIA &criteria);
    // The analysis in the window "Analyzing....", a batch of contacts at a time; Cancel asks
    // "Abort process?". 0 complete, 1 cancelled (the counts so far kept, every percentage 0).
    std::int16_t RUN(ui::WindowContext &context);

    // The same run step by step, for the window and for callers with a progress of their own:
    // START clears the counts, reads the flag names and, when the selection wrote user-field rows,
    // builds their key (telling "Index build failed. ..." when it cannot and going on), STEP counts
    // the next contacts with their user flags read by that key (false at the end), FINISH computes
    // the percentages of a complete run.
    void START();
    bool STEP(ui::Progress *progress = nullptr);
    std::int16_t FINISH(bool cancelled);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
