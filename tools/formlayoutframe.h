#pragma once

#include <QMainWindow>
#include <QString>

class QMdiArea;

// formlayout: the print-form designer's frame and its files. The form list, the design window and
// the property list open inside the frame.

// The designer's tables (SYSFORM, SYSCTRL, SYSSTDFM, SYSSTDFL, SYS_ANO1) in the installation folder
// as the other programs find it; the folder and each file name are joined with a separator.
void SetFormFileNames(const QString &installFolder);
// What formlayout does before its frame opens: the system object starts on the installation that
// startup.ini names, an installation no program has made yet is made as the main program's first
// start makes it (its standard form types among it), and the designer's tables are named in it.
void StartFormLayout();
// A table's file in a folder: "<folder>/<file>" whether or not the folder ends in a separator.
QString formFileName(const QString &folder, const QString &file);

// "Show Folder" on a context of its own: the current folder and the tables' full names. Returns
// its thread number.
int ShowFolder(QMdiArea *area);

// The help topic of the designer.
inline const QString kFormDesignerHelp = QStringLiteral("FormDesigner.chm::Tools\\Form_Designer.htm");

class FormDesignerFrame : public QMainWindow
{
public:
    explicit FormDesignerFrame(QWidget *parent = nullptr);

    QMdiArea *area() const { return m_area; }
    // The printer the forms are laid out for (Print Setup).
    void printSetup();

private:
    QMdiArea *m_area = nullptr;
};
