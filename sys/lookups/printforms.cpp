#include "sys/lookups/printforms.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"

#include <optional>

namespace
{

struct FormFiles {
    abc::FileManager &forms;
    abc::FileManager &standard;
    abc::FileManager &controls;
};

std::optional<FormFiles> openFormFiles(abc::Context &db)
{
    FormFiles f { kmdata::Access_SYSFORM(db), kmdata::Access_SYSSTDFL(db), kmdata::Access_SYSCTRL(db) };
    for (abc::FileManager *file : { &f.forms, &f.standard, &kmdata::Access_SYSSTDFM(db), &f.controls })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return std::nullopt;
    return f;
}

// Adds the standard field in the SYSSTDFL buffer as a control of form `formNo`.
store::Error insertStandardField(abc::Context &db, abc::FileManager &controls, const rt::Decimal &formNo)
{
    const auto &sfl = kmdata::SYSSTDFL_RECORD(db);
    auto &scn = kmdata::SYSCTRL_RECORD(db);
    // Each control starts from a cleared buffer: nothing of the one before is carried over.
    controls.clearBuffer();
    scn.TRAN_NO = formNo;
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
    return controls.insert();
}

// Copies a type's standard fields as the controls of form `formNo`, inside the caller's unit.
store::Error copyStandardFields(abc::Context &db, const FormFiles &f, const rt::Decimal &formNo, std::int16_t formType)
{
    auto &sfl = kmdata::SYSSTDFL_RECORD(db);
    f.standard.clearBuffer();
    sfl.FORMTYPE = formType;
    f.standard.setFrom(f.standard.info().keyIndex("FORMTYPE_KEY"));
    store::Error failed;
    for (;;) {
        // Only the end of the key ends the copy: a read that failed would leave a form short of
        // its controls, committed as if whole.
        if (store::Error r = f.standard.next()) {
            if (r.code != store::RecordNotAvailable)
                failed = r;
            break;
        }
        if (sfl.FORMTYPE != formType)
            break;
        if ((failed = insertStandardField(db, f.controls, formNo)))
            break;
        showFrameStatus(QStringLiteral("Insert record ") + kmdata::SYSCTRL_RECORD(db).FLDNAME.str().leftJustified(20));
    }
    showFrameStatus(QString());
    return failed;
}

// Adds the form and copies the type's standard fields as its controls, inside the caller's unit.
store::Error copyStandardForm(abc::Context &db, const FormFiles &f, std::int16_t formType, const QString &formName,
    const QString &inventoryCode)
{
    auto &sfd = kmdata::SYSFORM_RECORD(db);
    // The form number is the key's own: one above the highest, drawn as the record is added.
    f.forms.clearBuffer();
    sfd.FORMNAME = formName;
    sfd.FORMTYPE = formType;
    sfd.SYSTEM4 = inventoryCode;
    if (store::Error e = f.forms.insert())
        return e;
    return copyStandardFields(db, f, sfd.TRAN_NO, formType);
}
} // namespace

void CREATEFORMRECORD(abc::Context &db, std::int16_t formType, const QString &formName, const QString &inventoryCode)
{
    const std::optional<FormFiles> f = openFormFiles(db);
    if (!f)
        return;
    // The check and the whole form are one write: a second workstation waits for it, then finds
    // the form; a failed control leaves no half-copied form.
    store::Transaction unit(db.session(), { f->forms.fileName() });
    if (!unit.ok()) {
        GV_CTERMS.showError(QStringLiteral("Unable to create the print form."), unit.error());
        return;
    }
    auto &sfd = kmdata::SYSFORM_RECORD(db);
    f->forms.clearBuffer();
    sfd.FORMTYPE = formType;
    f->forms.setFrom(f->forms.info().keyIndex("FORMTYPE_KEY"));
    store::Error e = f->forms.next();
    if (e.ok() && sfd.FORMTYPE == formType)
        return;
    // A failed look is no proof that the type has no form: nothing is added on it.
    if (e.code == store::RecordNotAvailable || e.ok())
        e = copyStandardForm(db, *f, formType, formName, inventoryCode);
    if (!e)
        e = unit.commit();
    if (e)
        GV_CTERMS.showError(QStringLiteral("Unable to create the print form."), e);
}

store::Error addStandardForm(abc::Context &db, std::int16_t formType, const QString &formName, const QString &inventoryCode)
{
    const std::optional<FormFiles> f = openFormFiles(db);
    if (!f)
        return GV_CHKOPEN.OPENFILE(kmdata::Access_SYSFORM(db));
    store::Transaction unit(db.session(), { f->forms.fileName() });
    if (!unit.ok())
        return unit.error();
    if (store::Error e = copyStandardForm(db, *f, formType, formName, inventoryCode))
        return e;
    return unit.commit();
}

store::Error addStandardFields(abc::Context &db, const rt::Decimal &formNo, std::int16_t formType)
{
    const std::optional<FormFiles> f = openFormFiles(db);
    if (!f)
        return GV_CHKOPEN.OPENFILE(kmdata::Access_SYSCTRL(db));
    store::Transaction unit(db.session(), { f->controls.fileName() });
    if (!unit.ok())
        return unit.error();
    if (store::Error e = copyStandardFields(db, *f, formNo, formType))
        return e;
    return unit.commit();
}

store::Error addStandardField(abc::Context &db, const rt::Decimal &formNo)
{
    abc::FileManager &controls = kmdata::Access_SYSCTRL(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(controls))
        return e;
    return insertStandardField(db, controls, formNo);
}
