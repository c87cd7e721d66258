// Test entry point for programs that drive Qt objects: a QCoreApplication exists for the whole
// run so timers, queued calls and signals work as they do in the game.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
