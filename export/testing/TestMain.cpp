// Runs the export program's unit tests inside a QApplication on the offscreen platform,
// since the shared services write into the main window's controls; like the program, it
// gets a private runtime folder when the environment names none.

#include "export/base/QtEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ProvidePrivateRuntimeFolder();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
