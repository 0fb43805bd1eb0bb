#pragma once

#include <QString>

// Gives the common fonts of an RTF font table their font family in place of \fnil (Courier New
// \fmodern, Times New Roman \froman, Trebuchet MS, Arial, Tahoma and Verdana \fswiss) and drops
// the other \fnil entries. Text without a font table comes back unchanged; nothing outside the
// font table is changed or lost.
QString VQXAPI_CONVERTRTFFONTSETTING(const QString &rtf);
