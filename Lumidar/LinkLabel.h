#pragma once

#include <QColor>
#include <QLabel>

// A link label of the status page: blue underlined text under the hand
// pointer. It reports clicks, the pointer moving over it and leaving it, so
// the form can run the click and hover handlers.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

    static QColor linkColor() { return QColor(0, 0, 255); }

    // The font colour (Font.Color).
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

signals:
    void clicked();
    void mouseMoved();
    void mouseLeft();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_color;
};
