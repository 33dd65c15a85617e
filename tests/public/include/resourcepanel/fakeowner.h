#pragma once

// Stand-in for the module that owns the resource panel: the panel and its
// cards reach it only by these names.

#include "coverimgfile.h"

#include <QWidget>

class FakeOwner : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    int tourClicks = 0;

signals:
    void UpdateCoverImgTmpSig(string devSerial, int channelNo);

public slots:
    void slot_turnBtnClicked() { ++tourClicks; }
};

// The same signal declared with std::string, as the live-view module does.
class FakeStdOwner : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

signals:
    void UpdateCoverImgTmpSig(std::string devSerial, int channelNo);
};
