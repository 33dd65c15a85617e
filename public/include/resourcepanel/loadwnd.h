#pragma once

// CLoadWnd: the last row of a paged list: a loading animation while the next
// page is requested (state 0), or the closing text "已加载完成" (state 3).
// Its object name "LoadWnd" is how the lists tell it from their item widgets.
// GUI thread; the list that holds it owns it.

#include <QWidget>

namespace Ui {
class LoadWnd;
}
class QMovie;

class CLoadWnd : public QWidget
{
    Q_OBJECT

public:
    explicit CLoadWnd(QWidget *parent = nullptr);
    ~CLoadWnd() override;

    // 0 loading, 3 all loaded; other values are ignored.
    void setLoadState(int state);

public slots:
    void InitCtrl();

private:
    Ui::LoadWnd *ui;
    QMovie *m_pMovie = nullptr; // owned
};
