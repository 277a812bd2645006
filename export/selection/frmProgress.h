#pragma once
// The choosers' progress window: a small topmost window with a title frame and "<count>
// of <total>". It has no behaviour of its own: a chooser sets its captions, places it
// over itself, shows it while a fill adds rows, repaints it after each row and hides it
// at the end. The program holds one, made on first use.

#include <QWidget>

class QGroupBox;
class QLabel;

class frmProgress : public QWidget
{
    Q_OBJECT
public:
    explicit frmProgress(QWidget* parent = nullptr);

    QGroupBox* frameMainTitle;
    QLabel* lblCount;   // the count so far
    QLabel* labelOf;    // the word between
    QLabel* labelTotal; // the total
};

namespace forms {
// The program's progress window, made (hidden) on first use.
::frmProgress& frmProgress();
} // namespace forms
