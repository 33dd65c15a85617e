#pragma once

// NewScreenDialog: asks for the name of a new custom screen ("新建布局"),
// preset with "自定义布局". See ScreenNameDialog. GUI thread only.

#include "screennamedialog.h"

class NewScreenDialog : public ScreenNameDialog
{
    Q_OBJECT

public:
    explicit NewScreenDialog(QWidget *parent);

    // Before each showing.
    void InitScreenName();
};
