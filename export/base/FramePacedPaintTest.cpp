// A widget painted at a frame rate: however fast its changes come, the last one is
// painted, and a widget the pacing lets go of paints again as any widget does.

#include "export/base/FramePacedPaint.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

// A label that remembers the text it last painted.
class PaintedLabel : public QLabel
{
public:
    QString painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted = text();
        QLabel::paintEvent(event);
    }
};

// Lets the window process its events until the label has painted the text, or a
// generous deadline passes; true when it did.
bool paints(PaintedLabel& label, const QString& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (label.painted != text && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return label.painted == text;
}

// A label on a shown window, as the progress label is; the window owns it.
struct ShownLabel
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PaintedLabel* label = new PaintedLabel;

    ShownLabel()
    {
        label->setParent(window.get());
        label->setGeometry(10, 10, 400, 30);
        window->resize(420, 50);
        window->show();
    }
};

// Fifty changes without the window's events between them: the last text is "49".
void changeQuickly(FramePacedPaint& pacing, QLabel& label)
{
    for (int i = 0; i < 50; ++i) {
        pacing.beforeChange(&label);
        label.setText(QString::number(i));
    }
}

TEST(FramePacedPaintTest, TheLastOfABurstOfChangesIsPainted)
{
    struct Case
    {
        const char* name;
        int changes;
        bool processEachChange;
    };
    for (const Case& c : {Case{"one change", 1, true}, Case{"a burst, events between", 500, true},
                          Case{"a burst, no events between", 500, false}}) {
        SCOPED_TRACE(c.name);
        FramePacedPaint pacing;
        ShownLabel shown;
        PaintedLabel* label = shown.label;
        QString last;
        for (int i = 1; i <= c.changes; ++i) {
            pacing.beforeChange(label);
            last = QString("[ %1% complete] - row %2").arg(i * 100 / c.changes).arg(i);
            label->setText(last);
            if (c.processEachChange)
                QApplication::processEvents();
        }
        EXPECT_EQ(label->text(), last);
        EXPECT_TRUE(paints(*label, last));
        EXPECT_TRUE(label->updatesEnabled());
    }
}

TEST(FramePacedPaintTest, PaintNowShowsTheLastChangeAtOnce)
{
    FramePacedPaint pacing;
    ShownLabel shown;
    PaintedLabel* label = shown.label;
    changeQuickly(pacing, *label);
    pacing.paintNow();
    EXPECT_TRUE(label->updatesEnabled());
    EXPECT_TRUE(paints(*label, "49"));
}

TEST(FramePacedPaintTest, AWidgetLetGoOfPaintsAgainAndTheNewOneIsPaced)
{
    FramePacedPaint pacing;
    ShownLabel firstWindow;
    PaintedLabel* first = firstWindow.label;
    changeQuickly(pacing, *first);
    auto secondWindow = std::make_unique<ShownLabel>();
    PaintedLabel* second = secondWindow->label;
    pacing.beforeChange(second);
    second->setText("the window made again");
    EXPECT_TRUE(first->updatesEnabled());
    first->setText("after");
    EXPECT_TRUE(paints(*first, "after"));
    EXPECT_TRUE(paints(*second, "the window made again"));

    // A widget that goes away while its updates are off leaves the pacing sound.
    pacing.beforeChange(second);
    second->setText("x");
    secondWindow.reset();
    pacing.paintNow();
    pacing.beforeChange(first);
    first->setText("last");
    EXPECT_TRUE(paints(*first, "last"));
}

} // namespace
