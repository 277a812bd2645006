#pragma once
// For window tests: renders a window into <screenshots>/<name>.png (the folder the build
// passes as VELKAR_SCREENSHOT_DIR), so that a reviewer can look at it, and checks that
// the picture was written and reads back, and that every caption in it is shown whole.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <filesystem>
#include <string>

// Checks that every button, label and spin box of the window that is shown has the room
// its caption or number needs: a push button its text (access keys aside) within the
// style's margins and frame, a label that wraps the height for its text at its width,
// any other its size hint (a spin box's holds its widest value).
inline void expectCaptionsWhole(QWidget& window)
{
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window))
            continue;
        const std::string where = window.objectName().toStdString() + "." + w->objectName().toStdString();
        if (auto* push = qobject_cast<QPushButton*>(w)) {
            if (push->text().isEmpty())
                continue;
            const QStyle* style = push->style();
            const int needed = push->fontMetrics().horizontalAdvance(QString(push->text()).remove(QLatin1Char('&'))) +
                               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push) +
                               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
            EXPECT_GE(push->width(), needed) << where << ": " << push->text().toStdString();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!button->text().isEmpty()) {
                EXPECT_GE(button->width(), button->sizeHint().width()) << where << ": " << button->text().toStdString();
            }
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            // A spin box's size hint holds its widest value; one showing arrows only is exempt.
            const auto* field = spin->findChild<QLineEdit*>();
            if (field != nullptr && field->isVisibleTo(spin)) {
                EXPECT_GE(spin->width(), spin->sizeHint().width()) << where;
            }
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            if (label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << where << ": " << label->text().toStdString();
            } else {
                EXPECT_GE(label->width(), label->sizeHint().width()) << where << ": " << label->text().toStdString();
            }
        }
    }
}

inline void saveScreenshot(QWidget& window, const std::string& name)
{
    namespace fs = std::filesystem;
    if (!window.isVisible())
        window.show();
    QApplication::processEvents();
    expectCaptionsWhole(window);
    const QPixmap shot = window.grab();
    const fs::path folder = VELKAR_SCREENSHOT_DIR;
    fs::create_directories(folder);
    // Written beside and renamed, so that a reader never sees half a file.
    const fs::path part = folder / (name + ".part.png");
    const fs::path path = folder / (name + ".png");
    ASSERT_TRUE(shot.save(QString::fromStdString(part.string()), "PNG"));
    fs::rename(part, path);
    EXPECT_GT(fs::file_size(path), 0u);
    const QImage back(QString::fromStdString(path.string()));
    EXPECT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), shot.size());
}
