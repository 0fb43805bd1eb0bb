/*
 * Reads a delimited product file and adds or updates PRODUCT records from it. The settings map
 * product fields to file columns and are kept in a control record. The import and the in-memory
 * test share one path: ImportRecordReader yields a record, splitImportRecord cuts it into columns,
 * and readProductLine puts the mapped columns into a PRODUCT record. The import then inserts or
 * updates that record within a batch, counts it as taken or refused and logs the outcome, while
 * the test copies it to a display row. A refused line does not stop the run, but a batch that
 * cannot begin or commit does.
 */
#include "sys/imports/productimport.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/ui/process.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/importbatch.h"
#include "sys/imports/importsettings.h"
#include "sys/imports/textreader.h"
#include "sys/lookups/importlog.h"

#include <QDir>
#include <QFile>

#include <optional>

using namespace kmdata;

namespace kmsys
{

namespace
{

// The highest column a position may name. firstPositionBeyondLine() reports larger positions,
// fieldValue() ignores them, and the import passes the same limit to splitImportRecord().
constexpr int kLineColumns = 50;

// Falls back to a comma, so at(0) is not reached with an empty text.
QChar separatorOf(const ProductImportSettings &s)
{
    return s.separator.isEmpty() ? QChar(u',') : s.separator.at(0);
}

// The value of field n (from 1), or nothing when the field is not imported.
std::optional<QString> fieldValue(const ProductImportSettings &s, const QStringList &columns, int n)
{
    // n must lie between 1 and kPositions, as it is used as an index without a check.
    const int column = s.positions[std::size_t(n - 1)];
    if (column <= 0 || column > kLineColumns)
        return std::nullopt;
    // A mapped column that the line does not reach gives an empty text, not nothing. With position
    // 7 and a line of 5 columns a text field is blanked; with position 0 it keeps its value.
    return column <= columns.size() ? columns.at(column - 1) : QString();
}

// Fills the PRODUCT record from a line: for a new product its defaults and code first, then
// fields 2 to 11 of new and updated products alike. A price that is no number is left as it is.
void readProductLine(
    PRODUCT_Record &pro, const ProductImportSettings &s, const QStringList &columns, bool isNew, bool clear = true)
{
    if (isNew) {
        // The import passes false to keep the defaults it has just put in the buffer.
        if (clear)
            pro = PRODUCT_Record();
        pro.SALES_GLED = s.glCode;
        pro.PURC_GLED = "4010";
        pro.TYPE = "N";
        pro.DEF_LOC = s.defLoc;
        pro.SYSTEM = "A";
        pro.SYSTEM2 = "N";
        if (const auto v = fieldValue(s, columns, 1))
            pro.PROD_CODE = *v;
    }
    // A field without a position is left untouched, so an update keeps its stored value.
    const auto text = [&](int n, auto &field) {
        if (const auto v = fieldValue(s, columns, n))
            field = *v;
    };
    text(2, pro.DESC);
    text(3, pro.DESC2);
    text(4, pro.UNIT);
    // Fields 5 to 9 are the prices: field 5 goes to PRICE[0] and field 9 to PRICE[4].
    for (int p = 0; p < 5; ++p)
        if (const auto v = fieldValue(s, columns, 5 + p))
            if (const std::optional<rt::Decimal> price = rt::Decimal::parse(*v))
                pro.PRICE[std::size_t(p)] = *price;
    text(10, pro.GROUP);
    text(11, pro.VEND_CODE);
}

} // namespace

// On failure `bytes` stays as it was; otherwise it holds the whole file in memory.
bool readImportFile(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

QString productImportLogPath()
{
    return QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("product.log"));
}

ProductImportSettings readProductImportSettings(abc::Context &db)
{
    ProductImportSettings s;
    if (fetchImportSettings(db, QStringLiteral("IM5"))) {
        const CTRLCODE_Record &ctr = CTRLCODE_RECORD(db);
        s.fileName = ctr.DESC2.str();
        s.glCode = ctr.SYSTEM14.str();
        s.defLoc = ctr.SYSTEM15.str();
        s.separator = ctr.SYSTEM17.str().isEmpty() ? QString() : ctr.SYSTEM17.padded();
        // Just the first kShown positions are read; the rest stay at 0, which means not imported.
        readPositionPairs(ctr.DESC3.padded(), std::span(s.positions).first(ProductImportSettings::kShown));
    }
    // The two defaults apply both when no record is stored and when a stored field is blank.
    if (s.fileName.trimmed().isEmpty())
        s.fileName = documentsFile(QStringLiteral("product.csv"));
    if (s.separator.isEmpty())
        s.separator = QStringLiteral(",");
    return s;
}

int storeProductImportSettings(abc::Context &db, const ProductImportSettings &s)
{
    return storeImportSettings(db, QStringLiteral("IM5"), [&s](CTRLCODE_Record &ctr) {
        ctr.DESC2 = s.fileName;
        ctr.SYSTEM14 = s.glCode;
        ctr.SYSTEM15 = s.defLoc;
        ctr.SYSTEM17 = s.separator.left(1);
        const QString pairs = positionPairs(std::span(s.positions).first(ProductImportSettings::kShown));
        // What lies beyond the positions in the stored text stays.
        ctr.DESC3 = pairs + ctr.DESC3.padded().mid(pairs.size());
    });
}

// Returns the index, not the field number: a 51 at index 2, which is field 3, gives 2. A position
// of exactly 50 passes.
int firstPositionBeyondLine(const std::array<int, ProductImportSettings::kPositions> &positions)
{
    for (std::size_t n = 0; n < positions.size(); ++n)
        if (positions[n] > kLineColumns)
            return int(n);
    return -1;
}

// Records are read into a local PRODUCT_Record, so neither the shared buffer nor the table is
// touched. A line is shown even where the import would refuse it, for example for a blank product
// code.
std::vector<ProductTestRow> testProductLines(const QByteArray &bytes, const ProductImportSettings &s, int lines)
{
    std::vector<ProductTestRow> rows;
    const QChar separator = separatorOf(s);
    ImportRecordReader reader(bytes, separator);
    QString record;
    // The count is tested first, so no further record is read once there are enough rows.
    while (int(rows.size()) < lines && reader.next(record)) {
        PRODUCT_Record pro;
        readProductLine(pro, s, splitImportRecord(record, separator), true);
        ProductTestRow row;
        row.PROD_CODE = pro.PROD_CODE.str();
        row.DESC1 = pro.DESC.str();
        row.DESC2 = pro.DESC2.str();
        row.UNIT = pro.UNIT.str();
        for (std::size_t p = 0; p < 5; ++p)
            row.PRICE[p] = pro.PRICE[p].value();
        row.PRODGRP = pro.GROUP.str();
        row.VENDORCODE = pro.VEND_CODE.str();
        rows.push_back(row);
    }
    return rows;
}

ProductImportResult importProducts(abc::Context &db, const ProductImportOptions &options, ui::Progress *progress)
{
    ProductImportResult result;
    // Puts the reason in the result and in the progress window, if there is one, and returns the
    // result with the counts reached so far.
    const auto fail = [&](const QString &text) {
        result.failure = text;
        if (progress)
            progress->fail(text);
        return result;
    };
    const ProductImportSettings &s = options.settings;
    QByteArray bytes;
    if (!readImportFile(s.fileName, bytes))
        return fail(QStringLiteral("Import file does not exists.|") + s.fileName);
    abc::FileManager &products = Access_PRODUCT(db);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(products, QStringLiteral("S")))
        return fail(QStringLiteral("Unable to open ") + products.fileName() + QStringLiteral("|Error: ") + e.text());
    // Opened after the input file and the product table, so a run that fails on either does not
    // open the log.
    abc::FileManager &log = openImportLog(db, options.logPath);
    PRODUCT_Record &pro = PRODUCT_RECORD(db);

    const QChar separator = separatorOf(s);
    ImportRecordReader reader(std::move(bytes), separator);
    if (progress) {
        progress->setRange(reader.size());
        progress->setText(QStringLiteral("Import started..."));
    }
    ImportBatches batches(db);
    const auto writeFailure = [&](const store::Error &e) {
        return fail(QStringLiteral("Unable to write the products.|Error: ") + e.text());
    };
    QString record;
    while (reader.next(record)) {
        // Asked before begin(), so Cancel falls between lines. Leaving by break still leads
        // through the final commit below.
        if (progress && progress->isCancelled()) {
            result.cancelled = true;
            break;
        }
        if (const store::Error e = batches.begin())
            return writeFailure(e);
        if (progress) {
            progress->setText(QString(QStringLiteral("Importing: ") + record).left(50));
            progress->setValue(reader.position());
        }
        // Counted before the checks, so records equals total plus refused once a line is done.
        ++result.records;
        if (reader.readAsCp1252())
            batches.log(cp1252LineNote(reader.cp1252Line()));
        if (reader.droppedNul())
            batches.log(nulLineNote(reader.nulLine()));
        const QStringList columns = splitImportRecord(record, separator, kLineColumns);
        QString status;
        QString error;
        if (reader.unclosedQuote()) {
            error = unclosedQuoteReason(reader.lineNumber()) + u'.';
        } else if (reader.spansLines()) {
            // A product's fields hold one line each.
            error = lineBreakReason(reader.lineNumber(), reader.lastLine()) + u'.';
        } else {
            // One statement writes the line (an insert, or the update after a taken code), whole or
            // not at all: the batch's unit holds it without a unit of its own, whose savepoint would
            // copy every page the line changes.
            store::Error e;
            {
                // The dictionary's defaults first (currency, costing), as the product form starts.
                products.PRIMEFIELDS();
                // `clear` is false here: an empty record would wipe the defaults just set.
                readProductLine(pro, s, columns, true, false);
                // The code is the product's key: products without one could never be told apart.
                if (pro.PROD_CODE.isBlank()) {
                    error = QStringLiteral("Blank product code.");
                } else if (!options.updateExisting) {
                    // There is no search beforehand: an error from insert() refuses the line.
                    e = products.insert();
                    status = QStringLiteral("Imported.");
                } else {
                    // A product already there is found by its code first: no add fails before it
                    // is updated. The update writes only the columns the line changes.
                    const PRODUCT_Record fresh = pro;
                    e = products.fetch("PROD_CODE_KEY");
                    if (e.ok()) {
                        // The row is taken before the line changes the buffer, so the guard gets
                        // the values as they were fetched.
                        store::Row read;
                        products.rowOfBuffer(read);
                        products.guardUpdate(products.position(), std::move(read), {});
                        // Read as an update: the code and the new-product defaults are skipped,
                        // and the mapped fields are laid over the fetched values.
                        readProductLine(pro, s, columns, false);
                        e = products.update();
                        status = QStringLiteral("Updated.");
                    } else if (e.code == store::RecordNotFound) {
                        // The fetch works on this same buffer, so the new product is put back from
                        // the copy before the insert.
                        pro = fresh;
                        e = products.insert();
                        status = QStringLiteral("Imported.");
                    }
                }
            }
            // Also covers a fetch that failed for a reason other than a missing record; nothing
            // has been written then.
            if (e)
                error = e.text();
        }
        if (!error.isEmpty()) {
            ++result.refused;
            if (progress)
                progress->addError();
            batches.log(QStringLiteral("Import Error.  ") + error + QStringLiteral(" - ") + record.left(150));
        } else {
            ++result.total;
            if (progress)
                progress->addSent();
            batches.log(status + u' ' + pro.PROD_CODE.str() + u' ' + pro.DESC.str());
        }
        // Refused lines go through here too, since their log entry was handed to the batch.
        if (const store::Error e = batches.commit())
            return writeFailure(e);
    }
    if (const store::Error e = batches.commit(true))
        return writeFailure(e);
    if (progress) {
        progress->setValue(reader.size());
        progress->setText(importDoneText(result.total, result.refused));
    }
    log.close();
    return result;
}

} // namespace kmsys
