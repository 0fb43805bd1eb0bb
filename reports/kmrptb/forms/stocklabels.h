#pragma once

#include "data/labelpage.h"
#include "reports/kmrptb/forms/printforms.h"

#include <QSize>

#include <optional>
#include <vector>

// The sheet of a stock label form: its page setup (the last page-setup record), and whether that
// record, read after the form's "_RB_DETAILAREA", places the detail area.
struct StockLabelSheet {
    std::optional<LabelPageSetup> setup;
    bool areaFromSetup = true;
};
StockLabelSheet stockLabelSheet(const std::vector<FormRecord> &records);
// The page setup a form's "_PAPERSIZE" control holds.
LabelPageSetup labelPageSetup(const FormRecord &paper);

// The paper a sheet prints on (thousandths of an inch): A4 or a fanfold when it asks for one, else
// its own size.
QSize labelPaperSize(const LabelPageSetup &setup);
