#include "sys/lookups/controlcodes.h"
#include "sys/lookups/places.h"
#include "sys/lookups/shipping.h"
#include "sys/lookups/viewsets.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/system.h"
#include "objects/filters/fieldcatalogue.h"
#include "platform/abc/context.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/records.h"
#include "sys/settings/settings.h"

namespace kmsys
{

namespace
{

// The view-set forms list the fields of the contact or company catalogue, built for each form.
template<class Catalogue>
FieldCatalogue catalogueFields()
{
    abc::Context context(kmdata::registry());
    Catalogue catalogue(context);
    FieldCatalogue fields;
    if (catalogue.INIT(GV_CSYSTEM) != 0)
        return fields;
    catalogue.BUILDFIELDQ();
    fields.reserve(catalogue.FILFIELDQ.size());
    for (const kmcrm::FieldEntry &entry : catalogue.FILFIELDQ)
        fields.push_back({ entry.FIELDNAME.str(), int(entry.TREELEVEL), int(entry.FIELDNO), int(entry.GRP) });
    return fields;
}

// The shipping form adds a typed city and state to their lists once the address is stored.
void createCity(std::int16_t, const QString &country, const QString &postCode, const QString &state, const QString &city)
{
    abc::Context db(kmdata::registry());
    CREATECITY(db, 0, country, postCode, state, city);
}

void createState(std::int16_t, const QString &state)
{
    abc::Context db(kmdata::registry());
    CREATESTATE(db, 0, state);
}

} // namespace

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
    setAreaHooks({ &createCity, &createState, &Valid_City, &Valid_State });
    setViewSetCatalogue(QStringLiteral("MG1"), &catalogueFields<CCONTFILTEROBJ>);
    setViewSetCatalogue(QStringLiteral("MG2"), &catalogueFields<CCOMPFILTEROBJ>);
}

} // namespace kmsys
