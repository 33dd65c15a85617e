#pragma once

// Texts and measures of the tree rows and the panel head. GUI thread (font metrics).

#include <QFont>
#include <QString>

class QFontMetrics;

namespace RowText {

// Height of one row of the trees (an organisation, a group, a camera), in pixels.
constexpr int kRowHeight = 28;

// What a tree's request reports when the service could not be reached.
constexpr char kNetErr[] = "网络异常";

// "（online/total)": a full-width opening and an ASCII closing parenthesis.
QString counts(int nOnline, int nTotal);

// The font the rows measure names with: "Microsoft YaHei" at point size 12
// (larger than the 12-pixel font they draw with, so names are cut early).
QFont measureFont();

// The name cut to its first characters plus "..." until it fits nRoom pixels;
// "..." alone when nothing of it fits. *pCut tells whether it was cut.
QString elide(const QString &strName, int nRoom, const QFontMetrics &fm, bool *pCut = nullptr);

} // namespace RowText
