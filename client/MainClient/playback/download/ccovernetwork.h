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

// What a finished cover reply of kind brought: the next request of a
// redirect (followed by the rules above), else its picture; both empty after
// an error (logged under where), a refused redirect, a reply of another kind
// or no picture. The reply is deleted later.
struct CoverTaken {
    QNetworkReply *next = nullptr;
    QPixmap pixmap;
};
CoverTaken takeCoverReply(QNetworkReply *reply, const QString &kind, const char *where);
