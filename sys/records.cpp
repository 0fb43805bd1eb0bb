/*
 * Attaches a context built from the dictionary registry and the window's thread number on first
 * request; later calls find it.
 */
#include "sys/records.h"

#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/ui/context.h"

#include <memory>

namespace kmsys
{

abc::Context &records(ui::WindowContext &context)
{
    if (abc::Context *own = context.find<abc::Context>())
        return *own;
    return context.attach(std::make_shared<abc::Context>(kmdata::registry(), context.threadNo()));
}

} // namespace kmsys
