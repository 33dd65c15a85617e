#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace httplib {
struct Request;
struct Response;
}

// The platform's reply envelope: {"code": text, "msg": text, "data": ..., ["page": {...}]}
// and the helpers every route uses to read a request and write a reply.
// Safe on any thread.
namespace envelope {

extern const char *const kSuccessCode; // "200"
extern const char *const kSuccessMsg;  // "操作成功"

QJsonObject ok(const QJsonValue &data = QJsonValue::Null);
QJsonObject error(const QString &code, const QString &msg, const QJsonValue &data = QJsonValue::Null);
// ok(data) with a "page" object.
QJsonObject okPage(const QJsonValue &data, const QJsonObject &page);

// {"total", "page", "size"}. Replies differ in what "page" holds (the page
// returned or the number of pages); the route passes the one it needs.
QJsonObject pageObject(int total, int page, int size);

// One page of a list of `total` entries; pageNo counts from 1. A page past
// the end, or a page size below 1, holds nothing.
struct PageSlice
{
    int pageNo = 1;
    int pageSize = 0;
    int total = 0;
    int offset = 0;    // first entry of the page
    int count = 0;     // entries on the page
    int pageCount = 0; // pages in all
};
PageSlice slicePage(int total, int pageNo, int pageSize);

// Writes the object as compact UTF-8 JSON with the given HTTP status.
void reply(httplib::Response &res, const QJsonObject &body, int httpStatus = 200);

// The request body as a JSON object; false (and an empty object) when it is not one.
bool readObject(const httplib::Request &req, QJsonObject *out);

// A query or form parameter of the request; empty when it has none.
QString param(const httplib::Request &req, const char *key);
// The token of an "Authorization: Bearer <token>" header; empty without one.
QString bearerToken(const httplib::Request &req);
// Answers HTTP 400 with the error envelope {"code": "400", "msg": why}.
void badRequest(httplib::Response &res, const QString &why);

} // namespace envelope
