#pragma once

// HintWnd: a frameless, translucent dark bubble with white text, optionally
// with a downward arrow below the text and a time-out. With a time-out above 0
// it closes that long after each showing and deletes itself on close; without
// one it lives as long as its parent (or its creator, when it has none) and is
// shown and hidden by its owner. While shown it is raised above the window it
// belongs to whenever that window is activated (a window manager raises the
// window then, over its transients). GUI thread only.

#include <QDialog>

class QLabel;
class QTimer;

class HintWnd : public QDialog
{
    Q_OBJECT
public:
    // nWth x nHgt is the text area; bArrow adds 20 pixels for the arrow.
    // nCenter 1 lets moveToParentCenter place the bubble over pParent.
    HintWnd(QString strText, int nWth, int nHgt, int nCenter, int nTmOutMs, int bArrow,
            QWidget* pParent = nullptr);
    ~HintWnd() override;

    void setText(QString strText);
    // How moveToParentCenter computes the area over the parent (mode 0, 1, 2:
    // the parent's rectangle less a margin; others: the parent's geometry).
    void setAlignMode(int nMode, int nMargin);
    // Centres the bubble over the parent's area when one screen holds all of it.
    void moveToParentCenter();

public slots:
    void slot_timeOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_pTimer = nullptr; // only with a time-out
    QLabel* m_pLabel;
    int m_nTmOutMs;
    int m_nCenter;
    int m_nArrowHgt;
    QWidget* m_pParent;
    int m_nAlignMode = 3;
    int m_nMargin = 0;
};
