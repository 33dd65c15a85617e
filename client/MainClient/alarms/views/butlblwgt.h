#pragma once

// ButLblWgt: the small transparent overlay over the alarm module's picture
// and clip area: a round play button, or the loading animation with its
// text while a clip is fetched. The owner shows and hides the overlay itself
// through ShowButton/ShowLabel and hide(). GUI thread only.

#include <QWidget>

class QMovie;

namespace Ui {
class ButLblWgt;
}

class ButLblWgt : public QWidget
{
    Q_OBJECT
public:
    explicit ButLblWgt(QWidget* parent = nullptr);
    ~ButLblWgt() override;

    // Shows and raises the overlay with the play button (true) or the label (false).
    void ShowButton(bool bShow);
    // Shows and raises the overlay with the label (true) or the play button (false).
    void ShowLabel(bool bShow);
    // Whether the label is visible, as isVisible() says (false while the overlay is hidden).
    bool IsLabelVisible() const;
    // true: the running animation and its text in place of the button; false:
    // both gone, the button keeps its visibility. The second flag is unused.
    void SetLoading(bool bLoading, bool bWatchdog = false);

signals:
    void sigButClked();

private:
    Ui::ButLblWgt* ui;
    QMovie* m_pMovie; // owned; no parent
};
