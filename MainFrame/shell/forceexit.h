#pragma once

// ForceExit: the notice that tells why the launcher goes back to sign-in or
// closes an application. No button: its owner closes it after five seconds.
// Deletes itself when closed. GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui {
class ForceExit;
}

class ForceExit : public QDialog
{
    Q_OBJECT
public:
    // type 0 and 1 the hint icon, 2 the error icon; other values keep the form's.
    ForceExit(QWidget *parent, int type, QString text);
    ~ForceExit() override;

    QString text() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::ForceExit *m_pUi;
};
