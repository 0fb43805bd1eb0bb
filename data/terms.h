#pragma once

#include "platform/store/error.h"

#include <QString>

namespace abc
{
class FileManager;
}

// The common error box: shows a failure in one of a few fixed layouts with the file error appended.
class CVQXTERMS
{
public:
    // 0 captures the current file error and shows nothing; 1 shows the captured one; 2 captures and
    // shows; 3 captures and shows with the engine's text inline; any other type shows the text alone.
    void ERRMSG(int type, const QString &text = QString(), abc::FileManager *file = nullptr);

    // The state captured last (by any thread).
    static store::Error captured();
};
