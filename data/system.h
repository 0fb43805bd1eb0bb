#pragma once

#include "data/oid.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}
namespace kmdata
{
class SystemPrimeServices;
}

// The two built-in administrator ids: no USER_SYS record, compared exactly.
bool isBuiltInAdministrator(const QString &userId);

// The one object per process that knows where the installation and the company data live, who is
// logged in to which company, the working date and its month, the field format and the access
// rights read since the login; it hands out object ids. Its members are written by INIT and the
// login steps while no window runs, and only read afterwards.
//
// Each method that reads or writes a table works in a context of its own, so it neither disturbs
// nor waits for a window's record buffers.
class CVQXSYSTEM
{
public:
    CVQXSYSTEM();
    ~CVQXSYSTEM();
    CVQXSYSTEM(const CVQXSYSTEM &) = delete;
    CVQXSYSTEM &operator=(const CVQXSYSTEM &) = delete;

    // System parameters. Folders end in the platform's separator.
    struct {
        rt::Text<8> COMPANY;
        rt::Text<80> COMNAME;
        rt::Text<3> CURRENCY;
        rt::Text<255> DATAPATH;
        rt::Text<255> INIFILE;
        rt::Text<255> INSTALL_DIR;
        rt::Text<255> LOGPATH;
        rt::Date CUR_START_DATE = 0;
        rt::Date CUR_END_DATE = 0;
        rt::Date SYSDT = 0;
        rt::Text<20> SYSFOLDER;
    } KM;

    // The logged-in user.
    struct {
        rt::Text<32> OID;
        rt::Text<15> LASTLOGINID;
        rt::Text<15> USERID;
        rt::Text<15> PASSWORD;
        std::int16_t USER_TYPE = 0;
        rt::Text<10> USERGRP;
        std::int16_t CURRENT_YR = 0;
        std::int16_t CURRENT_PRD = 0;
        rt::Text<1> CHKPERIODMETHOD;
    } UP;

    // Field format.
    struct {
        rt::Text<6> DT;
        rt::Text<3> DEF_COUNTRY;
        rt::Text<40> DEF_COUNTRY_NAME;
    } FM;

    // One looked-up access right.
    struct AccessRight {
        std::int32_t funcNo = 0;
        rt::Text<40> description;
        rt::Text<3> right;
    };

    // Folders, dates and defaults; names and opens the system files; makes the system folder. The
    // installation folder is INSTALL_DIR of [STARTUP] in "startup.ini" of the user's configuration
    // folder ($XDG_CONFIG_HOME/kestrova), else $XDG_DATA_HOME/kestrova. Installs the system object
    // as the source of primed defaults.
    void INIT();
    // LASTLOGINID from SYSDEF "SC1"/"SYS1".
    void PRELOGININIT();
    // Completes a login once USERID (and the company members, for the login window) are set:
    // company and user from USER_SYS, the data folder, a new object-id block, the field format and
    // the workstation record.
    void LOGININIT();
    // 1 when the id must be refused (unknown, or its password has expired: told), else 0.
    std::int16_t CHECKUSERID(const QString &userId);
    // 0 the password is the user's; 1 no such user; 2 a wrong password or a built-in administrator.
    std::int16_t CHECKPASSWORDA(const QString &userId, const QString &password);
    void CHECKSYSFOLDER();
    void CHECKDATAFOLDER();
    // The first folder (selector 0) or the second (otherwise), clipped, followed by the clipped name.
    QString SETFILENAMEA(
        const QString &first, const QString &second, const QString &fileName, std::int16_t selector) const;
    // Writes the field format to SYSDEF "FM1"; 0, or the file error of the write.
    std::int16_t UPDATEFIELDFORMATVAL();
    // Records a right; an entry already there keeps its description and takes the new right.
    void UPDATEUSERACCESSRIGHTQ(std::int32_t funcNo, const QString &description, const QString &right);
    // 1 reserves a block and returns the last id; 2 composes a new id; 3 both; otherwise the last id.
    rt::Text<32> GETOID(std::int16_t mode);

    // The access rights looked up so far, in function-number order, and one of them.
    std::vector<AccessRight> USERACCESSRIGHTQ() const;
    std::optional<AccessRight> accessRight(std::int32_t funcNo) const;

    kmdata::OidGenerator &oids() { return m_oids; }
    // The system files' folder and the system folder itself.
    QString systemFolder() const;
    // The picture dates are shown in: the field format's, "@d6" while it has none.
    QString datePicture() const;

private:
    void recordWorkstation(abc::Context &context);

    kmdata::OidGenerator m_oids;
    mutable std::mutex m_rightsMutex;
    std::map<std::int32_t, AccessRight> m_rights;
    std::unique_ptr<kmdata::SystemPrimeServices> m_prime;
};

extern CVQXSYSTEM GV_CSYSTEM;

namespace kmdata
{
// Where INIT looks for "startup.ini", and the installation folder it falls back on.
QString startupIniPath();
QString defaultInstallFolder();
} // namespace kmdata
