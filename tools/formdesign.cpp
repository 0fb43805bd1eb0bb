/*
 * Shows a print form as a page on which its controls are placed, dragged, edited and deleted, and
 * writes the result back to SYSCTRL. load() turns the records into DesignControl entries with
 * canvas items; mouse, keys and property list then change those entries and not the table, until
 * save() brings the table into line on closing. m_controls is kept in description order and
 * m_current is an index into it, so code that inserts or removes entries has to correct the index.
 * setCurrent() moves the highlight and tells the property list after such changes.
 */
#include "tools/formdesign.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/formimages.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "sys/lookups/printforms.h"
#include "sys/settings/helpviewer.h"
#include "tools/formlayoutframe.h"
#include "tools/formproperty.h"
#include "tools/formsetup.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDialog>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

namespace
{

// The canvas: one dialog unit is 25 thousandths of an inch; the page corner at (12, 12).
constexpr int kUnit = 25;
constexpr int kCorner = 12;
// Right and bottom limits for controls in canvas units: 371 is the stored position (371 - 12) * 25
// = 8975, and 491 is 11975.
constexpr int kRight = 371;
constexpr int kBottom = 491;
constexpr qreal kPixelsPerUnit = 2.0;

// Gives whole canvas units: 1510 becomes 1510 / 25 + 12 = 72. The rest of 10 is lost in the
// drawing, not in the entry.
int shown(int stored)
{
    return stored / kUnit + kCorner;
}
int stored(qreal shownUnits)
{
    return int((shownUnits - kCorner) * kUnit);
}

// The open design windows by form number. The constructor enters a window and the destructor takes
// it out; openOn() looks here so that a form is not opened twice. A QPointer turns null if its
// window is gone.
QMap<qint64, QPointer<FormDesignWindow>> &openWindows()
{
    static QMap<qint64, QPointer<FormDesignWindow>> windows;
    return windows;
}

// Ignores case and settles equal descriptions by id, so two strings with the same text keep a
// fixed order. insertSorted() needs the list to follow this order throughout.
bool sortsBefore(const DesignControl &a, const DesignControl &b)
{
    const int c = QString::compare(a.desc, b.desc, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.id < b.id;
}

// A stored colour is 0x00BBGGRR.
QColor storedColour(int c)
{
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

// The page: it passes the mouse and the keys on to its design window.
class DesignCanvas : public QGraphicsView
{
public:
    explicit DesignCanvas(FormDesignWindow *window)
        : m_window(window)
    {
        setObjectName(QStringLiteral("Canvas"));
        // Without tracking, move events would come only while a button is held, and the cursor
        // position in the status bar would stand still.
        setMouseTracking(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override { m_window->canvasPress(mapToScene(e->position().toPoint())); }
    void mouseMoveEvent(QMouseEvent *e) override { m_window->canvasMove(mapToScene(e->position().toPoint())); }
    void mouseReleaseEvent(QMouseEvent *) override { m_window->release(); }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (m_window->canvasKey(e->key()))
            e->accept();
        else
            QGraphicsView::keyPressEvent(e);
    }

private:
    FormDesignWindow *m_window;
};

// The types that get the Form Detail Line entry. This is not the list of IsMultiLineForm(): 130 is
// here and 17 is not.
bool showsDetailLine(int formType)
{
    static const int types[] = { 10, 11, 12, 13, 18, 30, 40, 130 };
    return std::find(std::begin(types), std::end(types), formType) != std::end(types);
}

} // namespace

// Shows a data field's name in brackets, sized by a picture such as @s20, where the two characters
// after the s are read as the width. With @s20 a name of 8 characters is padded to 18, which makes
// 20 with the brackets; a name of 18 or more is fitted to 20 inside them. Other pictures leave the
// name at its own length.
QString FormDesignWindow::fieldCaption(const QString &name, const QString &picture)
{
    const QString clipped = rt::clip(name);
    if (picture.size() > 1 && (picture.at(1) == u's' || picture.at(1) == u'S')) {
        int n = picture.mid(2, 2).toInt();
        if (clipped.size() < n - 2)
            n -= 2;
        return u'[' + clipped.leftJustified(n, u' ', true) + u']';
    }
    return u'[' + clipped + u']';
}

// Each window has an abc::Context of its own and reads and writes SYSCTRL through it. The
// constructor sets up an empty page; load() has to follow before the window is shown.
FormDesignWindow::FormDesignWindow(const QString &formType, const QString &formName, qint64 formNo, QWidget *parent)
    : QMainWindow(parent)
    , m_db(std::make_unique<abc::Context>(kmdata::registry()))
    , m_view(new DesignCanvas(this))
    , m_scene(new QGraphicsScene(this))
    , m_formType(formType.trimmed())
    , m_formName(rt::clip(formName))
    , m_formNo(formNo)
{
    setObjectName(QStringLiteral("DesignPrePrintForm"));
    setWindowTitle(QStringLiteral("Form: ") + m_formName);
    setAttribute(Qt::WA_DeleteOnClose);
    m_scene->setSceneRect(0, 0, kRight + 20, kBottom + 20);
    m_view->setScene(m_scene);
    m_view->scale(kPixelsPerUnit, kPixelsPerUnit);
    setCentralWidget(m_view);
    drawRulers();
    // One rectangle serves whichever control is current. Pen width 0 draws a hairline at any
    // scale, and the Z value puts it above the controls, which stay at the default of 0.
    m_highlight = m_scene->addRect(QRectF(), QPen(QColor(255, 0, 255), 0));
    m_highlight->setZValue(10);
    m_highlight->hide();
    openWindows()[m_formNo] = this;
    buildMenu();
    statusBar()->addWidget(new QLabel(this), 1);
    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("Position"));
    m_position->setMinimumWidth(160);
    statusBar()->addWidget(m_position);
    resize(820, 680);
}

FormDesignWindow::~FormDesignWindow()
{
    if (openWindows().value(m_formNo) == this)
        openWindows().remove(m_formNo);
}

void FormDesignWindow::buildMenu()
{
    QToolBar *tools = addToolBar(QStringLiteral("Design"));
    tools->setObjectName(QStringLiteral("DesignTools"));
    const auto item = [this](QMenu *menu, const QString &text, auto slot) {
        auto *a = menu ? menu->addAction(text) : menuBar()->addAction(text);
        // menuAction() finds an entry by this name, its text without & and !. load(), save() and
        // hideNotActive() look entries up that way, so a changed text here needs the same change
        // there.
        a->setObjectName(QString(text).remove(u'&').remove(u'!'));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Inside an MDI area the frame has to be closed, not just its content. QMdiSubWindow closes
    // its widget first, so closeEvent() still asks and can refuse.
    const auto exit = [this] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    };
    item(nullptr, QStringLiteral("E&xit!"), exit);
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    // The clipboard acts on the focused entry, where there is one.
    const std::pair<const char *, const char *> clipboard[] = { { "Cu&t", "cut" }, { "&Copy", "copy" },
        { "&Paste", "paste" } };
    for (const auto &[text, slot] : clipboard) {
        const char *method = slot;
        item(edit, QString::fromLatin1(text), [method] {
            if (QWidget *focus = QApplication::focusWidget())
                QMetaObject::invokeMethod(focus, method);
        });
    }
    edit->addSeparator();
    QAction *del = item(edit, QStringLiteral("Delete Control"), [this] { removeCurrent(); });
    item(edit, QStringLiteral("&Default Font"), [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, m_defaultFont, this, QStringLiteral("Set Default Font"));
        if (ok) {
            // Used by place() for controls placed from now on; existing ones keep their fonts.
            // Until a font is chosen, new controls have an empty typeface and size 0.
            m_defaultFont = f;
            m_defaultFontChosen = true;
        }
    });
    // Starts hidden: load() shows it when the form has a _RB_DETAILAREA record. Label Page Setup
    // below waits in the same way for a _PAPERSIZE record.
    item(edit, QStringLiteral("&Form Detail Area"), [this] { editDetailArea(); })->setVisible(false);
    item(edit, QStringLiteral("Form Detail Line"), [this] { editDetailLine(); })->setVisible(showsDetailLine(m_formType.toInt()));
    item(edit, QStringLiteral("Label Page Setup"), [this] { editPageSetup(); })->setVisible(false);
    QMenu *control = menuBar()->addMenu(QStringLiteral("&Control"));
    const struct {
        const char *text;
        int kind;
    } kinds[] = { { "&String", 2 }, { "&Line", 3 }, { "&Box", 4 }, { "&Image", 6 } };
    QList<QAction *> placing;
    for (const auto &k : kinds) {
        const int kind = k.kind;
        placing.append(item(control, QString::fromLatin1(k.text), [this, kind] { startPlacing(kind); }));
    }
    QAction *hide = item(control, QStringLiteral("&Hide Not Active"), [this](bool on) { hideNotActive(on); });
    hide->setCheckable(true);
    item(control, QStringLiteral("MassMove"), [this] { editMassMove(); });
    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    QAction *props = item(options, QStringLiteral("Show &Property List"), [this] {
        PropertyBox *box = propertyBox();
        box->show();
        box->raise();
        box->activateWindow();
    });
    item(nullptr, QStringLiteral("&Help"), [] { SHOWHTMLHELP(QString(), kFormDesignerHelp); });

    tools->addAction(QStringLiteral("Exit"), this, exit);
    tools->addAction(del->text(), this, [this] { removeCurrent(); });
    for (QAction *a : placing)
        tools->addAction(QString(a->text()).remove(u'&'), a, &QAction::trigger);
    tools->addAction(QStringLiteral("Property List"), props, &QAction::trigger);
    tools->addAction(QStringLiteral("Cancel operation"), this, [this] {
        m_placing = 0;
        setCursorShape(Qt::ArrowCursor);
    });
}

QAction *FormDesignWindow::menuAction(const QString &text) const
{
    return findChild<QAction *>(QString(text).remove(u'&'));
}

QString FormDesignWindow::statusText() const
{
    return m_position->text();
}

void FormDesignWindow::setCursorShape(Qt::CursorShape shape)
{
    if (shape == Qt::ArrowCursor)
        m_view->viewport()->unsetCursor();
    else
        m_view->viewport()->setCursor(shape);
}

void FormDesignWindow::startPlacing(int kind)
{
    m_placing = kind;
    setCursorShape(Qt::CrossCursor);
}

// Built on first use. The link runs both ways: currentShown fills the box, while applied and
// chosen bring edits and selections back. A new box has missed the earlier signals, hence the
// tellProperties() at the end.
PropertyBox *FormDesignWindow::propertyBox()
{
    if (!m_properties) {
        m_properties = new PropertyBox(m_formType, this);
        connect(this, &FormDesignWindow::currentShown, m_properties, &PropertyBox::showEntry);
        connect(m_properties, &PropertyBox::applied, this, &FormDesignWindow::applyEntry);
        connect(m_properties, &PropertyBox::chosen, this, [this](int row) { setCurrent(row); });
        tellProperties();
    }
    return m_properties;
}

// Sends the descriptions in the order of m_controls, so a row the box reports back can serve as
// the index in setCurrent(). With no current control the index is -1 and an empty DesignControl
// goes along.
void FormDesignWindow::tellProperties()
{
    if (!m_properties)
        return;
    QStringList descriptions;
    descriptions.reserve(int(m_controls.size()));
    for (const DesignControl &c : m_controls)
        descriptions.append(c.desc);
    Q_EMIT currentShown(descriptions, m_current, m_current >= 0 ? m_controls[size_t(m_current)] : DesignControl());
}

void FormDesignWindow::drawRulers()
{
    m_scene->addRect(kCorner, kCorner, kRight - kCorner, kBottom - kCorner, QPen(Qt::lightGray, 0));
    // An inch is 1000 / 25 = 40 units, so the first mark stands at 12 + 40 = 52. The digits are
    // scaled by half to offset the view's doubling.
    for (int inch = 1; inch <= 8; ++inch) {
        const qreal x = kCorner + inch * 40;
        m_scene->addLine(x, kCorner - 4, x, kCorner, QPen(Qt::black, 0));
        auto *t = m_scene->addSimpleText(QString::number(inch));
        t->setScale(0.5);
        t->setPos(x - 2, 0);
    }
    for (int inch = 1; inch <= 11; ++inch) {
        const qreal y = kCorner + inch * 40;
        m_scene->addLine(kCorner - 4, y, kCorner, y, QPen(Qt::black, 0));
        auto *t = m_scene->addSimpleText(QString::number(inch));
        t->setScale(0.5);
        t->setPos(1, y - 4);
    }
    for (int half = 0; half < 16; ++half)
        m_scene->addLine(kCorner + half * 20 + 20, kCorner - 2, kCorner + half * 20 + 20, kCorner, QPen(Qt::gray, 0));
}

// Reads the form's records into outlines, page settings and controls. Returns false, after a
// message, when the table cannot be opened or the standard fields cannot be added; start() then
// discards the window.
bool FormDesignWindow::load()
{
    abc::FileManager &ctrls = kmdata::Access_SYSCTRL(*m_db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(ctrls)) {
        rt::message(e.text(), rt::kInformationWindow, rt::Icon::Exclamation);
        return false;
    }
    auto &scn = kmdata::SYSCTRL_RECORD(*m_db);
    ctrls.clearBuffer();
    scn.TRAN_NO = m_formNo;
    ctrls.setFrom(ctrls.info().keyIndex("TRAN_NO_KEY"), 1);
    // A probe for the first record. Reading from the key position may also land on another form's
    // record, so the number is compared as well.
    if (!ctrls.next().ok() || qint64(scn.TRAN_NO.value().toDouble()) != m_formNo) {
        // A form without controls starts from its type's standard fields.
        if (store::Error e = addStandardFields(*m_db, rt::Decimal(static_cast<long long>(m_formNo)), std::int16_t(m_formType.toInt()))) {
            rt::message(QStringLiteral("Unable to create standard fields for form.|Retry function."), rt::kInformationWindow,
                rt::Icon::Exclamation);
            return false;
        }
    }
    bool detailArea = false;
    // The probe has used up the first record and standard fields may have been added since, so
    // reading starts over.
    ctrls.clearBuffer();
    scn.TRAN_NO = m_formNo;
    ctrls.setFrom(ctrls.info().keyIndex("TRAN_NO_KEY"), 1);
    while (ctrls.next().ok() && qint64(scn.TRAN_NO.value().toDouble()) == m_formNo) {
        const QString name = rt::clip(scn.FLDNAME.str());
        const int x = int(scn.XPOS.value().toDouble()), y = int(scn.YPOS.value().toDouble());
        if (scn.FLDTYPE == 100) {
            if (name.toUpper() == u"_PAPERSIZE") {
                m_page.load(scn);
                m_paperItemNo = scn.ITEMNO;
            }
            continue;
        }
        if (name.startsWith(QStringLiteral("_RB"))) {
            // Section outlines are drawn, never selected.
            const bool area = name.toUpper() == u"_RB_DETAILAREA";
            detailArea = detailArea || area;
            auto *box = m_scene->addRect(0, 0, scn.WIDTH / kUnit + 1, scn.HEIGHT / kUnit + 1,
                QPen(area ? QColor(255, 0, 0) : QColor(0, 128, 0), 0));
            box->setPos(shown(x) - 1, shown(y) - 1);
            // RPTSEC 1 to 6 goes to index 0 to 5. The edit functions rely on this: index 3 is
            // section 4 and index 5 is section 6.
            if (scn.RPTSEC >= 1 && scn.RPTSEC <= 6) {
                SectionOutline &s = m_sections[size_t(scn.RPTSEC - 1)];
                s = { box, int(scn.WIDTH), int(scn.HEIGHT), x, y, int(scn.ITEMNO), int(std::int16_t(scn.SYSTEM3)) };
            }
            continue;
        }
        if (name.startsWith(u'_') || scn.FLDTYPE < 1 || scn.FLDTYPE > 6)
            continue; // the form's other settings
        DesignControl c;
        c.kind = scn.FLDTYPE;
        c.textLine = rt::clip(scn.TEXTLINE.str());
        c.desc = c.kind == 2 ? c.textLine.left(130) : name;
        // The stored TEXTLINE of these kinds is not held here, and fill() leaves it alone in the
        // record.
        if (c.kind == 3 || c.kind == 4 || c.kind == 5)
            c.textLine = name;
        c.typeface = rt::clip(scn.TYPEFACE.str());
        c.fontColor = scn.FONTCOLOR;
        c.fontStyle = scn.FONTSTYLE;
        c.fontSize = scn.FONTSIZE;
        c.width = scn.WIDTH;
        c.height = scn.HEIGHT;
        c.xpos = x;
        c.ypos = y;
        c.stat = scn.STAT;
        c.itemNo = scn.ITEMNO;
        c.section = scn.RPTSEC;
        const int j = scn.JUSTIFICATION;
        c.justification = j == 11 || j == 12 || j == 13 ? j : 0;
        c.endOfPage = scn.RPTSEC == 7;
        c.lineNo = scn.SYSTEM4 == 0 && scn.RPTSEC == 4 ? 1 : scn.SYSTEM4;
        addItem(c);
        insertSorted(std::move(c));
    }
    menuAction(QStringLiteral("Form Detail Area"))->setVisible(detailArea);
    menuAction(QStringLiteral("Label Page Setup"))->setVisible(m_paperItemNo != 0);
    if (!m_controls.empty())
        setCurrent(0);
    return true;
}

void FormDesignWindow::addItem(DesignControl &c)
{
    c.id = m_nextId++;
    const QPen pen(Qt::black, 0);
    switch (c.kind) {
    case 3:
        c.item = m_scene->addLine(QLineF(), pen);
        break;
    case 4:
        c.item = m_scene->addRect(QRectF(), pen);
        break;
    case 5: {
        // A memo prints inside its stored rectangle: the caption is cut to it.
        auto *area = m_scene->addRect(QRectF(), QPen(Qt::lightGray, 0, Qt::DotLine));
        area->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
        auto *t = new QGraphicsSimpleTextItem(area);
        t->setScale(0.5);
        c.item = area;
        break;
    }
    case 6: {
        auto *frame = m_scene->addRect(QRectF(), pen);
        new QGraphicsPixmapItem(frame);
        c.item = frame;
        break;
    }
    default: {
        auto *t = m_scene->addSimpleText(QString());
        t->setScale(0.5);
        c.item = t;
        break;
    }
    }
    drawItem(c);
}

// For data fields and strings the item itself is the text; a memo has it as a child of its area.
// Lines, boxes and images give null, and drawItem() then skips the font settings.
QGraphicsSimpleTextItem *FormDesignWindow::captionOf(const DesignControl &c)
{
    if (auto *t = qgraphicsitem_cast<QGraphicsSimpleTextItem *>(c.item))
        return t;
    for (QGraphicsItem *child : c.item->childItems())
        if (auto *t = qgraphicsitem_cast<QGraphicsSimpleTextItem *>(child))
            return t;
    return nullptr;
}

QGraphicsPixmapItem *FormDesignWindow::pictureOf(const DesignControl &c)
{
    if (!c.item)
        return nullptr;
    for (QGraphicsItem *child : c.item->childItems())
        if (auto *p = qgraphicsitem_cast<QGraphicsPixmapItem *>(child))
            return p;
    return nullptr;
}

void FormDesignWindow::drawPicture(const DesignControl &c, QGraphicsPixmapItem &picture)
{
    // The file is read again only when the control names another one.
    const QString file = rt::clip(c.textLine);
    // The name of the file last read is kept in the item's data slot 0. A picture that is still
    // empty is tried again at each drawing, so a file that turns up later is shown.
    if (picture.data(0).toString() != file || picture.pixmap().isNull()) {
        QImage image(file);
        // On the server the image kept with the control shows where the file is not at hand.
        if (image.isNull() && c.itemNo > 0)
            image.loadFromData(kmdata::keptFormImage(*m_db, c.itemNo, file));
        picture.setPixmap(QPixmap::fromImage(image));
        picture.setData(0, file);
    }
    const QSizeF box(c.width / kUnit, c.height / kUnit);
    const QSizeF size = picture.pixmap().size();
    // Stretches the picture to its box without keeping proportions: 200 by 100 pixels in a box of
    // 1000 by 1000, which is 40 by 40 units, is scaled by 0.2 and 0.4. An empty picture would mean
    // a division by zero and an empty box a scale of zero, so both get the plain transform.
    picture.setTransform(size.isEmpty() || box.isEmpty()
            ? QTransform()
            : QTransform::fromScale(box.width() / size.width(), box.height() / size.height()));
}

void FormDesignWindow::drawItem(DesignControl &c)
{
    if (auto *line = qgraphicsitem_cast<QGraphicsLineItem *>(c.item)) {
        line->setLine(0, 0, c.width / kUnit, c.height / kUnit);
    } else if (auto *rect = qgraphicsitem_cast<QGraphicsRectItem *>(c.item)) {
        rect->setRect(0, 0, c.width / kUnit, c.height / kUnit);
        if (QGraphicsPixmapItem *picture = pictureOf(c))
            drawPicture(c, *picture);
    }
    if (QGraphicsSimpleTextItem *t = captionOf(c)) {
        t->setText(c.kind == 1 || c.kind == 5 ? fieldCaption(c.desc, c.textLine) : c.desc);
        QFont f = t->font();
        if (!c.typeface.isEmpty())
            f.setFamily(c.typeface);
        if (c.fontSize > 0)
            f.setPointSize(c.fontSize);
        // fontStyle holds the weight below 0x1000, with 0x1000 for italic and 0x2000 for
        // underline. Bold italic is 700 + 4096 = 4796; its remainder by 4096 is 700 again, so it
        // shows as bold.
        f.setBold(c.fontStyle % 0x1000 >= 700);
        f.setItalic(c.fontStyle & 0x1000);
        f.setUnderline(c.fontStyle & 0x2000);
        t->setFont(f);
        t->setBrush(storedColour(c.fontColor));
    }
    c.item->setPos(shown(c.xpos), shown(c.ypos));
    c.item->setVisible(!(m_hideNotActive && c.stat == 0));
}

// Puts the control at its place by sortsBefore() and returns the index, without making it current.
// With entry 3 current, an insertion at 1 moves that entry to 4 and m_current follows. addItem()
// must have given the id before.
int FormDesignWindow::insertSorted(DesignControl c)
{
    const int currentId = m_current >= 0 ? m_controls[size_t(m_current)].id : 0;
    const int id = c.id;
    auto at = std::upper_bound(m_controls.begin(), m_controls.end(), c, sortsBefore);
    const int index = int(at - m_controls.begin());
    m_controls.insert(at, std::move(c));
    // The current control stays the same one after the list moved.
    if (currentId && currentId != id && m_current >= index)
        ++m_current;
    return index;
}

// Lines, boxes, memos and images take their size from the entry. Data fields and strings are
// measured on the canvas, so their size follows caption and font and not the stored width and
// height.
QRectF FormDesignWindow::shownRect(const DesignControl &c) const
{
    const QPointF corner(shown(c.xpos), shown(c.ypos));
    if (c.kind == 3 || c.kind == 4 || c.kind == 5 || c.kind == 6 || !c.item)
        return QRectF(corner, QSizeF(c.width / kUnit, c.height / kUnit));
    const QRectF r = c.item->sceneBoundingRect();
    return QRectF(corner, r.size());
}

// Returns the index of the first match in list order, or -1. Boxes and images answer only on their
// four edges, so controls inside them can be reached.
int FormDesignWindow::hitAt(QPointF p) const
{
    for (size_t i = 0; i < m_controls.size(); ++i) {
        const DesignControl &c = m_controls[i];
        if (c.item && !c.item->isVisible())
            continue;
        const QRectF r = shownRect(c);
        const qreal X = r.left(), Y = r.top(), W = r.width(), H = r.height();
        const bool across = X <= p.x() && p.x() <= X + W, down = Y <= p.y() && p.y() <= Y + H;
        if (c.kind == 4 || c.kind == 6) {
            // Exact comparison works because pressAt() rounds the point and these rectangles lie
            // on whole units. A box stored at 1000 with width 1000 has its vertical edges at 52
            // and 92.
            if (((p.y() == Y || p.y() == Y + H) && across) || ((p.x() == X || p.x() == X + W) && down))
                return int(i);
        } else if (across && down) {
            return int(i);
        }
    }
    return -1;
}

void FormDesignWindow::setCurrent(int index)
{
    m_current = index;
    if (index < 0 || size_t(index) >= m_controls.size()) {
        m_current = -1;
        m_highlight->hide();
    } else {
        const QRectF r = shownRect(m_controls[size_t(index)]);
        m_highlight->setRect(r.left() - 1, r.top() - 1, r.width() + 1, r.height() + 1);
        m_highlight->show();
    }
    tellProperties();
}

void FormDesignWindow::placeItem(DesignControl &c)
{
    c.item->setPos(shown(c.xpos), shown(c.ypos));
    setCurrent(m_current);
}

void FormDesignWindow::canvasPress(QPointF scenePos)
{
    pressAt(scenePos);
}

void FormDesignWindow::canvasMove(QPointF du)
{
    const QPointF p(std::round(du.x()), std::round(du.y()));
    m_position->setText(QStringLiteral("Cursor: %1,%2").arg(stored(p.x())).arg(stored(p.y())));
    moveTo(du);
}

bool FormDesignWindow::canvasKey(int key)
{
    switch (key) {
    case Qt::Key_Left: moveBy(-1, 0); return true;
    case Qt::Key_Right: moveBy(1, 0); return true;
    case Qt::Key_Up: moveBy(0, -1); return true;
    case Qt::Key_Down: moveBy(0, 1); return true;
    case Qt::Key_Delete: removeCurrent(); return true;
    default: return false;
    }
}

void FormDesignWindow::pressAt(QPointF du)
{
    const QPointF p(std::round(du.x()), std::round(du.y()));
    // The exchange clears m_placing as it reads it, so one menu choice places one control and the
    // next press selects again.
    if (const int kind = std::exchange(m_placing, 0)) {
        place(kind, p);
        setCursorShape(Qt::ArrowCursor);
        return;
    }
    const int hit = hitAt(p);
    // A press on nothing keeps the highlighted control current.
    if (hit < 0)
        return;
    setCurrent(hit);
    m_dragging = true;
    const QRectF r = shownRect(m_controls[size_t(hit)]);
    // The grip point inside the control; moveTo() subtracts it, so the control's corner does not
    // jump to the pointer.
    m_offset = p - r.topLeft();
    setCursorShape(Qt::SizeAllCursor);
}

void FormDesignWindow::moveTo(QPointF du)
{
    if (!m_dragging || m_current < 0)
        return;
    DesignControl &c = m_controls[size_t(m_current)];
    const QRectF r = shownRect(c);
    // With the pointer at 60 and an offset of 5, left is 55 and xpos becomes (55 - 12) * 25 =
    // 1075. Positions set from whole units are multiples of 25, so a control stored at 1010 loses
    // its rest when dragged.
    const int left = int(std::round(du.x() - m_offset.x())), top = int(std::round(du.y() - m_offset.y()));
    // Each direction moves on its own: held at one edge, the control still follows the other way.
    if (left >= kCorner && left + r.width() <= kRight)
        c.xpos = (left - kCorner) * kUnit;
    if (top >= kCorner && top + r.height() <= kBottom)
        c.ypos = (top - kCorner) * kUnit;
    placeItem(c);
}

void FormDesignWindow::release()
{
    m_dragging = false;
    setCursorShape(Qt::ArrowCursor);
}

// One arrow key step is a canvas unit, 25 thousandths of an inch. It is added to the stored value
// and so keeps a rest: 1010 becomes 1035. A step that would leave the page is dropped, and keys do
// nothing during a drag.
void FormDesignWindow::moveBy(int dx, int dy)
{
    if (m_dragging || m_current < 0)
        return;
    DesignControl &c = m_controls[size_t(m_current)];
    const QRectF r = shownRect(c);
    const qreal left = r.left() + dx, top = r.top() + dy;
    if (dx && left >= kCorner && left + r.width() <= kRight)
        c.xpos += dx * kUnit;
    if (dy && top >= kCorner && top + r.height() <= kBottom)
        c.ypos += dy * kUnit;
    placeItem(c);
}

void FormDesignWindow::massMove(int dx, int dy)
{
    // Held at an edge, a control is stored where the canvas shows it.
    const auto moved = [](int pos, int distance, qreal size, int far) {
        const int to = pos + distance;
        // A box 1000 wide at 8000, moved by 1000, would show at 372 and end at 412, past 371; it
        // is set to (371 - 40 - 12) * 25 = 7975 instead.
        if (shown(to) + size > far)
            return int((far - size - kCorner) * kUnit);
        return shown(to) < kCorner ? 0 : to;
    };
    for (DesignControl &c : m_controls) {
        const QRectF r = shownRect(c);
        c.xpos = moved(c.xpos, dx, std::max<qreal>(r.width(), 0), kRight);
        c.ypos = moved(c.ypos, dy, std::max<qreal>(r.height(), 0), kBottom);
        c.item->setPos(shown(c.xpos), shown(c.ypos));
    }
    setCurrent(m_current);
}

void FormDesignWindow::hideNotActive(bool hide)
{
    m_hideNotActive = hide;
    if (QAction *a = menuAction(QStringLiteral("Hide Not Active")))
        a->setChecked(hide);
    for (DesignControl &c : m_controls)
        c.item->setVisible(!(hide && c.stat == 0));
}

// Creates a control with the starting values of its kind; a kind without a case here returns
// before anything is added. itemNo stays 0, which makes save() insert a record for it.
void FormDesignWindow::place(int kind, QPointF du)
{
    DesignControl c;
    c.kind = kind;
    c.xpos = stored(std::round(du.x()));
    c.ypos = stored(std::round(du.y()));
    if (m_defaultFontChosen) {
        c.typeface = m_defaultFont.family();
        c.fontSize = m_defaultFont.pointSize();
        c.fontStyle = (m_defaultFont.bold() ? 700 : 400) | (m_defaultFont.italic() ? 0x1000 : 0)
            | (m_defaultFont.underline() ? 0x2000 : 0);
    }
    switch (kind) {
    case 2:
        c.desc = c.textLine = QStringLiteral("String");
        c.justification = 12;
        break;
    case 3:
        c.desc = c.textLine = QStringLiteral("Line");
        c.width = 1500;
        break;
    case 4:
        c.desc = c.textLine = QStringLiteral("Box");
        c.width = c.height = 1000;
        break;
    case 6:
        c.desc = QStringLiteral("Image");
        c.textLine = QStringLiteral("Image.jpg");
        c.width = c.height = 1000;
        break;
    default:
        return;
    }
    addItem(c);
    // The new control is the current one and highlighted.
    setCurrent(insertSorted(std::move(c)));
}

// Takes the control off the page and out of the list; its record goes when save() finds no entry
// for it. Returns false when nothing is current or the user declines.
bool FormDesignWindow::removeCurrent()
{
    if (m_current < 0)
        return false;
    DesignControl &c = m_controls[size_t(m_current)];
    if ((c.kind == 1 || c.kind == 5)
        && rt::message(QStringLiteral("Confirm to delete data field control?||After deleted, if you want to put back "
                                      "this field, go to Data Field Setup function to put it back."),
               rt::kInformationWindow, rt::Icon::Exclamation, rt::ButtonSet::YesNo)
            != rt::Button::Yes)
        return false;
    delete c.item;
    m_controls.erase(m_controls.begin() + m_current);
    setCurrent(m_controls.empty() ? -1 : 0);
    return true;
}

// Takes over the edited values except id, canvas item, item number and kind, which stay with the
// control. save() matches records by item number, so an entry must not change it.
void FormDesignWindow::applyEntry(const DesignControl &entry)
{
    if (m_current < 0)
        return;
    DesignControl c = entry;
    DesignControl &was = m_controls[size_t(m_current)];
    c.id = was.id;
    c.item = was.item;
    c.itemNo = was.itemNo;
    c.kind = was.kind;
    drawItem(c);
    if (c.desc == was.desc) {
        was = std::move(c);
        setCurrent(m_current);
        return;
    }
    // A new description moves the control to its place in the list.
    m_controls.erase(m_controls.begin() + m_current);
    // No index is current while the entry is out of the list, so insertSorted() has nothing to
    // shift; setCurrent() then picks the new place.
    m_current = -1;
    setCurrent(insertSorted(std::move(c)));
}

void FormDesignWindow::editDetailArea()
{
    SectionOutline &area = m_sections[5];
    if (!ReportDetailArea::run(area.height, area.ypos, this) || !area.box)
        return;
    QRectF r = area.box->rect();
    r.setHeight(area.height / kUnit + 1);
    area.box->setRect(r);
    area.box->setPos(area.box->pos().x(), shown(area.ypos) - 1);
}

void FormDesignWindow::editDetailLine()
{
    ReportDetailLine::run(m_formType.toInt(), m_sections[3].setting, this);
}

void FormDesignWindow::editPageSetup()
{
    ReportPaperSetup::run(m_page, this);
}

void FormDesignWindow::editMassMove()
{
    int dx = 0, dy = 0;
    if (ReportMassMove::run(dx, dy, this) == 1)
        massMove(dx, dy);
}

namespace
{

// Copies an entry into the SYSCTRL buffer for updates and inserts alike. What it leaves alone
// survives from the record: the field name of data fields, memos, strings and images, and the
// TEXTLINE of memos, lines and boxes.
void fill(kmdata::SYSCTRL_Record &scn, const DesignControl &c, qint64 formNo, const QString &formType)
{
    if (c.kind == 1 || c.kind == 6)
        scn.TEXTLINE = c.textLine;
    else if (c.kind == 2)
        scn.TEXTLINE = c.desc;
    else if (c.kind == 3 || c.kind == 4)
        scn.FLDNAME = c.desc.left(20);
    scn.TRAN_NO = formNo;
    scn.WIDTH = c.width;
    scn.HEIGHT = c.height;
    scn.XPOS = c.xpos;
    scn.YPOS = c.ypos;
    scn.FLDTYPE = std::uint8_t(c.kind);
    scn.STAT = std::uint8_t(c.stat);
    scn.TYPEFACE = c.typeface;
    scn.FONTCOLOR = c.fontColor;
    scn.FONTSTYLE = c.fontStyle;
    scn.FONTSIZE = c.fontSize;
    scn.JUSTIFICATION = std::uint8_t(c.justification);
    // On form type 40 a string, line or box goes to section 7 when it prints at the end of the
    // page and to section 1 otherwise; load() turns 7 back into endOfPage. In other cases the
    // entry's own section is written.
    scn.RPTSEC = std::uint8_t(formType == u"40" && c.kind >= 2 && c.kind <= 4 ? (c.endOfPage ? 7 : 1) : c.section);
    scn.SYSTEM4 = std::uint8_t(c.lineNo);
}

} // namespace

// Writes the page to SYSCTRL in one transaction: existing records are updated or removed, then new
// entries are added, then a missing label page record. e carries the first error through these
// steps, and the later ones are skipped. Item numbers in the members change only after the commit,
// so a failed save can be repeated.
bool FormDesignWindow::save()
{
    abc::FileManager &ctrls = kmdata::Access_SYSCTRL(*m_db);
    auto &scn = kmdata::SYSCTRL_RECORD(*m_db);
    std::vector<std::pair<int, int>> added; // control id, item number drawn
    int paperItemNo = m_paperItemNo;
    store::Error e = GV_CHKOPEN.OPENFILE(ctrls);
    if (e.ok()) {
        store::Transaction unit(m_db->session(), { ctrls.fileName() });
        e = unit.error();
        // The form's records as they are: changed ones written back, removed ones deleted.
        std::vector<int> itemNos;
        if (e.ok()) {
            // The numbers are collected first, because fetching and updating inside this loop
            // could disturb the position that next() reads from.
            ctrls.clearBuffer();
            scn.TRAN_NO = m_formNo;
            ctrls.setFrom(ctrls.info().keyIndex("TRAN_NO_KEY"), 1);
            while (ctrls.next().ok() && qint64(scn.TRAN_NO.value().toDouble()) == m_formNo)
                itemNos.push_back(scn.ITEMNO);
        }
        const int itemKey = ctrls.info().keyIndex("ITEMNO_KEY");
        for (int itemNo : itemNos) {
            if (!e.ok())
                break;
            ctrls.clearBuffer();
            scn.ITEMNO = itemNo;
            if (!(e = ctrls.fetch(itemKey)).ok())
                break;
            const QString name = rt::clip(scn.FLDNAME.str());
            // A record is matched to an entry, to a section outline or to the page record, in that
            // order. One that matches none was removed on the page and is deleted, unless its name
            // starts with an underscore: those settings stay untouched.
            auto it = std::find_if(m_controls.begin(), m_controls.end(), [&](const DesignControl &c) { return c.itemNo == itemNo; });
            auto outline = std::find_if(m_sections.begin(), m_sections.end(),
                [&](const SectionOutline &s) { return s.box && s.itemNo == itemNo; });
            if (it != m_controls.end()) {
                fill(scn, *it, m_formNo, m_formType);
                e = ctrls.update();
                // The image goes to the database on the server, for the other workstations.
                if (e.ok() && it->kind == 6)
                    e = kmdata::keepFormImage(*m_db, itemNo, scn.TEXTLINE.str());
            } else if (outline != m_sections.end() && name.startsWith(QStringLiteral("_RB"))) {
                scn.WIDTH = outline->width;
                scn.HEIGHT = outline->height;
                scn.XPOS = outline->xpos;
                scn.YPOS = outline->ypos;
                if (scn.RPTSEC >= 1 && scn.RPTSEC <= 6)
                    scn.SYSTEM3 = m_sections[size_t(scn.RPTSEC - 1)].setting;
                e = ctrls.update();
            } else if (itemNo == m_paperItemNo) {
                m_page.store(scn);
                scn.FLDTYPE = 100;
                e = ctrls.update();
            } else if (!name.startsWith(u'_')) {
                // The image is kept by item number, so it goes before the record that has the
                // number.
                if (scn.FLDTYPE == 6)
                    e = kmdata::removeFormImage(*m_db, itemNo);
                if (e.ok())
                    e = ctrls.remove();
            }
        }
        for (const DesignControl &c : m_controls) {
            if (!e.ok() || c.itemNo != 0)
                continue;
            // Cleared so that nothing of the record handled before gets into the new one. FLDNAME
            // is set here because fill() sets it for lines and boxes only.
            ctrls.clearBuffer();
            scn.FLDNAME = c.desc.left(20);
            fill(scn, c, m_formNo, m_formType);
            if ((e = ctrls.insert()).ok() && c.kind == 6)
                e = kmdata::keepFormImage(*m_db, scn.ITEMNO, scn.TEXTLINE.str());
            // Noted by id and not yet written to the entry: after a rollback the number would
            // stand for no record, and the next save would pass the control over.
            if (e.ok())
                added.emplace_back(c.id, int(scn.ITEMNO));
        }
        // A label form keeps its sheet in a "_PAPERSIZE" record; a form without one gets an empty one.
        const int type = m_formType.toInt();
        if (e.ok() && m_paperItemNo == 0 && type >= 50 && type <= 59) {
            LabelPageSetup empty { 0, 0, 0, 0, 0, 0, 0, 0, QString(), 0 };
            ctrls.clearBuffer();
            scn.FLDNAME = QStringLiteral("_PAPERSIZE");
            scn.TRAN_NO = m_formNo;
            empty.store(scn);
            scn.FLDTYPE = 100;
            if ((e = ctrls.insert()).ok())
                paperItemNo = scn.ITEMNO;
        }
        if (e.ok())
            e = unit.commit();
        else
            unit.rollback();
    }
    if (!e.ok()) {
        rt::message(QStringLiteral("Unable to update sysctrl."), rt::kInformationWindow, rt::Icon::Exclamation);
        return false;
    }
    // Saved again, the new controls are now records of the form.
    for (DesignControl &c : m_controls)
        for (const auto &[id, itemNo] : added)
            if (c.id == id)
                c.itemNo = itemNo;
    m_paperItemNo = paperItemNo;
    menuAction(QStringLiteral("Label Page Setup"))->setVisible(m_paperItemNo != 0);
    return true;
}

// Asks on each close, whether or not something changed. No closes without writing; Cancel, or Yes
// with a failed save, keeps the window open.
void FormDesignWindow::closeEvent(QCloseEvent *event)
{
    const rt::Button answer = rt::message(QStringLiteral("Do you like to save form format."), rt::kInformationWindow,
        rt::Icon::Question, rt::ButtonSet::YesNoCancel);
    if (answer == rt::Button::Cancel || (answer == rt::Button::Yes && !save())) {
        event->ignore();
        return;
    }
    if (m_properties)
        m_properties->close();
    event->accept();
}

void FormDesignWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The page opens at its top left corner, with both rulers in sight.
    m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->minimum());
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->minimum());
}

FormDesignWindow *FormDesignWindow::openOn(qint64 formNo)
{
    return openWindows().value(formNo).data();
}

// Opens a form in the MDI area, or as a window of its own when area is null. A form that is
// already open is brought to the front with its unsaved changes.
void FormDesignWindow::start(QMdiArea *area, const QString &formType, const QString &formName, qint64 formNo)
{
    if (FormDesignWindow *open = openOn(formNo)) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget()))
            area->setActiveSubWindow(sub);
        open->raise();
        open->activateWindow();
        return;
    }
    auto *w = new FormDesignWindow(formType, formName, formNo);
    if (!w->load()) {
        delete w;
        return;
    }
    if (area) {
        QMdiSubWindow *sub = area->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(840, 700);
        sub->show();
    } else {
        w->show();
    }
}
