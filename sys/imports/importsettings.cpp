/*
 * Keeps each import's settings in one CTRLCODE row and turns column positions into two-character
 * pairs and back. Reading and storing share `fetch`, which leaves the keyed record in the
 * context's buffer whether or not the row exists.
 */
#include "sys/imports/importsettings.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"

#include <QDir>
#include <QStandardPaths>

namespace kmsys
{

namespace
{

bool fetch(abc::FileManager &ctrl, const QString &code)
{
    auto &ctr = ctrl.rec<kmdata::CTRLCODE_Record>();
    ctrl.clearBuffer();
    ctr.TYPE = "IM1";
    ctr.CODESTR = code;
    if (ctrl.fetch("TYPE_KEY").ok())
        return true;
    // After a miss the buffer is emptied and keyed again, so storeImportSettings can fill and
    // insert it directly.
    ctrl.clearBuffer();
    ctr.TYPE = "IM1";
    ctr.CODESTR = code;
    return false;
}

} // namespace

bool fetchImportSettings(abc::Context &db, const QString &code)
{
    abc::FileManager &ctrl = kmdata::Access_CTRLCODE(db);
    return !GV_CHKOPEN.OPENFILE(ctrl, QStringLiteral("S")) && fetch(ctrl, code);
}

int storeImportSettings(abc::Context &db, const QString &code, const std::function<void(kmdata::CTRLCODE_Record &)> &fill)
{
    abc::FileManager &ctrl = kmdata::Access_CTRLCODE(db);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(ctrl, QStringLiteral("S")))
        return e.code;
    // Fetching before `fill` keeps the stored fields that `fill` does not touch.
    const bool found = fetch(ctrl, code);
    fill(ctrl.rec<kmdata::CTRLCODE_Record>());
    return (found ? ctrl.update() : ctrl.insert()).code;
}

QString positionPairs(std::span<const int> positions)
{
    QString out;
    // 7, 100 and 12 give "7   12": the position out of range becomes two blanks, so later pairs
    // keep their places.
    for (const int p : positions)
        out += p >= 0 && p < 100 ? QString::number(p).leftJustified(2, u' ') : QStringLiteral("  ");
    return out;
}

void readPositionPairs(const QString &text, std::span<int> positions)
{
    for (std::size_t n = 0; n < positions.size(); ++n) {
        bool ok = false;
        // Text that ends early yields empty pairs, hence 0.
        const int p = text.mid(int(n) * 2, 2).trimmed().toInt(&ok);
        positions[n] = ok && p > 0 ? p : 0;
    }
}

QString documentsFile(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
}

} // namespace kmsys
