#include "platform/abc/tablesupport.h"

#include <cstring>

namespace abc
{

int TableInfo::keyIndex(const char *name) const
{
    for (int i = 0; i < store.keyCount; ++i)
        if (qstricmp(store.keys[i].name, name) == 0)
            return i;
    return -1;
}

int TableInfo::fieldIndex(const char *name) const
{
    for (int i = 0; i < fieldCount; ++i)
        if (qstricmp(fields[i].name, name) == 0)
            return i;
    return -1;
}

int TableInfo::recordSize() const
{
    int n = 0;
    for (int i = 0; i < fieldCount; ++i)
        n += fields[i].bytes;
    return n;
}

const TableInfo *Registry::find(const QString &label) const
{
    for (int i = 0; i < count; ++i)
        if (label.compare(QString::fromUtf8(at(i).label()), Qt::CaseInsensitive) == 0)
            return &at(i);
    return nullptr;
}

} // namespace abc
