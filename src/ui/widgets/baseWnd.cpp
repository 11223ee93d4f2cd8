#include "ui/widgets/baseWnd.h"

baseWnd::baseWnd(QWidget *parent)
    : QWidget(parent)
{
}
