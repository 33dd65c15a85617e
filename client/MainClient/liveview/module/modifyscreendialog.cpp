/*
 * Hands the base dialog its title and routes the old name into Preset, starting empty.
 */
#include "modifyscreendialog.h"

ModifyScreenDialog::ModifyScreenDialog(QWidget *parent)
    : ScreenNameDialog(parent, QStringLiteral("ModifyScreenDialog"), QStringLiteral("修改布局名称"))
{
    Preset(QString());
}

void ModifyScreenDialog::SetScreenName(const QString &oldName)
{
    Preset(oldName);
}
