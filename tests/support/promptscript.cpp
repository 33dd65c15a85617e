/*
 * Polls the application's top-level windows every 50 ms and answers a visible prompt through its
 * own line edit and buttons.
 */
#include "promptscript.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

PromptScript::PromptScript(QStringList codes)
    : m_codes(std::move(codes))
{
    connect(&m_poll, &QTimer::timeout, this, [this] { answer(); });
    m_poll.start(50);
}

void PromptScript::answer()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->inherits("CPasswdInputWnd") || !top->isVisible() || m_answered.contains(top))
            continue;
        // Noted before the clicks, which may run events, so no later poll answers this prompt
        // twice; the QPointer clears itself when the prompt is deleted.
        m_answered.append(top);
        auto* errorLine = top->findChild<QLabel*>(QStringLiteral("errMsg"));
        m_errorLines.append(errorLine && errorLine->isVisible());
        const QString code = m_codes.isEmpty() ? QString() : m_codes.takeFirst();
        if (code.isEmpty()) {
            top->findChild<QPushButton*>(QStringLiteral("cancelBtn"))->click();
        } else {
            QTest::keyClicks(top->findChild<QLineEdit*>(QStringLiteral("codeEdit")), code);
            top->findChild<QPushButton*>(QStringLiteral("okBtn"))->click();
        }
        // One prompt per poll: the click may have changed the windows this list was taken from.
        return;
    }
}
