#pragma once

#include <QPushButton>
#include <QString>

// Push button painted from state pictures named after a base path:
// base.png (normal, also when disabled), base_hover.png (mouse over),
// base_press.png (pressed, and checked when checkable). Text set with
// setText() is drawn centred over the picture. Emits the inherited
// clicked(false) when a left press is released inside the button.
class cButton : public QPushButton
{
    Q_OBJECT
public:
    enum State
    {
        StateNormal = 0,
        StateHover = 1,
        StatePressed = 2
    };

    explicit cButton(QWidget *parent = nullptr);

    // Takes the fixed size of base.png. When that picture cannot be loaded the
    // button keeps a text-sized geometry so it can still be seen and clicked.
    void setImage(QString base);
    QString imageBase() const { return m_base; }

    // setChecked(on) and repaint; a checkable button that is checked shows the
    // press picture wherever the mouse is.
    void setCheckedState(bool on);

    int state() const { return m_state; }
    // The file the next paint draws (depends on state, checked and enabled).
    QString currentImageFile() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_state = StateNormal;
    QString m_base;
    bool m_pressedInside = false;
    bool m_checked = false;
};
