#pragma once

#include "platform/store/error.h"

#include <QString>

namespace abc {

// The answer levels of the error object.
enum Level : int { Benign = 0, User = 1, Program = 2, Fatal = 3, Cancel = 4, Notify = 5 };

// Message numbers the record layer shows through the error object.
enum MessageId : int { MsgFieldNotInList = 17, MsgFieldOutOfRange = 18 };

// The error object as the record layer sees it: the file managers report through it and the field
// checks show their messages through it.
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    // SETFIELD: the description of the field the next message is about.
    virtual void setField(const QString &description) = 0;
    // Shows message `id` with `message` as its %Message; returns the level it ends with.
    virtual int throwMessage(int id, const QString &message) = 0;
    // A file error met by a manager.
    virtual void fileError(const store::Error &error) { (void)error; }
};

// The title and text of a message of the record layer ("Range Error", "The value of %Field must be in
// range %Message."), and the text with %Field and %Message filled in.
QString messageTitle(int id);
QString messageText(int id);
QString formatMessage(int id, const QString &field, const QString &message);

// The library-wide error reference that new file managers take.
ErrorSink *libraryErrors();
void setLibraryErrors(ErrorSink *errors);

// The file error of this thread's last file operation (the runtime's ERRORCODE and ERROR).
const store::Error &lastFileError();
void setLastFileError(const store::Error &error);

} // namespace abc
