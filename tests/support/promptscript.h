#pragma once

// PromptScript: answers the play window's verification-code prompts
// (CPasswdInputWnd) as they show, from inside their own event loops, with
// the given codes in turn (an empty code, or running out of codes, cancels),
// and notes whether each prompt showed its error line.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QWidget;

class PromptScript : public QObject
{
public:
    explicit PromptScript(QStringList codes);

    int shown() const { return m_errorLines.size(); }
    QList<bool> errorLines() const { return m_errorLines; }

private:
    void answer();

    QStringList m_codes;
    QList<bool> m_errorLines;
    QList<QPointer<QWidget>> m_answered;
    QTimer m_poll;
};
