/*
 * Samples the main window's label through a zero-interval timer and keeps a text when it differs
 * from the last one kept.
 */
#include "export/testing/ProgressRecorder.h"

#include "export/windows/frmMain.h"

#include <QLabel>

ProgressRecorder::ProgressRecorder() : m_timer(std::make_unique<QTimer>())
{
    m_timer->setInterval(0);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        const std::string text = forms::frmMain().lblCurrentObject->text().toStdString();
        if (m_texts.empty() || m_texts.back() != text)
            m_texts.push_back(text);
    });
    // Cleared before the timer starts, so a text left by an earlier test is not sampled.
    forms::frmMain().lblCurrentObject->clear();
    m_timer->start();
}

std::vector<std::string> ProgressRecorder::shownTexts() const
{
    std::vector<std::string> shown = m_texts;
    std::erase(shown, "");
    return shown;
}
