#pragma once

// CSplitWnd: the pop-up above the layout button in which the user picks the
// pane grid's layout ("1x1" or "2x2"). It hides when a layout is picked or
// when it loses activation, and hands the pick to the module's SpltWndSig.
// GUI thread only; the module creates it on first use and keeps it.

#include <QString>
#include <QWidget>

class CRecallView;
class QButtonGroup;

namespace Ui {
class SplitWnd;
}

class CSplitWnd : public QWidget
{
    Q_OBJECT
public:
    CSplitWnd(QWidget* parent, CRecallView* owner);
    ~CSplitWnd() override;

    QString CurrentSplit() const { return m_strSplit; }
    QButtonGroup* IconGroup() const { return m_pIconGroup; }
    QButtonGroup* TextGroup() const { return m_pTextGroup; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Pick(QButtonGroup* clicked);

    Ui::SplitWnd* m_pUi;
    QButtonGroup* m_pIconGroup;
    QButtonGroup* m_pTextGroup;
    QString m_strSplit = QStringLiteral("1x1");
    CRecallView* m_pOwner;
};
