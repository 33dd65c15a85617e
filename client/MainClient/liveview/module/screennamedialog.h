#pragma once

// ScreenNameDialog: the name dialog of the custom-screen bar, the common form
// of NewScreenDialog ("新建布局") and ModifyScreenDialog ("修改布局名称"). It
// checks the typed name and hands the trimmed name on through
// NotifyScreenName; it changes no screen itself. Frameless and
// application-modal; its buttons only hide it, so the live view keeps one of
// each for its whole life. GUI thread only.

#include <QDialog>

namespace Ui {
class ScreenNameDialog;
}

class ScreenNameDialog : public QDialog
{
    Q_OBJECT

public:
    ~ScreenNameDialog() override;

    // The last accepted name.
    QString screenName() const { return m_strScreenName; }

signals:
    void NotifyScreenName(QString strName);

public slots:
    void OnOkBtnClicked();
    void OnCancelBtnClicked();
    void OnClearBtnClicked();

protected:
    ScreenNameDialog(QWidget *parent, const QString &objectName, const QString &title);
    // Puts a text into the edit and hides the error line.
    void Preset(const QString &text);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::ScreenNameDialog *m_pUi;
    QString m_strScreenName;
};
