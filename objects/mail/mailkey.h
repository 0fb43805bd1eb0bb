#pragma once

#include "platform/abc/filemanager.h"

#include <QString>

// The duplicate test of the mail stores (work-group and personal), shared by the receive and the
// imports: a message is found by its whole key in MESSAGE_ID (DK_MSG_ID), never by a prefix, and
// `same` may ask more of a record whose key matches (a key without a Message-ID is no proof).
// Run it and the add that follows under one write lock of the store.
template <class Rec, class Same> bool findStoredMessage(abc::FileManager &fm, Rec &r, const QString &key, Same same)
{
    fm.clearBuffer();
    r.MESSAGE_ID = key;
    fm.setFrom(fm.info().keyIndex("DK_MSG_ID"), 1);
    while (fm.next().ok() && r.MESSAGE_ID.str().trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0)
        if (r.MESSAGE_ID.str().trimmed() == key.trimmed() && same())
            return true;
    return false;
}
