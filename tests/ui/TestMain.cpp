#include "TestMain.h"

#include "ui/Application.h"

#include <QByteArray>
#include <gtest/gtest.h>

QStringList& escapedErrors()
{
    static QStringList errors;
    return errors;
}

int main(int argc, char** argv)
{
    // The widget tests need no display; a developer can still pick a real one.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    ::testing::InitGoogleTest(&argc, argv);
    // The program's own application object, with errors that escape handlers recorded
    // instead of shown in a box nobody would close.
    ui::Application app(argc, argv, [](const QString& message) { escapedErrors() << message; });
    return RUN_ALL_TESTS();
}
