#pragma once

// speedCtlWnd: the list of playback speeds that a pane's tool bar opens above
// its speed button. Device storage offers x16, x8, x4, x2 and x1, the cloud
// x32, x16, x8, x4 and x1; a click emits the entry's speed code (1 normal, 2k
// for 2^k times faster). It keeps no playback state of its own.
//
// A child of its tool bar, deleted with it. GUI thread only.

#include <QListWidget>

class speedCtlWnd : public QListWidget
{
    Q_OBJECT
public:
    explicit speedCtlWnd(QWidget* parent = nullptr);

    // Rebuilds the entries for the source (1 device storage, any other value
    // the cloud) when it differs from the one they show; "x1" is selected then.
    void setLocOrCld(int source);
    // Selects "x1" and emits 1, also on a list without entries.
    void resetScale();

signals:
    void signalScaleChanged(int nScale);

public slots:
    void onItemClicked(QListWidgetItem* item);

private:
    int m_nSource = 0; // 0: no entries yet
};
