#pragma once

#include <QLabel>

// A label that reports a press of any mouse button as clicked().
class cLabel : public QLabel
{
    Q_OBJECT
public:
    explicit cLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
