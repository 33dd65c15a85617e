#pragma once

// BigTipMsg: a large self-closing notice with an icon, drawn inside its parent
// (the play window's top-level widget) near a play window. It closes and
// deletes itself 2000 ms after construction. GUI thread only; the parent owns
// it until then.

#include <QWidget>

namespace Ui {
class BigTipMsg;
}

class BigTipMsg : public QWidget
{
    Q_OBJECT
public:
    // type: 0 success, 1 error, 2 hint; any other keeps the form's icon.
    // The caller moves and shows the tip.
    BigTipMsg(QWidget* parent, int type, QString text);
    ~BigTipMsg() override;

public slots:
    void OnTimeOutSlot();

private:
    Ui::BigTipMsg* m_pUi;
};
