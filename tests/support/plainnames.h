#pragma once

// Names that hold markup, as the simulator serves them with a "nameMarkup":
// every window open is walked for a widget that would interpret one. A label
// showing it in a rich format, a tool tip holding it unescaped, a row's tool
// tip in an item view holding it unescaped: each is named, "window/frame/label
// (what)". Escaped forms ("&lt;b&gt;") are what a rich label or a tool tip
// must hold instead.

#include "textfit.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

namespace plainnames {

// What the simulator appends to every name: a tag that changes the text's
// look and a picture whose reading never ends.
inline QString markup()
{
    return QStringLiteral("<b>x</b><img src=/dev/zero>");
}

// The part that shows whether a text was taken as markup.
inline QString marker()
{
    return QStringLiteral("<b>x</b>");
}

inline QString nameOf(const QWidget *w)
{
    const QWidget *top = w->window();
    const QString window = top->objectName().isEmpty() ? QString::fromLatin1(top->metaObject()->className())
                                                       : top->objectName();
    return w == top ? window : window + QLatin1Char('/') + textfit::pathOf(w, top);
}

inline void checkWidget(QWidget *w, QStringList &rich)
{
    const QString tag = marker();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const QString text = label->text();
        const bool richFormat = label->textFormat() == Qt::RichText
                                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (richFormat && text.contains(tag))
            rich << nameOf(w) + QStringLiteral(" (text)");
    }
    if (w->toolTip().contains(tag))
        rich << nameOf(w) + QStringLiteral(" (tool tip)");
    if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
        const QAbstractItemModel *model = view->model();
        for (int row = 0; model && row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            if (index.data(Qt::ToolTipRole).toString().contains(tag)) {
                rich << nameOf(w) + QStringLiteral(" (row %1 tool tip)").arg(row);
                break;
            }
        }
    }
}

// Every widget of every window the application has, shown or not.
inline QStringList richNames()
{
    QStringList rich;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        checkWidget(top, rich);
        for (QWidget *w : top->findChildren<QWidget *>())
            checkWidget(w, rich);
    }
    rich.removeDuplicates();
    return rich;
}

// Whether a shown widget under top (or top itself) displays a name: a
// label's or a button's text, or a row of an item view, holding the markup.
inline bool showsName(QWidget *top)
{
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *w : qAsConst(widgets)) {
        if (!w->isVisible())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w); label && label->text().contains(marker()))
            return true;
        if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->text().contains(marker()))
            return true;
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                if (view->model()->index(row, 0, view->rootIndex()).data().toString().contains(marker()))
                    return true;
        }
    }
    return false;
}

// The longest time the GUI thread went without running its timers since
// this was made: a label reading a picture named in a name holds it.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = qMax(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longest() const { return qMax(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// After a page showed its names: empty when no widget takes one for markup
// and the page was quick enough, else what went wrong. A first switch to a
// page builds it (seconds on a slow, loaded machine): then only the time its
// names take is held to. A label that read the picture named in a name would
// never end; a switch or a hold of seconds on a slow, loaded or sanitized
// machine is no such read.
inline QString verdict(qint64 openMs, qint64 namesMs, bool builds, const StallWatch &stalls)
{
    const qint64 kSlowMs = 5000;
    const QStringList rich = richNames();
    for (const QString &name : rich)
        qWarning("name taken for markup: %s", qPrintable(name));
    qInfo("opened in %lld ms, names shown after %lld ms, the GUI thread held at most %lld ms", openMs, namesMs,
          stalls.longest());
    if (!rich.isEmpty())
        return QStringLiteral("%1 widgets take names for markup: ").arg(rich.size()) + rich.join(QStringLiteral(", "));
    if (!builds && openMs >= kSlowMs)
        return QStringLiteral("opened in %1 ms").arg(openMs);
    if (stalls.longest() >= kSlowMs)
        return QStringLiteral("the GUI thread held %1 ms").arg(stalls.longest());
    return QString();
}

} // namespace plainnames
