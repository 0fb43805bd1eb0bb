/*
 * Turns priority codes into short display text through a lookup in KM_CTRL, and fills a report's
 * heading values after giving the named date controls the system's date picture.
 */
#include "reports/kmrptc/reportparts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"

using namespace kmdata;

// A failed open is only remembered in m_open; text() then skips the lookup.
PriorityCodes::PriorityCodes(abc::Context &db)
    : m_db(db)
    , m_open(GV_CHKOPEN.OPENFILE(Access_KM_CTRL(db)).ok())
{
}

QString PriorityCodes::text(const QString &priority)
{
    QString text = priority;
    if (m_open) {
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
        // Clear before setting the key fields, or the clear would wipe them.
        codes.clearBuffer();
        code.TYPE1 = "MD9";
        code.CODESTR = priority;
        if (codes.fetch("PK_TYPE1").ok())
            text = code.DESC3.str();
    }
    // The cut also applies when no record was fetched and the code stands in for itself: "URGENT"
    // gives "URGEN".
    return text.left(5);
}

void openReportHeading(report::ReportWriter &w, report::ReportLayout &layout, const QString &title,
    std::initializer_list<const char *> dateFields)
{
    const QString picture = GV_CSYSTEM.datePicture();
    // A name that the layout has no control for is skipped.
    for (const char *name : dateFields)
        if (report::Control *c = layout.control(QString::fromLatin1(name)))
            c->picture = picture;
    w.set(QStringLiteral("COMNAME"), rt::clip(reportCompanyName()));
    w.set(QStringLiteral("RPT_TITLE"), title);
    w.set(QStringLiteral("RPT_DATE"), report::Value::date(rt::today()));
    w.set(QStringLiteral("RPT_TIME"), report::Value::time(rt::clockNow()));
}
