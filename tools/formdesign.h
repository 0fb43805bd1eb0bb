#pragma once

#include "data/labelpage.h"
#include "tools/formcontrol.h"

#include <QFont>
#include <QGraphicsView>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QAction;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QGraphicsScene;
class QLabel;
class QMdiArea;
class PropertyBox;

namespace abc
{
class Context;
}

// The outline of one report section as its "_RB" record holds it (thousandths of an inch).
struct SectionOutline {
    QGraphicsRectItem *box = nullptr; // nullptr: the form has no outline for the section
    int width = 0, height = 0, xpos = 0, ypos = 0;
    int itemNo = 0;
    int setting = 0; // section 4: 1 prints a blank line after each item line
};

// The design window of one print form: its page at 40 dialog units to the inch, the page corner at
// (12, 12), the form's controls to select, drag, move with the arrow keys, add and delete. Each
// window keeps its own list of controls and its own property list; nothing is written until the
// user saves on closing.
class FormDesignWindow : public QMainWindow
{
    Q_OBJECT
public:
    FormDesignWindow(const QString &formType, const QString &formName, qint64 formNo, QWidget *parent = nullptr);
    ~FormDesignWindow() override;

    // Reads the form's controls; false (and said why) when the form cannot be shown.
    bool load();

    // The canvas in dialog units, as the mouse and keys drive it.
    void pressAt(QPointF du);
    void moveTo(QPointF du);
    void release();
    void moveBy(int dx, int dy); // the arrow keys: one dialog unit
    void place(int kind, QPointF du); // 2 string, 3 line, 4 box, 6 image
    // Placing mode: the next press on the canvas places a control of this kind there.
    void startPlacing(int kind);
    bool removeCurrent(); // Delete; a data field asks first
    // Moves every control by thousandths of an inch; each stays on the page, stored where it shows.
    void massMove(int dx, int dy);
    // Hides the controls that are not active, or shows them again.
    void hideNotActive(bool hide);
    // Saves the layout in one write; false (nothing written) when it failed and was reported.
    bool save();

    const std::vector<DesignControl> &controls() const { return m_controls; }
    int current() const { return m_current; } // index into controls(), -1 for none
    void setCurrent(int index);
    qint64 formNo() const { return m_formNo; }
    QString formType() const { return m_formType; }
    // What an image control shows of its picture file; null when it has none or is no image.
    static QGraphicsPixmapItem *pictureOf(const DesignControl &c);
    // The shown rectangle of a control, dialog units.
    QRectF shownRect(const DesignControl &c) const;
    // The index of the control a point hits, -1 for none.
    int hitAt(QPointF du) const;

    const SectionOutline &section(int n) const { return m_sections[size_t(n - 1)]; } // 1 to 6
    LabelPageSetup &pageSetup() { return m_page; }
    bool hasPageSetup() const { return m_paperItemNo != 0; }
    // The menu item of that text (without "&"), for the frame's tests and the look of the window.
    QAction *menuAction(const QString &text) const;
    QGraphicsView *canvas() const { return m_view; }
    QString statusText() const;

    // The property list of this window, started on first use.
    PropertyBox *propertyBox();

    // The windows the menu opens.
    void editDetailArea();
    void editDetailLine();
    void editPageSetup();
    void editMassMove();

    // The window already open on a form, if any.
    static FormDesignWindow *openOn(qint64 formNo);
    // Opens (or brings to the front) the design window of a form inside `area`.
    static void start(QMdiArea *area, const QString &formType, const QString &formName, qint64 formNo);

    // A data field's text on the canvas: "[name]", padded by an "@s" picture.
    static QString fieldCaption(const QString &name, const QString &picture);

    // The canvas's events, as its view passes them on.
    void canvasPress(QPointF scenePos);
    void canvasMove(QPointF scenePos);
    bool canvasKey(int key);

Q_SIGNALS:
    // The current control changed or moved: the property list shows it.
    void currentShown(const QStringList &descriptions, int current, const DesignControl &entry);

public Q_SLOTS:
    // The property list changed the current control: apply it to the canvas.
    void applyEntry(const DesignControl &entry);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildMenu();
    void addItem(DesignControl &c);
    void drawItem(DesignControl &c);
    // The caption of a data field, string or memo, and the picture of an image; null for other kinds.
    static QGraphicsSimpleTextItem *captionOf(const DesignControl &c);
    void drawPicture(const DesignControl &c, QGraphicsPixmapItem &picture);
    int insertSorted(DesignControl c);
    void placeItem(DesignControl &c);
    void tellProperties();
    void drawRulers();
    void setCursorShape(Qt::CursorShape shape);

    std::unique_ptr<abc::Context> m_db;
    QGraphicsView *m_view = nullptr;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsRectItem *m_highlight = nullptr;
    QLabel *m_position = nullptr;
    QPointer<PropertyBox> m_properties;
    QString m_formType;
    QString m_formName;
    qint64 m_formNo = 0;
    std::vector<DesignControl> m_controls;
    std::array<SectionOutline, 6> m_sections;
    LabelPageSetup m_page;
    int m_paperItemNo = 0;
    bool m_hideNotActive = false;
    QFont m_defaultFont;
    bool m_defaultFontChosen = false;
    int m_current = -1;
    int m_nextId = 200;
    bool m_dragging = false;
    QPointF m_offset;
    int m_placing = 0; // the kind the next press places, 0 when idle
};
