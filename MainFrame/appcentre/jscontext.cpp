#include "jscontext.h"

#include <xlogr.h>

JsContext::JsContext(QObject *parent)
    : QObject(parent)
{
}

void JsContext::slot_locRecWebPage(QString strMsg)
{
    xlogr_Print(3, "MainFrame", "<%d>\t<%s>,Local receive Web page msg", __LINE__, "JsContext::slot_locRecWebPage");
    emit sigLocRecWebPage(strMsg);
}
