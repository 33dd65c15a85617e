#pragma once

// ButLblWgt: the overlay of the clip area: a play button, or a label with
// the loading animation and its text. GUI thread only.

#include <QWidget>

class QLabel;
class QMovie;
class QPushButton;

class ButLblWgt : public QWidget
{
    Q_OBJECT
public:
    explicit ButLblWgt(QWidget* parent = nullptr);

    void ShowButton(bool button);
    void ShowLabel(bool label);
    void SetLoading(bool loading);
    bool IsLabelVisible() const;

signals:
    void sigButClked();

private:
    QPushButton* m_pPlay = nullptr;
    QLabel* m_pLabel = nullptr;
    QLabel* m_pText = nullptr;
    QMovie* m_pMovie = nullptr;
};
