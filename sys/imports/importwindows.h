#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class CIMPORTFIELDMAP;

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmsys
{

// "Import Contacts (text file)": contacts from a fixed-length or separated text file.
std::unique_ptr<ui::WindowManager> makeImportContact(ui::WindowContext &context);

// "Change Field Mapping": 0 when confirmed with OK (the target changed in place), 1 otherwise.
// A typed name must be a field of the catalogue (case aside); a blank one unmaps the row.
std::int16_t GetMappingRecord(
    ui::WindowContext &context, CIMPORTFIELDMAP &map, const QString &fromName, QString &toName, std::int16_t &toNo);

// "Select Contact Field": the catalogue as a tree; the chosen field's number, 0 for none.
std::int16_t SelectMapToField(ui::WindowContext &context, CIMPORTFIELDMAP &map);

} // namespace kmsys
