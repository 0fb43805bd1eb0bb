/*
 * Builds a zip file from names and byte arrays in memory, replacing a file already at the path,
 * and returns whether it was written.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <utility>
#include <vector>

#include <zip.h>

// Writes a zip of the given entries (a .docx for the tests).
inline bool writeZip(const QString &path, const std::vector<std::pair<const char *, QByteArray>> &entries)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    // libzip reads the buffers when zip_close writes the archive, so a reference to each byte
    // array is held until then.
    std::vector<QByteArray> keep;
    keep.reserve(entries.size());
    for (const auto &[name, data] : entries) {
        keep.push_back(data);
        zip_source_t *s = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        if (zip_file_add(z, name, s, 0) < 0) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}
