#pragma once

// ScreenSelBtn: one button of the custom-screen bar. It shows its screen's
// name elided to 72 pixels (the whole name as tool tip when elided) and, when
// editable, offers "修改名称" and "删除布局" on a right click. GUI thread only.

#include <QFont>
#include <QPushButton>

class QMenu;

class ScreenSelBtn : public QPushButton
{
    Q_OBJECT

public:
    // uniqueId: the screen's id in the store (the quick-preview button has one
    // that no stored screen has).
    ScreenSelBtn(QWidget *parent, const QString &name, int uniqueId, bool editable);

    void SetScreenName(const QString &name);
    // Shows the name and renames the screen in the store; an empty name changes nothing.
    void ModifyScreenName(const QString &name);
    // Removes the screen from the store: its result.
    int DelScreen();
    int GetUniqueId() const { return m_nUniqueId; }
    QString fullName() const { return m_strFullName; }
    bool isEditable() const { return m_bEditable; }

    // The font the shown name is measured with, and the width it may take.
    static QFont NameFont();
    static constexpr int kNameWidth = 72;

signals:
    void SigModifyScreenName(QString strOriScreenName, QPushButton *pButton);
    void signalDelScreenSelBtn(QPushButton *pBtn);

public slots:
    void OnModifyScreenName();
    void OnDeleteScreen();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_strFullName;
    const int m_nUniqueId;
    const bool m_bEditable;
    QMenu *m_pMenu = nullptr; // child; editable buttons only
};
