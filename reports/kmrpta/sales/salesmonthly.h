#pragma once

// The monthly sales analyses: the sales of a period spread over twelve month columns, a two-row
// block (amounts, then quantities) per customer, product, sales person, area or vendor, and on two
// levels per customer and product or product and customer; each can write its sheet.

#include "reports/kmrpta/sales/salesanalysis.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

// The printed titles of the twelve month columns from the month of `first` to that of `last`:
// "2004/ 3", at most twelve, the rest blank.
std::array<QString, 12> monthColumnTitles(rt::Date first, rt::Date last);

// The dispatcher codes built here: 410, 411, 413, 414, 417, 420 and 423.
bool isSalesMonthlyCode(std::int16_t code);
std::unique_ptr<SalesAnalysis> makeSalesMonthly(std::int16_t code, const SalesOptions &options, const RPTOPTIONGRP &record);
ReportCommand salesMonthlyCommand(std::int16_t code);
