#pragma once

// ModifyScreenDialog: asks for the new name of a custom screen
// ("修改布局名称"), preset with the old one. See ScreenNameDialog. GUI thread only.

#include "screennamedialog.h"

class ModifyScreenDialog : public ScreenNameDialog
{
    Q_OBJECT

public:
    explicit ModifyScreenDialog(QWidget *parent);

    // Before each showing.
    void SetScreenName(const QString &oldName);
};
