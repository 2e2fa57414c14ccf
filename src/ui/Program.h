#pragma once

#include <functional>

namespace ui {

// Starts the program: the application, the window Form1 centred on the primary screen, and the
// message loop until the window is closed. whenShown, if set, runs once the window is shown
// (the start-up benchmark quits there). Returns the program's exit code.
int runProgram(int& argc, char** argv, const std::function<void()>& whenShown = {});

} // namespace ui
