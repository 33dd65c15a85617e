#include "newversionwnd.h"

CNewVersionWnd::CNewVersionWnd(int nAppId, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_nAppId(nAppId)
{
    setObjectName(QStringLiteral("newVersionWnd"));
}
