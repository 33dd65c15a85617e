#pragma once

// The download rows' side of the library's one cover manager CCoverNetwork
// (declared with the resource panel's cover network, whose manager, TLS
// settings and address rule it uses). Each row sends its own requests and
// owns their replies (a row that dies aborts what it still waits for).
// Rules for every cover request: TLS with the peer verified, redirects
// followed by the row through follow(): at most three in a row, only to
// allowed addresses (https, or http to 127.0.0.1), never from https to http,
// and the verification code ("decodekey") only to the host of the first
// request. Addresses are never logged: they carry the code. GUI thread.

#include "covernetwork.h"

#include <QPixmap>
#include <QSize>

#include <functional>

// A finished cover reply of kind: a redirect gives the next request
// (followed by the rules above), returned; otherwise null, and the picture it
// brought is decoded at size (device pixels, stretched as the cover labels
// show it) off the GUI thread and handed to done, unless receiver was
// destroyed first. An error (logged under where), a refused redirect, a reply
// of another kind or a body that is no picture hands nothing. The reply is
// deleted later.
QNetworkReply *takeCoverReply(QNetworkReply *reply, const QString &kind, const char *where, const QSize &size,
                              QObject *receiver, std::function<void(const QPixmap &)> done);
