#pragma once

// The looks of the camera cards and rows. A view holds thousands of them, so
// their style sheet lives once on the view (parsed once, its images loaded
// once) instead of once per item; an item outside such a view styles itself.
// States that change the look (hover, playing, cloud storage) are dynamic
// properties matched by these rules. GUI thread.

#include <QString>

#include <functional>

class QIcon;
class QPixmap;
class QPushButton;
class QSize;
class QVariant;
class QWidget;

class CCamItemStyle
{
public:
    // Rules for CDevItemWnd and CListItemWnd and their children.
    static const QString &cardRules();
    static const QString &rowRules();
    // The thin vertical scroll bar of the panel's lists.
    static QString scrollBarRules();
    // Marks a view whose style sheet carries both rule sets.
    static void markProvider(QWidget *view);
    // True when an ancestor of the item carries the rules.
    static bool providedFor(const QWidget *item);
    // Sets a state property and lets the style sheet look at it again.
    static void setState(QWidget *widget, const char *name, const QVariant &value);
    // Shared images: the cloud-storage state (0 paused, 1 in use, 2 expired)
    // and the default cover picture at a size.
    static const QIcon &cloudIcon(int type);
    // The cloud-storage button of a card or row: its icon and tooltip, hidden
    // for any other type (no cloud storage).
    static void showCloudState(QPushButton *button, int type);
    static const QPixmap &defaultPicture(const QSize &size);
    // Reads the shared images now (a few ms of file reading and decoding),
    // so that the first card made later does not.
    static void loadImages();
    // The right-click menu of a card or row at the pointer: "修改名称" runs rename.
    static void execRenameMenu(QWidget *item, const std::function<void()> &rename);
};
