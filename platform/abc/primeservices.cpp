/*
 * Hands out the priming services through one atomic pointer, which starts at a built-in default so
 * that a lookup before any installation still finds an object.
 */
#include "platform/abc/primeservices.h"

#include "platform/abc/tablesupport.h"

#include <QRandomGenerator>
#include <QUuid>

#include <atomic>

namespace abc
{

namespace
{

class DefaultPrimeServices : public PrimeServices
{
public:
    QString newOid() override { return QUuid::createUuid().toString(QUuid::Id128).toUpper(); }
    rt::Date workingDate() override { return rt::today(); }
    rt::Date today() override { return rt::today(); }
    rt::Time clockNow() override { return rt::clockNow(); }
    QString userId() override { return QString(); }
    QString currency() override { return QString(); }
    // bounded() excludes its limit, so the added 1 makes `bound` itself reachable: 5 gives 0 to 5.
    int random(int bound) override { return bound <= 0 ? 0 : int(QRandomGenerator::global()->bounded(bound + 1)); }
};

DefaultPrimeServices g_default;
std::atomic<PrimeServices *> g_services { &g_default };

} // namespace

PrimeServices &primeServices()
{
    return *g_services.load();
}

void setPrimeServices(PrimeServices *services)
{
    // Null puts the default back; the pointer is not owned, so an installed object must outlive
    // its use.
    g_services.store(services ? services : &g_default);
}

} // namespace abc
