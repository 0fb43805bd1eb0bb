#include "sys/lookups/controlcodes.h"
#include "sys/lookups/viewsets.h"

#include "data/dictionary/tables/km_ctrl.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/admin/records.h"
#include "sys/settings/settings.h"

namespace kmsys
{

void installLookups()
{
    // The user preferences pick on a context of their own and take the answer as values.
    setPreferenceLookup([](const QString &type, const QString &) -> std::optional<LookupChoice> {
        ui::WindowContext context;
        context.GLOBALREQUEST() = ui::SelectRecord;
        if (type == u"ME1")
            Valid_KmControlCode(context, QString(), type);
        else if (type == u"MG1" || type == u"MG2")
            BrowseViewSet(context, QString(), type);
        else
            return std::nullopt;
        if (context.GLOBALRESPONSE() != ui::RequestCompleted)
            return std::nullopt;
        const auto &rec = kmdata::KM_CTRL_RECORD(records(context));
        return LookupChoice { rec.OID.str(), type == u"ME1" ? rec.CODESTR.str() : rec.DESC1.str() };
    });
}

} // namespace kmsys
