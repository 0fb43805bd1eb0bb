#pragma once

// The upgrade tool's run: the installation it works on, its progress window, the per-company state
// the chain keeps between steps, the INI section and the CTRLCODE upgrade log.

#include "platform/abc/context.h"
#include "platform/store/error.h"
#include "platform/ui/programstart.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace upgrade
{

// How the program starts (ui::Application): it has no main window, and the run, not the closing of
// a step's window, ends it.
inline constexpr ui::ProgramOptions kProgram { .quitOnLastWindowClosed = false };

class Progress;

// One company database of USER_COM.
struct Company {
    QString code;
    QString name; // UCO:NAME1
    QString dataPath; // UCO:DATAPATH, shown only
    QString folder; // the installation folder followed by the code
};

class Run
{
public:
    Run();
    ~Run();
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    abc::Context &context() { return m_context; }
    Progress &progress();

    // The section `Kestrova_Upgrade` of the system INI.
    QString key(const QString &name) const;
    void setKey(const QString &name, const QString &value) const;
    // A guard key: read, written back as "0" when blank; true when the step is still to do.
    bool toDo(const QString &name) const;

    // The companies of USER_COM in UCO:PK_COMPANY order whose folder lies inside the installation.
    // Companies whose log holds VERSION 5.10 are current and left out: no per-company step
    // converts or repairs them again.
    QList<Company> companies();
    // A company that some step left unfinished this run: it gets no VERSION record.
    void unfinished(const Company &company) { m_unfinished.insert(company.code); }
    bool finished(const Company &company) const { return !m_unfinished.contains(company.code); }

    // A table path in a folder.
    static QString fileIn(const QString &folder, const QString &file);
    QString installFile(const QString &file) const;

private:
    abc::Context m_context;
    std::unique_ptr<Progress> m_progress;
    QSet<QString> m_unfinished;
};

// Whether a company's log holds the VERSION record of this version.
bool isCurrent(Run &run, const QString &folder);

// The upgrade log of one folder's CTRLCODE. mode 0: 1 when the key's record is there and done;
// mode 1: adds or updates it (DESCRIPTION = text); mode 2: the VERSION record ("5.10"). 1 after a
// failure, which is shown and never stops the caller.
std::int16_t WriteUpgradeLog(
    Run &run, std::int16_t mode, const QString &folder, const QString &key, const QString &text = QString());

// "conv=" and "ver=", names in any case.
struct CommandLine {
    QString conv; // 20 characters
    QString ver; // 5 characters
    // "seen=VERSION": the data's version the login saw before it started the run; data found of
    // this version once the run holds the flag were upgraded meanwhile by another workstation.
    QString seen;
};
CommandLine ReadUpgradeCommandLine(const QStringList &arguments);

// The five flags the chain's guards read once, before the chain; each missing key is written "0".
struct UpgradeFlags {
    QString v220, v260, v420Memo, v425Company, v435EmailDef;
};
UpgradeFlags ReadUpgradeFlags(Run &run);

// LastUpgradeDate always; VERSION into every company that came through every step and was not
// current already; LastUpgradeVer and the data's version mark only when every company is current.
void StampUpgradeVersion(Run &run);

// The text LastUpgradeDate holds for a moment ("15 Dec 2026  07:05PM").
QString upgradeDateText(const QDateTime &when);

// The driver: the single "conv=" runs or the whole chain. 0 when it ran, or when a run started by
// a login ("seen=") finds the data upgraded meanwhile (nothing runs then); 1 when another copy, on
// any workstation of the installation, holds the upgrade flag (nothing is changed then). The flag
// goes with the process that held it, however it ends.
int RunUpgrade(const QStringList &arguments);

// A box of the tool: "Information Window", the exclamation icon, OK; or a Yes/No question (true
// for Yes).
void inform(const QString &text);
bool ask(const QString &text);

} // namespace upgrade
