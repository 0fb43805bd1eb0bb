/*
 * Shows failures in a common error box and remembers the last captured file error for all threads.
 * ERRMSG picks the error by its type, either the current one or the remembered one, boxText lays
 * it out, and the platform's message box shows it.
 */
#include "data/terms.h"

#include "platform/abc/errors.h"
#include "platform/rt/messages.h"

#include <mutex>

namespace
{

std::mutex g_mutex;
store::Error g_captured;

store::Error capture()
{
    store::Error e = abc::lastFileError();
    // Keeps the remembered copy small; boxText shows no more than 512 characters of it anyway.
    e.driverText.truncate(512);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_captured = e;
    return e;
}

QString clipped(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

} // namespace

store::Error CVQXTERMS::captured()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_captured;
}

void CVQXTERMS::showError(const QString &text, const store::Error &error)
{
    // Makes the caller's error the current one, which the type 2 call then captures like any file
    // error.
    abc::setLastFileError(error);
    ERRMSG(2, text);
}

void CVQXTERMS::ERRMSG(int type, const QString &text, abc::FileManager *file)
{
    (void)file; // the error state is the last file operation's, whichever file it was
    const QString own = clipped(text);
    store::Error e;
    switch (type) {
    case 0:
        (void)capture(); // kept for a later type 1
        return;
    case 1:
        e = captured();
        break;
    case 2:
    case 3:
        e = capture();
        break;
    default:
        rt::message(own, QStringLiteral("Information WIndow"));
        return;
    }
    rt::message(boxText(type, own, e), boxTitle());
}

QString CVQXTERMS::boxText(int type, const QString &text, const store::Error &error)
{
    QString shown = clipped(text) + QStringLiteral("||Error: ") + error.text().left(512);
    // The engine's own text is added for this one code; other errors show just their general text.
    if (error.code == store::FileSystemError) {
        if (type == 3)
            shown += QStringLiteral("|SQL Error: ") + error.driverText.left(512);
        else
            shown += QStringLiteral("|SQL Error: |") + error.driverText.left(512) + QStringLiteral("|");
    }
    return shown;
}
