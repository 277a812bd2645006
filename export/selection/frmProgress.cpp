/*
 * Builds a small fixed-size tool window whose labels callers fill in directly. The accessor
 * creates the single instance on its first call and returns that same one afterwards.
 */
#include "export/selection/frmProgress.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

frmProgress::frmProgress(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("frmProgress");
    setWindowTitle("VELKAR Export for Olvane");
    auto* outer = new QVBoxLayout(this);
    frameMainTitle = new QGroupBox(this);
    frameMainTitle->setObjectName("frameMainTitle");
    outer->addWidget(frameMainTitle);
    auto* row = new QHBoxLayout(frameMainTitle);
    lblCount = new QLabel("0", frameMainTitle);
    lblCount->setObjectName("lblCount");
    labelOf = new QLabel("of ", frameMainTitle);
    labelOf->setObjectName("labelOf");
    labelTotal = new QLabel(frameMainTitle);
    labelTotal->setObjectName("labelTotal");
    // Equal stretches at both ends keep the three labels together in the middle as the numbers
    // grow wider.
    row->addStretch();
    row->addWidget(lblCount);
    row->addWidget(labelOf);
    row->addWidget(labelTotal);
    row->addStretch();
    setFixedSize(280, 90);
}

namespace forms {

::frmProgress& frmProgress()
{
    // Held by pointer and not deleted here, so no widget destructor runs during static
    // destruction, after the application object may be gone.
    static ::frmProgress* window = new ::frmProgress;
    return *window;
}

} // namespace forms
