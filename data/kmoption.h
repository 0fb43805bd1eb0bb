#pragma once

#include "platform/rt/text.h"

#include <QString>

#include <array>
#include <cstdint>

class CVQXSYSTEM;

// The CRM options of the database: mail and connection settings and the contact profile (KM_CTRL
// "SO1"/"SO1" and "SO1"/"SO3"), the two user tabs (SYSDEF "KV1", installation-wide) and the
// logged-in user's default mail account (KM_CTRL "MU1"/user id). Loaded into GV_CKMOPTION after
// each login; the records are written only by the update operations. Lists are indexed from 0.
class CVQXKMOPTION
{
public:
    std::uint8_t KMREFRESH = 0;
    std::uint8_t KMLOADED = 0;

    // Mail and connection, "SO1"/"SO1".
    struct {
        rt::Text<20> MIMETEXTCHARSET;
        std::int32_t LOGSIZE = 0;
        std::uint8_t SENDMAILPRG = 0;
        rt::Text<1000> SIGNATUREBLOCK;
        std::uint8_t USESIGNATURE = 0;
        // Relative to the installation folder unless absolute; ends in "/" after CHECKFOLDER.
        rt::Text<255> FILEATTACHMENTPATH;
        std::int16_t INTERNET_CONNECT = 0;
        rt::Text<40> DNSSERVER;
        std::int32_t DNSSERVERTIMEOUT = 0; // milliseconds
        rt::Text<256> DUN_ENTRYNAME;
        std::int16_t OPENRUNJOB = 0;
    } KMGRP;

    // Contact profile and phones, "SO1"/"SO3".
    struct {
        std::uint8_t AUTOFILLLASTNAME = 0;
        std::uint8_t HIDECONTACTPROFILEDETAILSTAB = 0;
        std::uint8_t HIDECONTACTPROFILEDATA1TAB = 0;
        std::uint8_t HIDECONTACTPROFILEDATA2TAB = 0;
        std::uint8_t HIDECONTACTPROFILEUSER1TAB = 0;
        std::uint8_t HIDECONTACTPROFILEUSER2TAB = 0;
        std::uint8_t HIDECONTACTPROFILECOMPANYTAB = 0;
        std::array<rt::Text<20>, 10> PHONE_DESC;
        std::int16_t PHONEFORMAT = 0;
        rt::Text<20> PHONEFORMATPATTERN;
    } KMGRP2;

    // The user tabs, SYSDEF "KV1"/"KV1": three rows of 25 field numbers.
    struct {
        std::array<std::array<rt::Text<5>, 25>, 3> TABFIELDNO;
        rt::Text<20> TABNAME1;
        rt::Text<20> TABNAME2;
    } CONTACTPROFILEGRP;

    // The logged-in user's setting, "MU1"/user id.
    struct {
        rt::Text<30> USERDEFEMAILACC;
    } UP;

    CVQXSYSTEM *SYSOBJ = nullptr;

    // Binds the object to the system object (its user id and object ids).
    void INIT(CVQXSYSTEM &system);
    // Loads every group, sets KMLOADED and checks the attachment folder. Returns 0.
    std::int16_t REFRESHKMVALUE();
    // Loads the two option records and the user's setting when not loaded yet. Returns 0.
    std::int16_t GETKMVALUE();
    // Writes "SO1"/"SO1" and "SO1"/"SO3", adding them when missing. Returns 0, or the file error of
    // the write that failed (and stops there).
    std::int16_t UPDATEKMVALUE();
    // Writes the user's default mail account; nothing without a logged-in user. Returns 0, or the
    // file error of the write.
    std::int16_t UPDATEUSERSETTING();
    // Gives FILEATTACHMENTPATH its trailing "/" and creates the folder when missing.
    void CHECKFOLDER();

    // The attachment folder as a path: a relative FILEATTACHMENTPATH counts from the installation
    // folder. Mail code reads attachments through this.
    QString attachmentFolder() const;

private:
    CVQXSYSTEM &system() const;
    void loadMail();
    void loadProfile();
    void loadUser();
    void loadUserTabs();
};

extern CVQXKMOPTION GV_CKMOPTION;
