#pragma once
// Paints a widget whose content changes faster than the eye can follow at a frame rate:
// a step's progress label takes a new text for every row, thousands a second, and
// painting each of them is most of what a shown window costs a run. The widget's state
// (its text) still changes every time; only its painting waits for the next frame.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

class FramePacedPaint
{
public:
    // The time between two paints of the widget.
    static constexpr std::chrono::milliseconds kFrame{30};

    FramePacedPaint();

    // Call before each change of the widget. A change a frame or more after the last
    // paint is painted as any change is; a change within a frame leaves the widget's
    // updates off, and a timer turns them on (which paints the widget as it is then) when
    // the frame is over, so the last change of a burst is on screen a frame later at most.
    // A new widget (the window made again) starts afresh.
    void beforeChange(QWidget* widget);

    // Paints the widget's last change now (at the next processing of the window's
    // events) and ends the frame: what it shows is then its state.
    void paintNow();

private:
    QPointer<QWidget> m_widget;
    std::chrono::steady_clock::time_point m_lastPaint{};
    QTimer m_timer;
};
