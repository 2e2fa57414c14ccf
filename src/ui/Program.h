#pragma once

#include <QStringList>

class TForm1;

namespace ui {

// Starts the program: reads the command line (answering --help, --version, --count and
// mistakes on the terminal, with no window), then the application, the window Form1 centred on the
// primary screen, and the message loop until the window is closed. Returns the exit code.
int runProgram(int& argc, char** argv);

// Centres the window on the primary screen and shows it; with files, the window takes them as
// the open button takes chosen ones, as soon as the message loop runs.
void showForm(TForm1& form, const QStringList& files);

} // namespace ui
