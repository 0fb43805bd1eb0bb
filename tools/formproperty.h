#pragma once

#include "tools/formcontrol.h"

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Property": the property list of one design window. It shows the window's controls in their
// order and edits the current one; each change goes back to the window, which redraws the control
// and shows it here again.
class PropertyBox : public QWidget
{
    Q_OBJECT
public:
    PropertyBox(const QString &formType, QWidget *designWindow);

    // The entry being edited, as last shown or changed.
    const DesignControl &entry() const { return m_entry; }

    // The window's parts, for the tests that drive it as a user would.
    QListWidget *list() const { return m_list; }
    QLineEdit *field(const QString &name) const; // "Text", "X", "Y", "Width", "Height", "Line"
    QCheckBox *activeBox() const { return m_active; }
    QCheckBox *endOfPageBox() const { return m_endOfPage; }
    QLabel *controlText() const { return m_control; }
    QPushButton *browseButton() const { return m_browse; }
    QButtonGroup *justification() const { return m_justification; }

    // Chooses a row of the list: the design window makes its control current.
    void choose(int row);
    // The image file dialog of "...".
    void browseImage();

public Q_SLOTS:
    // The design window's current control changed or moved.
    void showEntry(const QStringList &descriptions, int current, const DesignControl &entry);

Q_SIGNALS:
    // The entry's values changed: the design window applies them.
    void applied(const DesignControl &entry);
    // A row was chosen: the design window makes that control current.
    void chosen(int row);

private:
    void setUp();
    void display();
    void store() { Q_EMIT applied(m_entry); }
    void textEdited();
    void sizeEdited(QLineEdit *edit, int &value, const QString &refusal);
    void chooseFont();

    QString m_formType;
    DesignControl m_entry;
    QStringList m_descriptions;
    int m_row = -1;
    QListWidget *m_list = nullptr;
    QLabel *m_control = nullptr;
    QLineEdit *m_text = nullptr, *m_x = nullptr, *m_y = nullptr, *m_width = nullptr, *m_height = nullptr, *m_line = nullptr;
    QLabel *m_linePrompt = nullptr;
    QPushButton *m_browse = nullptr;
    QButtonGroup *m_justification = nullptr;
    QWidget *m_justificationGroup = nullptr;
    QWidget *m_sizeGroup = nullptr;
    QCheckBox *m_active = nullptr, *m_endOfPage = nullptr;
};
