#pragma once

// The previewer's outputs (e-mail, fax, PDF, HTML, text, picture files, report archive) are
// members of CRPTPREVIEWER, declared in previewer.h and written in previewoutputs.cpp. This header
// names the texts they share.

#include <QString>

namespace previewoutputs
{

// The picture types offered for saving pages as pictures ("PNG" keeps the page crisp where the
// original copied its own page files).
inline const QString kPictureTypes = QStringLiteral("JPG|BMP|PNG");
inline const QString kDefaultPictureName = QStringLiteral("Picture");

} // namespace previewoutputs
