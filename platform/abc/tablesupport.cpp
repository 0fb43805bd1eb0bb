#include "platform/abc/tablesupport.h"

#include <QHash>

#include <cstring>
#include <unordered_map>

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
    // Lists and work rows look fields up by name for every row they show or write: a hashed index
    // per table (and thread, so that workers need no lock), names upper-cased, the first of equal
    // names kept as a search from the start would find it.
    thread_local std::unordered_map<const TableInfo *, QHash<QByteArray, int>> indexes;
    QHash<QByteArray, int> &index = indexes[this];
    if (index.isEmpty()) {
        for (int i = fieldCount - 1; i >= 0; --i)
            index[QByteArray(fields[i].name).toUpper()] = i;
    }
    char upper[64];
    const size_t n = name ? std::strlen(name) : 0;
    if (n >= sizeof upper) {
        const auto it = index.constFind(QByteArray(name).toUpper());
        return it == index.cend() ? -1 : *it;
    }
    for (size_t i = 0; i < n; ++i)
        upper[i] = (name[i] >= 'a' && name[i] <= 'z') ? char(name[i] - 'a' + 'A') : name[i];
    const auto it = index.constFind(QByteArray::fromRawData(upper, qsizetype(n)));
    return it == index.cend() ? -1 : *it;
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
