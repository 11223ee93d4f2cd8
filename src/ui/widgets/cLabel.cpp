/*
 * Emits clicked() on the press itself, without waiting for the release.
 */
#include "ui/widgets/cLabel.h"

cLabel::cLabel(QWidget *parent)
    : QLabel(parent)
{
}

void cLabel::mousePressEvent(QMouseEvent *)
{
    emit clicked();
}
