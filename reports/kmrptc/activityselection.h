#pragma once

#include "objects/contacts/activity.h"
#include "platform/store/session.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace abc
{
class SliceReader;
}

namespace ui
{
class WindowContext;
}

// The activity object of the activity reports and day calendars: the criteria the prompt fills and
// the selection of the activities that pass them, into the run's WKMTMP3 or into CONTACTACTQ.
class CActivitySelection : public CCONTACTACTOBJ
{
public:
    struct SecondContact {
        rt::Text<40> CONTACTNAME;
        rt::Text<32> CONTACTOID;
        rt::Text<32> ACTIVITYOID;
    };

    explicit CActivitySelection(abc::Context &context);
    ~CActivitySelection() override;

    // What the prompt sets beyond the shared criteria.
    std::uint8_t PRTCONTACTNAME = 0;
    std::uint8_t PRTSECONDARYCONTACT = 0;
    rt::Time CALENDARSTARTTIME = 8 * 360000 + 1;
    std::uint8_t SHOWPRTCONTACTNAME = 0;
    std::uint8_t SHOWPRTSECONDARYCONTACT = 0;
    std::uint8_t SHOWCALENDARSTARTTIME = 0;
    // 1: kept activities go to CONTACTACTQ, 0: to WKMTMP3.
    std::uint8_t USEACTQ = 0;
    std::vector<SecondContact> SECONDCONTACTQ;

    // Reads KM_ACT by date from DAR.DATE1 to the first activity after DAR.DATE2 under the window
    // "Process Activities....", keeping what VALIDATEACTIVITY keeps. The work table must have its
    // name on the context already; it is written in one transaction. 0 ran to its end, 1 aborted.
    std::int16_t SELECTACTIVITIES(ui::WindowContext &window);
    void SETSTART();
    bool PASTRANGE() const;
    void ADDACTIVITY();

    // One step of the selection: reads the next activity and keeps it when it passes. False when the
    // reading is done. `text` gets the progress line.
    bool selectNext(QString &text);
    // The activities kept so far.
    int kept() const { return m_kept; }

private:
    int m_kept = 0;
    // During a selection: the activity database read in one snapshot.
    std::unique_ptr<store::ReadUnit> m_snapshot;
    // The work table's columns and the activity's of the fields both have (work, activity).
    std::vector<std::pair<int, int>> m_shared;
    bool m_sharedFound = false;
    // The contacts of the activities ahead, read by key beside the selection's own reading, so that
    // the names of the contacts and companies of a batch of activities come by one statement each.
    std::unique_ptr<abc::SliceReader> m_ahead;
    int m_aheadLeft = 0; // the activities after this one the batch read ahead covers
    struct Names {
        QString contact, company;
    };
    QHash<QByteArray, Names> m_names; // by the contact's key value
    // The names of the activity's contact and its company, as ADDACTIVITY writes them.
    Names m_current;
    void readNamesAhead();
    void endReading();
    void loadContactAndCompany() override;
};
