#pragma once

#include <QByteArray>
#include <QString>

// The bytes of one BLOB field, read and written whole with their exact size.
class BlobBytes
{
public:
    virtual ~BlobBytes() = default;
    virtual QByteArray bytes() const = 0;
    virtual void setBytes(const QByteArray &bytes) = 0;
};

// A BLOB held in memory.
class ByteArrayBlob : public BlobBytes
{
public:
    ByteArrayBlob() = default;
    explicit ByteArrayBlob(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    QByteArray bytes() const override { return m_bytes; }
    void setBytes(const QByteArray &bytes) override { m_bytes = bytes; }

private:
    QByteArray m_bytes;
};

// A BLOB held elsewhere by reference, such as the BLOB member of a record buffer.
class BlobRef : public BlobBytes
{
public:
    explicit BlobRef(QByteArray &bytes)
        : m_bytes(bytes)
    {
    }
    QByteArray bytes() const override { return m_bytes; }
    void setBytes(const QByteArray &bytes) override { m_bytes = bytes; }

private:
    QByteArray &m_bytes;
};

// Writes the BLOB's bytes to a new temporary RTF file and returns its name; blank when the file
// cannot be made (the user is told why). The file holds exactly the BLOB's bytes.
QString VQXAPI_BLOBTORTF(const QString &folder, const BlobBytes &source);

// Loads an RTF file into the BLOB: 0 when loaded, 1 when the file cannot be opened (the user is
// told). The BLOB gets exactly the file's bytes. With close other than 1 the file stays open for
// this thread, and a later call on the same file reads it without reopening.
short VQXAPI_RTFTOBLOB(const QString &file, BlobBytes &target, short close);
