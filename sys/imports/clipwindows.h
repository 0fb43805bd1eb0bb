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

// "Multi-Fields Copy & Paste for Contact Profile": labelled clipboard lines into the multi-field
// copy buffer, or straight into a new contact form.
std::unique_ptr<ui::WindowManager> makeImportContactClipBoard(ui::WindowContext &context);

// "Change Field Mapping" for a label (request 1 insert, 2 change): 0 when confirmed with OK, with
// the label, number and name changed in place; 1 otherwise.
std::int16_t GetMappingRecord2(ui::WindowContext &context, std::int16_t request, CIMPORTFIELDMAP &map, QString &label,
    std::int16_t &toNo, QString &toName);

} // namespace kmsys
