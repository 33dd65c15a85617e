#pragma once

// CCorpWnd: the pop-up list of the signed-in member's companies under the
// title bar's company name. It keeps the list current from the server (each
// showing asks again), shows each company's logo, switches to another company
// after a confirmation, and reports when the member no longer belongs to the
// current company (ExpiredSig). Companies are told apart by companyId: two
// companies may share a name. The switch request's reply goes to the main
// window (CHttpClient::ChangedCorpSig), which calls restorePreviousCorp when
// the switch failed. GUI thread only.

#include "appcentrerecords.h"

#include <QDialog>
#include <QMap>

class QListWidget;
class QListWidgetItem;

namespace Ui {
class CorpWnd;
}

class CCorpWnd : public QDialog
{
    Q_OBJECT
public:
    CCorpWnd(QWidget *parent, QString strCurCorpName);
    ~CCorpWnd() override;

    QMap<int, CorpInfo> getCorpList() const { return m_mapCorp; }
    // The company in use: its companyId (-1 until known) and corpId.
    void getCurCorp(int &companyId, QString &corpId) const;
    QString curCorpName() const { return m_cur.name; }
    // Selects the first row of that name (or that company) and takes its
    // companyId as the current one; nothing else changes.
    void selectCorpItem(QString name);
    void selectCorpItem(int companyId);
    // Switches without asking to the first row of that name (or that company);
    // nothing when there is none or it is the current company.
    void switchToCorp(QString name);
    void switchToCorp(int companyId);
    // After a failed switch: the company used before it becomes current again
    // (id, corpId, name and row); false when no switch is pending.
    bool restorePreviousCorp();
    // After a successful switch: the company used before is forgotten.
    void forgetPreviousCorp() { m_bSwitchPending = false; }

    QListWidget *listWidget() const;
    // The name under which the chooser asks for a company's logo.
    static QString logoPictureName(int companyId);

signals:
    void ExpiredSig();
    void CorpChangedSIG(QString strCorpName);
    void CurCorpNameChanged(QString strCorpName);

public slots:
    void GetCorpListSlot(QByteArray result);
    void GetPicContentSlot(QPixmap pixmap, QString picName);
    void OnListItemClicked(QListWidgetItem *item);
    void slotCurrentItemChanged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Current
    {
        int companyId = -1;
        QString corpId;
        QString name;
        QListWidgetItem *item = nullptr;
    };

    QListWidgetItem *addRow(const CorpInfo &corp, const QString &icon);
    QListWidgetItem *rowOf(int companyId) const;
    QListWidgetItem *rowNamed(const QString &name) const;
    void requestLogo(const CorpInfo &corp);
    void makeCurrent(QListWidgetItem *item);

    Ui::CorpWnd *ui;
    Current m_cur;
    Current m_prev;              // the company before the last switch
    bool m_bSwitchPending = false;
    bool m_bBusy = false;
    QMap<int, CorpInfo> m_mapCorp;
};
