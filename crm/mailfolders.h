#pragma once

// Numbering of the work-group mail folders (KM_MFOLDER): a folder's path is its parent's path
// followed by a three-digit number, the lowest one free under that parent.

#include <QString>

#include <cstdint>

namespace abc
{
class Context;
}

namespace kmcrm
{
// The lowest free number under the parent path ("000" for the top level) among the "DEFAULT"
// folders; 0 when all 999 are taken. Read inside the caller's write transaction, so that the
// number is still free when the caller writes it.
std::int32_t nextMailFolderNo(abc::Context &db, const QString &parentPath);
// The top-level case.
std::int32_t GetNextMailFolderNo(abc::Context &db);
// The path of a new folder: the parent's path (without "000" at the top) and the number.
QString mailFolderPath(const QString &parentPath, std::int32_t number);
} // namespace kmcrm
