#pragma once

#include <QWidget>

namespace Ui {
class LoadWin;
}
class QMovie;

// LoadWin: the loading window of a remote configuration: "加载中，请耐心等待..."
// while a card walks its road to the device, then the time-out page with its
// retry. The module makes it a child of itself. GUI thread only.
class LoadWin : public QWidget
{
    Q_OBJECT
public:
    explicit LoadWin(QWidget* parent = nullptr);
    ~LoadWin() override;

    void ShowLoadingPage();
    void ShowErrorPage();
    int CurrentPage() const;

signals:
    void sendReset_Signal();

private:
    Ui::LoadWin* m_pUi;
    QMovie* m_pMovie;
};
