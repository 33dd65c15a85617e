/*
 * Presets the same default name at construction and again on each InitScreenName call.
 */
#include "newscreendialog.h"

NewScreenDialog::NewScreenDialog(QWidget *parent)
    : ScreenNameDialog(parent, QStringLiteral("NewScreenDialog"), QStringLiteral("新建布局"))
{
    Preset(QStringLiteral("自定义布局"));
}

void NewScreenDialog::InitScreenName()
{
    Preset(QStringLiteral("自定义布局"));
}
