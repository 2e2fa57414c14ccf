#include "ui/Program.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Run as the application is made: the quit comes first thing in the message loop, which the
// program enters once its window is shown.
void quitOnceShown()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(quitOnceShown)

int main(int argc, char** argv)
{
    return ui::runProgram(argc, argv);
}
