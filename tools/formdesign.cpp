#include "tools/formdesign.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "sys/lookups/printforms.h"

#include <QAction>
#include <QCloseEvent>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPen>
#include <QScrollBar>
#include <QShowEvent>

#include <algorithm>

namespace
{

// The canvas: one dialog unit is 25 thousandths of an inch; the page corner at (12, 12).
constexpr int kUnit = 25;
constexpr int kCorner = 12;
constexpr int kRight = 371;
constexpr int kBottom = 491;
constexpr qreal kPixelsPerUnit = 2.0;

int shown(int stored)
{
    return stored / kUnit + kCorner;
}
int stored(qreal shownUnits)
{
    return int((shownUnits - kCorner) * kUnit);
}

QMap<qint64, QPointer<FormDesignWindow>> &openWindows()
{
    static QMap<qint64, QPointer<FormDesignWindow>> windows;
    return windows;
}

bool sortsBefore(const DesignControl &a, const DesignControl &b)
{
    const int c = QString::compare(a.desc, b.desc, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.id < b.id;
}

} // namespace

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

FormDesignWindow::FormDesignWindow(const QString &formType, const QString &formName, qint64 formNo, QWidget *parent)
    : QGraphicsView(parent)
    , m_db(std::make_unique<abc::Context>(kmdata::registry()))
    , m_scene(new QGraphicsScene(this))
    , m_formType(formType.trimmed())
    , m_formName(rt::clip(formName))
    , m_formNo(formNo)
{
    setObjectName(QStringLiteral("DesignPrePrintForm"));
    setWindowTitle(QStringLiteral("Design Form: ") + m_formName);
    setAttribute(Qt::WA_DeleteOnClose);
    m_scene->setSceneRect(0, 0, kRight + 20, kBottom + 20);
    setScene(m_scene);
    scale(kPixelsPerUnit, kPixelsPerUnit);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMouseTracking(true);
    drawRulers();
    m_highlight = m_scene->addRect(QRectF(), QPen(QColor(255, 0, 255), 0));
    m_highlight->setZValue(10);
    m_highlight->hide();
    openWindows()[m_formNo] = this;
    // The design menu, on the canvas.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    const struct {
        const char *text;
        int kind;
    } kinds[] = { { "&String", 2 }, { "&Line", 3 }, { "&Box", 4 }, { "&Image", 6 } };
    for (const auto &k : kinds) {
        auto *a = new QAction(QString::fromLatin1(k.text), this);
        a->setObjectName(QString::fromLatin1(k.text).remove(u'&'));
        const int kind = k.kind;
        connect(a, &QAction::triggered, this, [this, kind] {
            startPlacing(kind);
            viewport()->setCursor(Qt::CrossCursor);
        });
        addAction(a);
    }
    auto *del = new QAction(QStringLiteral("&Delete"), this);
    connect(del, &QAction::triggered, this, [this] { removeCurrent(); });
    addAction(del);
    auto *exit = new QAction(QStringLiteral("E&xit"), this);
    connect(exit, &QAction::triggered, this, [this] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    addAction(exit);
    resize(800, 600);
}

FormDesignWindow::~FormDesignWindow()
{
    if (openWindows().value(m_formNo) == this)
        openWindows().remove(m_formNo);
}

void FormDesignWindow::drawRulers()
{
    m_scene->addRect(kCorner, kCorner, kRight - kCorner, kBottom - kCorner, QPen(Qt::lightGray, 0));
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
    if (!ctrls.next().ok() || qint64(scn.TRAN_NO.value().toDouble()) != m_formNo) {
        // A form without controls starts from its type's standard fields.
        if (store::Error e = addStandardFields(*m_db, rt::Decimal(static_cast<long long>(m_formNo)), std::int16_t(m_formType.toInt()))) {
            rt::message(QStringLiteral("Unable to create standard fields for form.|Retry function."), rt::kInformationWindow,
                rt::Icon::Exclamation);
            return false;
        }
    }
    ctrls.clearBuffer();
    scn.TRAN_NO = m_formNo;
    ctrls.setFrom(ctrls.info().keyIndex("TRAN_NO_KEY"), 1);
    while (ctrls.next().ok() && qint64(scn.TRAN_NO.value().toDouble()) == m_formNo) {
        const QString name = rt::clip(scn.FLDNAME.str());
        const int x = int(scn.XPOS.value().toDouble()), y = int(scn.YPOS.value().toDouble());
        if (name.startsWith(u'_')) {
            // Section outlines are drawn, never selected; other "_" records are the form's settings.
            if (name.startsWith(QStringLiteral("_RB_"))) {
                const QColor colour = name == u"_RB_DETAILAREA" ? QColor(255, 0, 0) : QColor(0, 128, 0);
                m_scene->addRect(shown(x) - 1, shown(y) - 1, scn.WIDTH / kUnit + 1, scn.HEIGHT / kUnit + 1, QPen(colour, 0));
            }
            continue;
        }
        DesignControl c;
        c.kind = scn.FLDTYPE;
        c.textLine = rt::clip(scn.TEXTLINE.str());
        c.desc = c.kind == 2 ? c.textLine : name;
        c.width = scn.WIDTH;
        c.height = scn.HEIGHT;
        c.xpos = x;
        c.ypos = y;
        c.stat = scn.STAT;
        c.itemNo = scn.ITEMNO;
        c.section = scn.RPTSEC;
        c.endOfPage = m_formType == u"40" && scn.RPTSEC == 7;
        c.lineNo = scn.SYSTEM4;
        insertSorted(std::move(c));
    }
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
        c.item = m_scene->addLine(0, 0, c.width / kUnit, c.height / kUnit, pen);
        break;
    case 4:
    case 6:
        c.item = m_scene->addRect(0, 0, c.width / kUnit, c.height / kUnit, pen);
        break;
    default: {
        const QString text = c.kind == 1 || c.kind == 5 ? fieldCaption(c.desc, c.textLine) : c.desc;
        auto *t = m_scene->addSimpleText(text);
        t->setScale(0.5);
        c.item = t;
        break;
    }
    }
    c.item->setPos(shown(c.xpos), shown(c.ypos));
}

void FormDesignWindow::insertSorted(DesignControl c)
{
    addItem(c);
    const QString currentDesc = m_current >= 0 ? m_controls[size_t(m_current)].desc : QString();
    const int currentId = m_current >= 0 ? m_controls[size_t(m_current)].id : 0;
    auto at = std::upper_bound(m_controls.begin(), m_controls.end(), c, sortsBefore);
    m_controls.insert(at, std::move(c));
    // The current control stays the same one after the list moved.
    if (currentId)
        for (size_t i = 0; i < m_controls.size(); ++i)
            if (m_controls[i].id == currentId)
                m_current = int(i);
    Q_UNUSED(currentDesc);
}

QRectF FormDesignWindow::shownRect(const DesignControl &c) const
{
    const QPointF corner(shown(c.xpos), shown(c.ypos));
    if (c.kind == 3 || c.kind == 4 || c.kind == 6 || !c.item)
        return QRectF(corner, QSizeF(c.width / kUnit, c.height / kUnit));
    const QRectF r = c.item->sceneBoundingRect();
    return QRectF(corner, r.size());
}

int FormDesignWindow::hitAt(QPointF p) const
{
    for (size_t i = 0; i < m_controls.size(); ++i) {
        const DesignControl &c = m_controls[i];
        const QRectF r = shownRect(c);
        const qreal X = r.left(), Y = r.top(), W = r.width(), H = r.height();
        const bool across = X <= p.x() && p.x() <= X + W, down = Y <= p.y() && p.y() <= Y + H;
        if (c.kind == 4 || c.kind == 6) {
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
        return;
    }
    const QRectF r = shownRect(m_controls[size_t(index)]);
    m_highlight->setRect(r.left() - 1, r.top() - 1, r.width() + 1, r.height() + 1);
    m_highlight->show();
}

void FormDesignWindow::placeItem(DesignControl &c)
{
    c.item->setPos(shown(c.xpos), shown(c.ypos));
    setCurrent(m_current);
}

void FormDesignWindow::pressAt(QPointF du)
{
    const QPointF p(std::round(du.x()), std::round(du.y()));
    if (const int kind = std::exchange(m_placing, 0)) {
        place(kind, p);
        viewport()->unsetCursor();
        return;
    }
    const int hit = hitAt(p);
    // A press on nothing keeps the highlighted control current.
    if (hit < 0)
        return;
    setCurrent(hit);
    m_dragging = true;
    const QRectF r = shownRect(m_controls[size_t(hit)]);
    m_offset = p - r.topLeft();
    viewport()->setCursor(Qt::SizeAllCursor);
}

void FormDesignWindow::moveTo(QPointF du)
{
    if (!m_dragging || m_current < 0)
        return;
    DesignControl &c = m_controls[size_t(m_current)];
    const QRectF r = shownRect(c);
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
    viewport()->unsetCursor();
}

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

void FormDesignWindow::place(int kind, QPointF du)
{
    DesignControl c;
    c.kind = kind;
    c.xpos = stored(std::round(du.x()));
    c.ypos = stored(std::round(du.y()));
    switch (kind) {
    case 2:
        c.desc = c.textLine = QStringLiteral("String");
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
    const int id = m_nextId;
    insertSorted(std::move(c));
    // The new control is the current one and highlighted.
    for (size_t i = 0; i < m_controls.size(); ++i)
        if (m_controls[i].id == id)
            setCurrent(int(i));
}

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

namespace
{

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
    scn.RPTSEC = std::uint8_t(formType == u"40" && c.kind >= 2 && c.kind <= 4 ? (c.endOfPage ? 7 : 1) : c.section);
    scn.SYSTEM4 = std::uint8_t(c.lineNo);
}

} // namespace

bool FormDesignWindow::save()
{
    abc::FileManager &ctrls = kmdata::Access_SYSCTRL(*m_db);
    auto &scn = kmdata::SYSCTRL_RECORD(*m_db);
    store::Error e = GV_CHKOPEN.OPENFILE(ctrls);
    if (e.ok()) {
        store::Transaction unit(m_db->session(), { ctrls.fileName() });
        e = unit.error();
        // The form's records as they are: changed ones written back, removed ones deleted.
        std::vector<int> itemNos;
        if (e.ok()) {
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
            auto it = std::find_if(m_controls.begin(), m_controls.end(), [&](const DesignControl &c) { return c.itemNo == itemNo; });
            if (it != m_controls.end()) {
                fill(scn, *it, m_formNo, m_formType);
                e = ctrls.update();
            } else if (!rt::clip(scn.FLDNAME.str()).startsWith(u'_')) {
                e = ctrls.remove();
            }
        }
        for (const DesignControl &c : m_controls) {
            if (!e.ok() || c.itemNo != 0)
                continue;
            ctrls.clearBuffer();
            scn.FLDNAME = c.desc.left(20);
            fill(scn, c, m_formNo, m_formType);
            e = ctrls.insert();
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
    return true;
}

static QPointF toUnits(QGraphicsView *view, const QPoint &pos)
{
    return view->mapToScene(pos);
}

void FormDesignWindow::mousePressEvent(QMouseEvent *event)
{
    pressAt(toUnits(this, event->position().toPoint()));
}

void FormDesignWindow::mouseMoveEvent(QMouseEvent *event)
{
    moveTo(toUnits(this, event->position().toPoint()));
}

void FormDesignWindow::mouseReleaseEvent(QMouseEvent *)
{
    release();
}

void FormDesignWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left: moveBy(-1, 0); break;
    case Qt::Key_Right: moveBy(1, 0); break;
    case Qt::Key_Up: moveBy(0, -1); break;
    case Qt::Key_Down: moveBy(0, 1); break;
    case Qt::Key_Delete: removeCurrent(); break;
    default: QGraphicsView::keyPressEvent(event); return;
    }
    event->accept();
}

void FormDesignWindow::closeEvent(QCloseEvent *event)
{
    const rt::Button answer = rt::message(QStringLiteral("Do you like to save form format."), rt::kInformationWindow,
        rt::Icon::Question, rt::ButtonSet::YesNoCancel);
    if (answer == rt::Button::Cancel || (answer == rt::Button::Yes && !save())) {
        event->ignore();
        return;
    }
    event->accept();
}

void FormDesignWindow::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    // The page opens at its top left corner, with both rulers in sight.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

FormDesignWindow *FormDesignWindow::openOn(qint64 formNo)
{
    return openWindows().value(formNo).data();
}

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
        sub->resize(820, 640);
        sub->show();
    } else {
        w->show();
    }
}
