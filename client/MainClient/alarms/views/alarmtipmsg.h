#pragma once

// alertdesk::CTipMsg: the alarm module's short-lived tip, a white 200 x 72
// child widget with an icon, a text and, after "抓图成功" or "录像保存成功", a
// "查看" button that opens the snapshot or recording folder of the module's
// settings file in the desktop's file manager. It closes after 3000 ms, or at
// once when its parent emits HideWndSignal(), and deletes itself on close. The
// caller places and shows it. The library's own tip, apart from the
// organisation tree's. GUI thread only.

#include <QWidget>

namespace alertdesk {

namespace Ui {
class TipMsg;
}

class CTipMsg : public QWidget
{
    Q_OBJECT
public:
    // parent: the module widget (its HideWndSignal() closes the tip, when it
    // declares one). nType 1 shows the error icon, any other the success icon;
    // an empty text shows "操作无权限".
    CTipMsg(QWidget* parent, int nType, QString text);
    ~CTipMsg() override;

    // The folder "查看" opens for a text, from the module's settings file: ""
    // when the text offers none. Local 8-bit path as stored.
    static QString FolderForText(const QString& text);

private:
    void OnOpenBtnClicked();

    Ui::TipMsg* ui;
};

} // namespace alertdesk
