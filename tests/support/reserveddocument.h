#pragma once

// A new document as a form that is still typing it leaves it to every other session: its header
// written, listed as reserved and held by the test's own session (the form's), so that a report run
// on a context of its own neither tidies it away nor may count it. save() is the form's OK: the
// listing ends and the hold goes, the header staying as it is.

#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "trade/objects/documentuse.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace testsupport
{

class ReservedDocument
{
public:
    // The header just added through `headers`: its buffer, position and the serial its key drew.
    ReservedDocument(abc::Context &db, abc::FileManager &headers)
        : m_db(db)
        , m_headers(headers)
        , m_serial(store::asInt(headers.column(headers.columnOf("TRAN_NO"))))
    {
        EXPECT_NE(headers.position(), 0);
        EXPECT_TRUE(kmtrade::markReserved(db, headers, m_serial).ok());
        EXPECT_TRUE(m_hold.take(headers, headers.position()).ok());
        // A report run tidies first, from a context of its own: a document its form holds stays.
        abc::Context run { db.registry() };
        EXPECT_EQ(kmtrade::tidyReservedDocuments(run, &headers.info()), 0);
        EXPECT_TRUE(kmtrade::ReservedSerials(run, headers).has(m_serial));
    }

    void save()
    {
        EXPECT_TRUE(kmtrade::endReserved(m_db, m_headers, m_serial).ok());
        m_hold.release();
    }

private:
    abc::Context &m_db;
    abc::FileManager &m_headers;
    std::int64_t m_serial;
    kmtrade::DocumentHold m_hold;
};

} // namespace testsupport
