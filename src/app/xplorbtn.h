#pragma once
// A flat toolbar button that is enabled only while the pointer is over it, so
// it shows just its glyph elsewhere and a raised frame (white left edge, dark
// bottom and right edges) under the pointer; it can be clicked only then.
#include <QAbstractButton>
#include <QPixmap>

class TExplorerButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TExplorerButton(QWidget *owner = nullptr);

    // When true the pointer's entry never enables the button, so it never
    // reacts to clicks.
    bool Disable = false;

    QPixmap Glyph() const { return m_glyph; }
    void setGlyph(const QPixmap &glyph);
    QString Hint() const { return toolTip(); }
    void setHint(const QString &hint) { setToolTip(hint); }

    QSize sizeHint() const override { return QSize(33, 33); }

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QPixmap m_glyph;
};
