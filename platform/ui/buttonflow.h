#pragma once

// A row of buttons that goes on in a second line (and more) where the window is too narrow for
// it, so that no button lies beyond the window's edge on a small screen.

#include <QLayout>
#include <QList>

class QBoxLayout;
class QWidget;

namespace ui
{

class ButtonFlow : public QLayout
{
public:
    explicit ButtonFlow(QWidget *parent = nullptr);
    ~ButtonFlow() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
};

// Puts the widgets of `row` (a row of `into`, in its order; stretches and spacings go) into a
// flow in the row's place.
void flowRow(QBoxLayout &into, QBoxLayout *row);

} // namespace ui
