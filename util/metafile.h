#pragma once

#include <QString>

// Turns a placeable (Aldus) metafile into a plain metafile: the 22-byte header is dropped and the
// picture's size, in tenths of a millimetre from the origin, is returned in width and height.
// Returns 1 when the source does not exist, 2 when the target cannot be written, else 0. A file
// that has no placeable header is copied whole, with a size of 0 x 0.
short VQXAPI_CONVALDUSWMFTOWMF(const QString &source, const QString &target, short &width, short &height);
