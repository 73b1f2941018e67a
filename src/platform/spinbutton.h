#pragma once
// A spin button: an up arrow over a down arrow. Holding an arrow repeats its
// click, first after 400 ms and then every 100 ms, while the pointer stays on it.
#include <QTimer>
#include <QWidget>
#include <functional>

class SpinButton : public QWidget {
    Q_OBJECT
public:
    explicit SpinButton(QWidget *parent = nullptr);
    std::function<void()> OnUpClick;
    std::function<void()> OnDownClick;

    static constexpr int FirstDelay = 400;
    static constexpr int RepeatDelay = 100;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    enum Half { None, Up, Down };
    Half halfAt(const QPoint &p) const;
    void fire();

    Half m_pressed = None;
    bool m_inside = false;
    QTimer m_repeat;
};
