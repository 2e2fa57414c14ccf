#pragma once

#include <QString>
#include <functional>
#include <optional>

class TForm1;

namespace ui {

// Starts the program: reads the command line (answering --help, --version and mistakes on
// the terminal, with no window), then the application, the window Form1 centred on the
// primary screen, and the message loop until the window is closed. whenShown, if set, runs
// once the window is shown (the start-up benchmark quits there). Returns the exit code.
int runProgram(int& argc, char** argv, const std::function<void()>& whenShown = {});

// Centres the window on the primary screen and shows it; with a file, the window takes it as
// the open button takes a chosen one, as soon as the message loop runs.
void showForm(TForm1& form, const std::optional<QString>& file);

} // namespace ui
