#pragma once

#include <QString>

#include <functional>
#include <span>

namespace abc
{
class Context;
}

namespace kmdata
{
struct CTRLCODE_Record;
}

namespace kmsys
{

// The settings record of an import: the CTRLCODE row of type "IM1" and the import's code ("IM5"
// products, "IM6" sales orders).

// Reads it into the context's CTRLCODE buffer; false when there is none or the table cannot be opened.
bool fetchImportSettings(abc::Context &db, const QString &code);
// Writes it after `fill` has set its fields on the stored row (or a new one): added when missing,
// else written over. 0 or the file error.
int storeImportSettings(abc::Context &db, const QString &code, const std::function<void(kmdata::CTRLCODE_Record &)> &fill);

// Column positions as stored: two characters each, the number left-aligned ("7 "); a position of
// 100 or more is not written.
QString positionPairs(std::span<const int> positions);
// A pair that is no number leaves its position 0.
void readPositionPairs(const QString &text, std::span<int> positions);

// A file of that name in the user's documents folder: where an import file is looked for first.
QString documentsFile(const QString &name);

} // namespace kmsys
