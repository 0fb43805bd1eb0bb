#pragma once

// A bar chart of one series, drawn with QPainter: one shaded cylinder bar per category, its value
// above it in a number picture, the category labels under the axis. No legend, and the scale runs
// from 0 to the largest value (not normalised).

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace ui
{

class BarChart : public QWidget
{
public:
    struct Bar {
        QString label;
        qint64 value = 0;
    };

    explicit BarChart(QWidget *parent = nullptr);

    void setSeries(const QString &name, const QColor &color);
    const QString &seriesName() const { return m_series; }
    const QColor &color() const { return m_color; }
    // The picture the values show in ("@N10").
    void setValuePicture(const QString &picture) { m_picture = picture; }
    const QString &valuePicture() const { return m_picture; }

    void setBars(std::vector<Bar> bars);
    const std::vector<Bar> &bars() const { return m_bars; }

    QSize minimumSizeHint() const override { return { 320, 220 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_series;
    QColor m_color = Qt::blue;
    QString m_picture = QStringLiteral("@N10");
    std::vector<Bar> m_bars;
};

} // namespace ui
