#pragma once

// ScreenSelWgt: the custom-screen bar above the live view's play area: one
// checkable button per stored screen of the current account and company, in
// store order, with the quick-preview button "消息快速预览" right after the
// first. A click switches screens (SignalScreenChanged); the live view does
// the rest. The bar changes the store (ScreenCfgMgr::Instance) when screens
// are added, renamed, deleted or filled. GUI thread only.

#include "screencfgmgr.h"
#include "screenselbtn.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QPushButton;

class ScreenSelWgt : public QWidget
{
    Q_OBJECT

public:
    explicit ScreenSelWgt(QWidget *parent = nullptr);

    static constexpr int kLimit = 9;

    void InitScreenBtns(const SCREEN_USER_KEY &key);
    void AddScreenBtn(const QString &name, const QString &layout, bool select);
    void AddMsgQuickPlayBtn(const QString &name, const QString &layout);
    int GetCurScreenCfg(SCREEN_INFO &screen) const;
    void SetCurScreenLayout(const QString &layout);
    // Into the previous screen (bPrevious) or the current one: -1 for none or
    // for the quick-preview screen.
    int SaveScreenPlayInfo(const QVector<WND_PLAY_INFO> &windows, bool bPrevious);
    void ModifyScreenName(QPushButton *button, const QString &name);
    void DelScreenBtn(QPushButton *button);
    bool IsMsgQuickPlayScreen() const;
    void SelMsgQuickPlayScreen();
    bool IsOverLimited() const { return m_nCount >= kLimit; }

    // What the bar shows, for the live view and tests.
    QList<ScreenSelBtn *> buttons() const;
    ScreenSelBtn *currentButton() const { return m_pCurBtn; }
    ScreenSelBtn *quickPlayButton() const { return m_pQuickBtn; }
    int screenCount() const { return m_nCount; }

signals:
    void signalDelScreen(bool bSelected);
    void SignalScreenChanged();
    void SigModifyScreenName(QString strOriScreenName, QPushButton *pButton);
    void signalDelScreenSelBtn(QPushButton *pBtn);
    void sigOverLimited(bool bOver);

public slots:
    void OnSelBtnClicked(QAbstractButton *button);

private:
    ScreenSelBtn *AppendButton(const QString &name, int uniqueId, bool editable);
    ScreenSelBtn *InRow(QPushButton *button) const;

    QHBoxLayout *m_pLayout;
    QButtonGroup *m_pGroup;
    QList<ScreenSelBtn *> m_buttons; // in row order; children of the bar
    QPointer<ScreenSelBtn> m_pDefaultBtn;
    QPointer<ScreenSelBtn> m_pCurBtn;
    QPointer<ScreenSelBtn> m_pPrevBtn;
    QPointer<ScreenSelBtn> m_pQuickBtn;
    int m_nCount = 0; // stored-screen buttons
};
