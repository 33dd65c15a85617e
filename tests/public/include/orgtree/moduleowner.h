#pragma once

// Stand-in for a module's main widget: the dialogs follow these signals by name.

#include <QWidget>

class ModuleOwner : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void HideWndSignal();
    void ShowWndSignal();
    void MainWndPosChanged();
    void WndSizeChangedSignal();
};
