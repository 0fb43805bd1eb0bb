#include "sys/lookups/printforms.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"

void CREATEFORMRECORD(abc::Context &db, std::int16_t formType, const QString &formName)
{
    abc::FileManager &forms = kmdata::Access_SYSFORM(db);
    abc::FileManager &standard = kmdata::Access_SYSSTDFL(db);
    abc::FileManager &controls = kmdata::Access_SYSCTRL(db);
    for (abc::FileManager *file : { &forms, &standard, &kmdata::Access_SYSSTDFM(db), &controls })
        if (!GV_CHKOPEN.OPENFILE(*file).ok())
            return;
    // The check and the whole form are one write: a second workstation waits for it, then finds
    // the form; a failed control leaves no half-copied form.
    store::Transaction unit(db.session(), { forms.fileName() });
    if (!unit.ok())
        return;
    auto &sfd = kmdata::SYSFORM_RECORD(db);
    forms.clearBuffer();
    sfd.FORMTYPE = formType;
    forms.setFrom(forms.info().keyIndex("FORMTYPE_KEY"));
    if (forms.next().ok() && sfd.FORMTYPE == formType)
        return;

    // The form number is the key's own: one above the highest, drawn as the record is added.
    forms.clearBuffer();
    sfd.FORMNAME = formName;
    sfd.FORMTYPE = formType;
    if (!forms.insert().ok())
        return;

    auto &sfl = kmdata::SYSSTDFL_RECORD(db);
    auto &scn = kmdata::SYSCTRL_RECORD(db);
    standard.clearBuffer();
    sfl.FORMTYPE = formType;
    standard.setFrom(standard.info().keyIndex("FORMTYPE_KEY"));
    bool copied = true;
    while (standard.next().ok() && sfl.FORMTYPE == formType) {
        // Each control starts from a cleared buffer: nothing of the one before is carried over.
        controls.clearBuffer();
        scn.TRAN_NO = sfd.TRAN_NO;
        scn.FLDNAME = sfl.FLDNAME;
        scn.TEXTLINE = sfl.TEXTLINE;
        scn.FLDTYPE = sfl.FLDTYPE;
        scn.STAT = sfl.STAT;
        scn.TYPEFACE = sfl.TYPEFACE;
        scn.FONTSTYLE = sfl.FONTSTYLE;
        scn.FONTSIZE = sfl.FONTSIZE;
        scn.FONTCOLOR = sfl.FONTCOLOR;
        scn.FILLCOLOR = sfl.FILLCOLOR;
        scn.XPOS = sfl.XPOS;
        scn.JUSTIFICATION = sfl.JUSTIFICATION;
        scn.YPOS = sfl.YPOS;
        scn.WIDTH = sfl.WIDTH;
        scn.HEIGHT = sfl.HEIGHT;
        scn.RPTSEC = sfl.RPTSEC;
        // The blank-line flag, the line of an item field and the text angle come with the
        // standard field: without them a standard detailed description would print on the
        // item's first line.
        scn.SYSTEM3 = sfl.SYSTEM3;
        scn.SYSTEM4 = sfl.SYSTEM4;
        scn.SYSTEM5 = sfl.SYSTEM5;
        if (!controls.insert().ok()) {
            copied = false;
            break;
        }
        showFrameStatus(QStringLiteral("Insert record ") + scn.FLDNAME.str().leftJustified(20));
    }
    if (copied)
        unit.commit();
    showFrameStatus(QString());
}
