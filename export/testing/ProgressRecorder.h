#pragma once
// Test support: records the progress texts a step shows in the main window's
// lblCurrentObject, so a test can compare the whole sequence of labels.

#include <QTimer>

#include <memory>
#include <string>
#include <vector>

// The texts lblCurrentObject shows, in order, each once: sampled whenever the window
// processes events (each log line and each yield does). Empties the label when made.
class ProgressRecorder
{
public:
    ProgressRecorder();
    const std::vector<std::string>& texts() const { return m_texts; }
    // The texts without the empty ones (the label before and between the texts set).
    std::vector<std::string> shownTexts() const;

private:
    std::unique_ptr<QTimer> m_timer;
    std::vector<std::string> m_texts;
};
