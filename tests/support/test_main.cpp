#include <QApplication>
#include <gtest/gtest.h>

// Every test program runs with a QApplication (widgets and fonts need one);
// tests run on the offscreen platform unless the environment says otherwise.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test carries the load of recognising pages unless it asks for it.
    if (qEnvironmentVariableIsEmpty("LUMENO_TEXT_RECOGNITION"))
        qputenv("LUMENO_TEXT_RECOGNITION", "0");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
