/*
 * Reads one mail's body from the workgroup store and tells by its return value whether the text is
 * HTML; a negative limit becomes the largest qsizetype.
 */
#include "mail/objects/messagetext.h"

#include "mail/objects/mailstore.h"

#include <limits>

std::int16_t GETEMAILMESSAGETEXT(abc::Context &records, const QString &messageOid, QString &body, qsizetype maxChars)
{
    body.clear();
    (void)mailstore::open(records, mailstore::WorkgroupStore); // a failure has been shown; no text
    const mailstore::Body found = mailstore::body(records, mailstore::WorkgroupStore, messageOid,
        maxChars < 0 ? std::numeric_limits<qsizetype>::max() : maxChars);
    // An empty HTML part also returns 0, because its size is tested before its kind.
    if (!found.found || found.size == 0)
        return 0;
    body = found.text;
    return found.html ? 1 : 0;
}
