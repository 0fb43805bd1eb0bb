#pragma once

#include "data/dictionary/tables/sysctrl.h"
#include "platform/rt/text.h"

#include <QString>

// A label sheet as a label form's "_PAPERSIZE" control keeps it: lengths in thousandths of an inch
// whatever the measurement says, held in the control's fields. The designer writes it, the label
// reports read it.
struct LabelPageSetup {
    int PAPERWIDTH = 8500;
    int PAPERHEIGHT = 11000;
    int PAPERLEFTMARGIN = 0;
    int PAPERTOPMARGIN = 0;
    int LABELWIDTH = 3500;
    int LABELHEIGHT = 1500;
    int LABELHORIZONTALGAP = 0;
    int LABELVERTICALGAP = 0;
    QString MEASUREMENT = QStringLiteral("I");
    int PRINTERTYPE = 0; // 0 laser or ink-jet, 1 dot matrix

    // The printer's paper numbers a sheet can ask for; 0 keeps the printer's paper.
    static constexpr int kA4 = 9;
    static constexpr int kFanfold12 = 40; // 8.5 by 12 inches
    static constexpr int kFanfold13 = 41; // 8.5 by 13 inches

    // A length of 0 takes the default, a blank measurement is inches.
    void load(const kmdata::SYSCTRL_Record &r)
    {
        const auto length = [](int v, int fallback) { return v != 0 ? v : fallback; };
        PAPERWIDTH = length(r.WIDTH, 8500);
        PAPERHEIGHT = length(r.HEIGHT, 11000);
        PAPERLEFTMARGIN = r.FONTCOLOR;
        PAPERTOPMARGIN = r.FONTSTYLE;
        LABELWIDTH = length(static_cast<int>(r.XPOS.value().toDouble()), 3500);
        LABELHEIGHT = length(static_cast<int>(r.YPOS.value().toDouble()), 1500);
        LABELHORIZONTALGAP = r.FILLCOLOR;
        LABELVERTICALGAP = r.FONTSIZE;
        const QString m = rt::clip(r.SYSTEM1.str());
        MEASUREMENT = m.isEmpty() ? QStringLiteral("I") : m;
        PRINTERTYPE = r.RPTSEC;
    }

    void store(kmdata::SYSCTRL_Record &r) const
    {
        r.WIDTH = PAPERWIDTH;
        r.HEIGHT = PAPERHEIGHT;
        r.FONTCOLOR = PAPERLEFTMARGIN;
        r.FONTSTYLE = PAPERTOPMARGIN;
        r.XPOS = LABELWIDTH;
        r.YPOS = LABELHEIGHT;
        r.FILLCOLOR = LABELHORIZONTALGAP;
        r.FONTSIZE = LABELVERTICALGAP;
        r.SYSTEM1 = MEASUREMENT;
        r.RPTSEC = static_cast<std::uint8_t>(PRINTERTYPE);
    }

    // The paper a sheet higher than 11 inches asks for: A4 on a page printer; on a dot-matrix one
    // A4 up to 11.7 inches, then the 12- and 13-inch fanfolds.
    int paper() const
    {
        if (PAPERHEIGHT <= 11000)
            return 0;
        if (PRINTERTYPE != 1 || PAPERHEIGHT <= 11700)
            return kA4;
        return PAPERHEIGHT <= 12000 ? kFanfold12 : kFanfold13;
    }
};
