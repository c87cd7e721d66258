// Test entry point for programs that drive Qt objects: a QGuiApplication exists for the whole
// run so timers, queued calls, signals and the clipboard work as they do in the game. Without a
// display the offscreen platform stands in.
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
