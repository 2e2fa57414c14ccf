/*
 * Runs ui::runProgram with a callback that quits the application.
 */
#include "ui/Program.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    return ui::runProgram(argc, argv, [] { QCoreApplication::quit(); });
}
