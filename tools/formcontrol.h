#pragma once

#include <QString>

class QGraphicsItem;

// One control of a print form as the design window and its property list share it (positions and
// sizes in thousandths of an inch from the page corner).
struct DesignControl {
    QString desc; // data field name, string text, or the name of a line, box or image
    int id = 0; // the canvas item's number, from 200 upward
    int width = 0, height = 0, xpos = 0, ypos = 0;
    int kind = 0; // 1 data field, 2 string, 3 line, 4 box, 5 memo data field, 6 image
    QString typeface;
    int fontColor = 0, fontStyle = 0, fontSize = 0;
    QString textLine; // a data field's picture, a string's text, an image's file
    int stat = 1;
    int itemNo = 0; // 0: placed in this window, not saved yet
    int section = 1;
    bool endOfPage = false; // a string, line or box of a type-40 form printed at the end of the page
    int lineNo = 0;
    int justification = 0; // 0 default, 12 left, 11 right, 13 centre
    QGraphicsItem *item = nullptr;
};

// The form types whose detail-section data fields may print on a later line of an item.
inline bool IsMultiLineForm(int formType)
{
    switch (formType) {
    case 10: case 11: case 12: case 13: case 17: case 18: case 30: case 40:
        return true;
    default:
        return false;
    }
}
