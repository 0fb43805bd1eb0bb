#pragma once

// The images of the print forms' image controls (SYSCTRL, FLDTYPE 6): the file a control names. With
// the installation on the server the file's bytes are also kept in the installation's database under
// the control's number, so every workstation prints the same image.

#include "platform/store/error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace abc
{
class Context;
}

namespace kmdata
{

class SharedFiles;

// The form images of the database that holds SYSCTRL now.
std::unique_ptr<SharedFiles> formImages(abc::Context &db);

// Keeps the image the control names now, inside the caller's unit (on the server; nothing on one
// workstation). With `fromItemNo` (a copied control) the image kept for that control is copied when
// there is one. An image file that is nowhere is no error: the form prints none, as it would here.
store::Error keepFormImage(abc::Context &db, std::int32_t itemNo, const QString &path, std::int32_t fromItemNo = 0);

// The bytes kept for the control on the server; empty on one workstation, where the file is read.
QByteArray keptFormImage(abc::Context &db, std::int32_t itemNo, const QString &path);

// Removes what is kept of the control's image (with the control, inside its unit).
store::Error removeFormImage(abc::Context &db, std::int32_t itemNo);

} // namespace kmdata
