#pragma once
// For window tests: renders a window into <screenshots>/<name>.png (the folder the build
// passes as VELKAR_SCREENSHOT_DIR), so that a reviewer can look at it, and checks that
// the picture was written and reads back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <string>

inline void saveScreenshot(QWidget& window, const std::string& name)
{
    namespace fs = std::filesystem;
    if (!window.isVisible())
        window.show();
    QApplication::processEvents();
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
