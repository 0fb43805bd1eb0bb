/*
 * Runs one small form for two kinds of SYSDEF row, contact prefixes and job titles, which differ
 * only in the texts and type code of a TitleList. Each entry function passes its list to
 * updateTitle, which opens the table, builds the rows and runs the window. The window adds one
 * field, on DESC1, and primes new rows.
 */
#include "crm/contacts/titlelists.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/ui/context.h"
#include "platform/ui/record.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/lookup.h"

namespace
{

struct TitleList {
    const char *procedure;
    const char *type;
    const char *adding;
    const char *changing;
    const char *prompt;
    const char *picture;
};

constexpr TitleList kPrefixes { "UpdatePreFix", "LV3", "Adding s Contact Prefix Record",
    "Changing a Contact Prefix Record", "Contact Prefix:", "@s15" };
constexpr TitleList kJobTitles { "UpdateJobTitle", "LV4", "Adding s Job Title Record", "Changing a Job Title Record",
    "Job Title", "@s20" };

class UpdateTitleWindow : public kmsys::LookupForm
{
public:
    // Keeps a reference to list, which must therefore outlive the window; the two constants above
    // do, having static storage.
    UpdateTitleWindow(ui::WindowContext &context, ui::TableRows &rows, const TitleList &list, const QString &typed)
        : LookupForm(context, QString::fromLatin1(list.procedure), rows)
        , m_list(list)
        , m_typed(typed)
    {
    }

    rt::Level Init() override
    {
        setTitles(QString::fromLatin1(m_list.adding), QString::fromLatin1(m_list.changing));
        addField(QString::fromLatin1(m_list.prompt), QStringLiteral("DESC1"), QString::fromLatin1(m_list.picture));
        return LookupForm::Init();
    }

    // Fills what the form adds no field for: the OID, the type and a generated code. The type
    // decides which list the row joins, "LV4" making it a job title. DESC1 is left alone when
    // nothing was typed.
    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
        rec.setText(QStringLiteral("TYPE1"), QString::fromLatin1(m_list.type));
        rec.setText(QStringLiteral("CODESTR"), kmsys::generatedCode());
        if (!m_typed.isEmpty())
            rec.setText(QStringLiteral("DESC1"), m_typed);
    }

private:
    const TitleList &m_list;
    QString m_typed;
};

void updateTitle(ui::WindowContext &context, const TitleList &list, const QString &typed)
{
    abc::Context &db = kmsys::records(context);
    GV_CHKOPEN.openShown(kmdata::Access_SYSDEF(db));
    // Declared before the window that works on it, so it is destroyed after the window.
    ui::TableRows rows(kmdata::Relate_SYSDEF(db));
    UpdateTitleWindow window(context, rows, list, typed);
    window.run();
}

} // namespace

void UpdatePreFix(ui::WindowContext &context, const QString &typed)
{
    updateTitle(context, kPrefixes, typed);
}

void UpdateJobTitle(ui::WindowContext &context, const QString &typed)
{
    updateTitle(context, kJobTitles, typed);
}
