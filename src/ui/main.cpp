/*
 * Hands the command line to ui::runProgram and returns its exit code.
 */
#include "ui/Program.h"

int main(int argc, char** argv)
{
    return ui::runProgram(argc, argv);
}
