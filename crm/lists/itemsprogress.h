#pragma once

#include <cstdint>

class CFLDGRPOBJ;
class QWidget;

// Writes the field group's items while a "Processing....." window names the item being written.
// The result of CFLDGRPOBJ::SAVEITEMS.
std::int16_t saveItemsWithProgress(CFLDGRPOBJ &group, QWidget *parent = nullptr);
