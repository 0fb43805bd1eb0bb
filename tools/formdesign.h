#pragma once

#include <QGraphicsView>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QGraphicsItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QMdiArea;

namespace abc
{
class Context;
}

// One control on the design canvas, as its SYSCTRL record holds it (positions and sizes in
// thousandths of an inch from the page corner).
struct DesignControl {
    QString desc; // data field name, string text, or the name of a line, box or image
    int id = 0; // the canvas item's number, from 200 upward
    int width = 0, height = 0, xpos = 0, ypos = 0;
    int kind = 0; // 1 data field, 2 string, 3 line, 4 box, 5 memo data field, 6 image
    QString textLine;
    int stat = 1;
    int itemNo = 0; // 0: placed in this window, not saved yet
    int section = 1;
    bool endOfPage = false; // a string, line or box of a type-40 form printed at the end of the page
    int lineNo = 0;
    QGraphicsItem *item = nullptr;
};

// The design window of one print form: its page at 40 dialog units to the inch, the page corner at
// (12, 12), the form's controls to select, drag, move with the arrow keys, add and delete. Each
// window keeps its own list of controls; nothing is written until the user saves on closing.
class FormDesignWindow : public QGraphicsView
{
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
    void startPlacing(int kind) { m_placing = kind; }
    bool removeCurrent(); // Delete; a data field asks first
    // Saves the layout in one write; false (nothing written) when it failed and was reported.
    bool save();

    const std::vector<DesignControl> &controls() const { return m_controls; }
    int current() const { return m_current; } // index into controls(), -1 for none
    qint64 formNo() const { return m_formNo; }
    // The shown rectangle of a control, dialog units.
    QRectF shownRect(const DesignControl &c) const;
    // The index of the control a point hits, -1 for none.
    int hitAt(QPointF du) const;

    // The window already open on a form, if any.
    static FormDesignWindow *openOn(qint64 formNo);
    // Opens (or brings to the front) the design window of a form inside `area`.
    static void start(QMdiArea *area, const QString &formType, const QString &formName, qint64 formNo);

    // A data field's text on the canvas: "[name]", padded by an "@s" picture.
    static QString fieldCaption(const QString &name, const QString &picture);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void addItem(DesignControl &c);
    void insertSorted(DesignControl c);
    void setCurrent(int index);
    void placeItem(DesignControl &c);
    void drawRulers();

    std::unique_ptr<abc::Context> m_db;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsRectItem *m_highlight = nullptr;
    QString m_formType;
    QString m_formName;
    qint64 m_formNo = 0;
    std::vector<DesignControl> m_controls;
    int m_current = -1;
    int m_nextId = 200;
    bool m_dragging = false;
    QPointF m_offset;
    int m_placing = 0; // the kind the next press places, 0 when idle
};
