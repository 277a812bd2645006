/*
 * Limits a widget's painting by switching its updates off within a frame and on again at the next
 * due change, at the timer or in paintNow.
 */
#include "export/base/FramePacedPaint.h"

FramePacedPaint::FramePacedPaint()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { paintNow(); });
}

void FramePacedPaint::beforeChange(QWidget* widget)
{
    if (widget != m_widget) {
        if (m_widget)
            m_widget->setUpdatesEnabled(true);
        m_timer.stop();
        m_widget = widget;
        // The clock's zero point lies far back, so a new widget's first change is painted at once.
        m_lastPaint = {};
    }
    if (!widget)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto sinceLastPaint = now - m_lastPaint;
    if (sinceLastPaint >= kFrame) {
        m_timer.stop();
        m_lastPaint = now;
        if (!widget->updatesEnabled())
            widget->setUpdatesEnabled(true);
    } else if (widget->updatesEnabled()) {
        widget->setUpdatesEnabled(false);
        // The cast drops fractions, so 1 ms is added: with 12.6 ms left the timer runs 13 ms, not
        // 12. Later changes in the frame find updates off and do not restart it.
        m_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(kFrame - sinceLastPaint) +
                      std::chrono::milliseconds(1));
    }
}

void FramePacedPaint::paintNow()
{
    m_lastPaint = std::chrono::steady_clock::now();
    // Turning updates on again paints the widget as it is now.
    if (m_widget)
        m_widget->setUpdatesEnabled(true);
}
