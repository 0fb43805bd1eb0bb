#pragma once

#include "data/labelpage.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

// The design window's small modal windows. Each edits the variables it is given: OK writes the
// entries back, Cancel leaves them as they were.

// A window of number entries, each found by its name.
class SetupWindow : public QDialog
{
public:
    using QDialog::QDialog;
    QLineEdit *entry(const QString &name) const;
    int value(const QString &name) const;
};

// "Form Detail Line": whether a blank line follows each item line (1) or not (0).
class ReportDetailLine : public QDialog
{
public:
    ReportDetailLine(int formType, int &blankLine, QWidget *parent = nullptr);
    static bool run(int formType, int &blankLine, QWidget *parent);
    QCheckBox *blankLineBox() const { return m_blank; }
    void accept() override;

private:
    int &m_blankLine;
    QCheckBox *m_blank = nullptr;
};

// "Form Detail Area": the height and top of the detail area, thousandths of an inch.
class ReportDetailArea : public SetupWindow
{
public:
    ReportDetailArea(int &height, int &yPosition, QWidget *parent = nullptr);
    static bool run(int &height, int &yPosition, QWidget *parent);
    // entry(): "Height", "YPosition"
    void accept() override;

private:
    int &m_height;
    int &m_yPosition;
};

// "Label Page Setup": the paper, the labels on it and the printer, thousandths of an inch.
class ReportPaperSetup : public SetupWindow
{
public:
    ReportPaperSetup(LabelPageSetup &page, QWidget *parent = nullptr);
    static bool run(LabelPageSetup &page, QWidget *parent);
    // entry(): "PaperWidth", "PaperHeight", "LeftMargin", "TopMargin", "LabelWidth", "LabelHeight",
    // "HorizontalGap", "VerticalGap"
    QComboBox *printer() const { return m_printer; }
    void accept() override;

private:
    LabelPageSetup &m_page;
    QComboBox *m_printer = nullptr;
};

// "Mass Move ": the distances to move every control by, thousandths of an inch.
class ReportMassMove : public SetupWindow
{
public:
    ReportMassMove(int &x, int &y, QWidget *parent = nullptr);
    // 1 when confirmed (x and y then hold the distances), 0 on Cancel.
    static int run(int &x, int &y, QWidget *parent);
    // entry(): "X", "Y"
    void accept() override;

private:
    int &m_x;
    int &m_y;
};
