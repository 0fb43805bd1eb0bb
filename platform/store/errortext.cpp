/*
 * Success gives an empty text; other numbers go to the runtime's lookup.
 */
#include "platform/store/error.h"

#include "platform/rt/fileerrors.h"

namespace store
{

QString errorText(int code)
{
    return code == NoError ? QString() : rt::fileErrorText(code);
}

} // namespace store
