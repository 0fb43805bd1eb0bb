#pragma once

#include "objects/contacts/contact.h"
#include "platform/rt/date.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Everything that happened with one contact, in time order: its activities (as primary or as a
// secondary contact), the broadcast e-mails and mass faxes sent to it, its marketing-plan steps and
// the mails of the user's personal mailbox that came from its addresses. It also holds the criteria
// by which activity lists and reports select activities, and the texts of status and priority.
class CCONTACTACTOBJ : public CCONTACTOBJ
{
public:
    struct ContactAct {
        rt::Date DATE1 = 0;
        rt::Time TIME1 = 0;
        rt::Text<15> ACTUSERID;
        rt::Text<40> ACTTYPE;
        rt::Text<1024> ACTDESC;
        rt::Text<3> ACTCODE;
        rt::Text<1> PRIORITY;
        rt::Text<40> CONTACTNAME;
        rt::Text<40> COMPANYNAME;
        std::int16_t DURATION_HR = 0;
        std::int16_t DURATION_MIN = 0;
        rt::Text<32> OID;
    };
    struct ActType {
        rt::Text<30> DESC;
        rt::Text<3> ACTCODE;
        rt::Text<10> SUBTYPE;
    };
    struct SelectedContact {
        rt::Text<10> ID_NO;
        rt::Text<40> NAME1;
        rt::Text<32> OID;
    };

    explicit CCONTACTACTOBJ(abc::Context &context);
    ~CCONTACTACTOBJ() override;

    // The criteria and the history's range.
    struct {
        std::uint8_t SETKEY = 0;
        rt::Date DATE1 = 0;
        rt::Date DATE2 = 0;
        rt::Text<10> PROJ;
        rt::Text<1> PRIORITY;
        rt::Text<15> ASSIGN_TO;
        rt::Text<10> ACTIVITY_TYPE;
        rt::Date ASSIGN_DATE1 = 0;
        rt::Date ASSIGN_DATE2 = 0;
        rt::Date PROJ_DUE1 = 0;
        rt::Date PROJ_DUE2 = 0;
        rt::Text<15> UPDATE_BY;
        rt::Text<32> RESPMSGOID;
        rt::Text<10> RESPTYPE;
        rt::Text<32> CONTACTOID;
        std::uint8_t SELPROJ = 0;
        std::uint8_t SELPRIORITY = 0;
        std::uint8_t SELASSIGN_TO = 0;
        std::uint8_t SELACTIVITY_TYPE = 0;
        std::uint8_t SELASSIGN_DATE = 0;
        std::uint8_t SELPROJ_DUE = 0;
        std::uint8_t SELCONTACT = 0;
        std::array<std::uint8_t, 5> SELSTATUS {}; // N, C, I, W, D
        std::uint8_t INCLUDETODO = 0;
        std::vector<SelectedContact> CONTACTSELECTEDQ;
    } DAR;
    // 1: INIT also opens what LOADHISTORY reads.
    std::uint8_t OPENACTQFILE = 0;

    std::vector<ActType> ACTTYPEQ;
    std::vector<ContactAct> CONTACTACTQ;

    // Lets other windows run during a long load; none by default.
    std::function<void()> yield;

    std::int16_t INIT(CVQXSYSTEM &system);
    void LOADACTTYPES();
    // Fills CONTACTACTQ for DAR.CONTACTOID between DAR.DATE1 and DAR.DATE2, in date and time order;
    // progress goes to the frame's status bar.
    void LOADHISTORY();
    // 1 drops the activity in the KM_ACT buffer, 0 keeps it; a kept activity also has its contact
    // and that contact's company loaded into their buffers.
    virtual std::int16_t VALIDATEACTIVITY();

    static QString STATUSTEXT(const QString &status);
    QString PRIORITYTEXT(const QString &priority);

protected:
    // Reads the kept activity's contact and that contact's company into their buffers; a selection
    // that reads them ahead for a batch of activities answers from there instead.
    virtual void loadContactAndCompany();

private:
    bool selected(const QString &contactOid) const;
    // The activity's secondary contacts.
    std::vector<QString> secondaryContacts(const QString &activityOid);
    void progress(int count, int every, int pause, const QString &text);
};
