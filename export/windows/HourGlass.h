#pragma once
// The hourglass pointer of a window's long operation: shown at most once, and always
// taken down again, also when the operation leaves early or fails.

#include <QApplication>

class HourGlass
{
public:
    ~HourGlass() { off(); }
    void on()
    {
        if (!m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        m_on = true;
    }
    void off()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = false;
};
