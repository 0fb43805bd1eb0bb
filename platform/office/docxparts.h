#pragma once

// The pieces of a .docx the merge and the word-processor stand-in share.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <zip.h>

namespace office
{

// No part of a template is read when it declares more than this: a document part of a real letter
// is a few hundred kilobytes.
inline constexpr zip_uint64_t kMaxZipEntrySize = 64u * 1024u * 1024u;

// Reads one entry whole; false when it is missing, declares more than the cap or is damaged.
bool readZipEntry(zip_t *z, const char *name, QByteArray &out);

// Text as XML character data and attribute values: markup characters escaped, control characters
// XML does not allow dropped.
QString xmlEscaped(const QString &text);
QString xmlUnescaped(QString text);

// A header or footer part (or any part) with its merge fields filled from one row.
QByteArray mergePartXml(const QByteArray &xml, const QStringList &fields, const QStringList &row);

} // namespace office
