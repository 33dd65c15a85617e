#pragma once

// COrgItemWnd: one organisation found by a department search, a row of the
// organisation search list. GUI thread; its list owns it.

#include "resourcerecords.h"

#include <QWidget>

namespace Ui {
class orgItemWnd;
}

class COrgItemWnd : public QWidget
{
    Q_OBJECT

public:
    // The second argument is not used.
    explicit COrgItemWnd(QWidget *parent = nullptr, QObject *owner = nullptr);
    ~COrgItemWnd() override;

    // Shows the name elided to 180 px (full name as tool tip when cut).
    void setOrgInfo(const ORGA_INFO &info);
    ORGA_INFO getOrgInfo() const { return m_stOrgInfo; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Ui::orgItemWnd *ui;
    ORGA_INFO m_stOrgInfo;
};
