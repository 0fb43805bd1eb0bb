#pragma once

#include "platform/store/error.h"

namespace rt
{
class ERRORCLASS;
}

namespace abc
{

// The answer levels of the error object, as whole numbers (rt::Level's values).
enum Level : int { Benign = 0, User = 1, Program = 2, Fatal = 3, Cancel = 4, Notify = 5 };

// The library-wide error reference that new file managers take: the library's own error object
// until a program hands over its own.
rt::ERRORCLASS *libraryErrors();
void setLibraryErrors(rt::ERRORCLASS *errors);

// The file error of this thread's last file operation (the runtime's ERRORCODE and ERROR).
const store::Error &lastFileError();
void setLastFileError(const store::Error &error);

} // namespace abc
