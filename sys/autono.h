#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace abc
{
class Context;
}

// Number series: a template of up to ten characters with one run of '#' for the counter. The next
// number follows from the highest number the caller finds in its own table.
//
// mode 0: the number after `number`; 1: the first number; 3: the top number (all counter digits 9);
// any other mode sets only `picture` and `error`. `error` is 1 when the series cannot be read, is
// kept by hand (AUTO "N"), or is used up (mode 0 after its last number). `number` and `picture`
// are cut to the caller's widths.
void GETAUTONO(abc::Context &context, const QString &module, const QString &company, std::int16_t mode, QString &number,
    QString &picture, std::int16_t &error, int numberWidth = 20, int pictureWidth = 40);

// Puts the next company account code (kind 1) or contact id (kind 2) into the record in the
// context's KM_COMPANY or KM_CONTACT buffer; any other kind does nothing.
void GETCONTACTCOMPANYAUTONUMBER(abc::Context &context, std::int16_t kind);
// The same; true when the series gave the number, false when the record's TRAN_NO digits stand in.
bool numberContactCompany(abc::Context &context, std::int16_t kind);

// Numbers the record in the KM_COMPANY (kind 1) or KM_CONTACT (kind 2) buffer and adds it, in one
// transaction, so that no other workstation draws the same number in between.
// When the series cannot give one, the record is numbered with the TRAN_NO its insert draws.
int addWithAutoNumber(abc::Context &context, std::int16_t kind);
// The same with the caller's own insert of the buffer (0 or the error number), for a list that
// writes through its own rows.
int addWithAutoNumber(abc::Context &context, std::int16_t kind, const std::function<int()> &insert);

// Seeds the series of a database that has none from the installation's templates, in one unit:
// 0 when it had series or all were copied, 1 when a copy failed (told; nothing is kept).
std::int16_t InitAutoNumbers(abc::Context &context);

namespace kmsys
{

// A fresh generated code: the first 15 characters of a new object id.
QString generatedCode();

} // namespace kmsys
