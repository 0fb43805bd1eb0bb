#pragma once

#include <QString>

// The amount in upper-case English words, for cheques and receipts ("TWENTY FIVE ONLY").
// With cents 1 the cents follow as "AND CENTS ..."; with wrap 1 the words are laid out on three
// lines of 50 characters and the result is exactly 150 characters, otherwise it is clipped.
// The third argument is not used.
QString VQXAPI_GETNOINWORDS(short cents, short wrap, short ignored, double amount);
