/*
 * Runs child processes through posix_spawn, either to time one from start to exit or to keep
 * several going as background load. timeCommand builds the argument and environment arrays, waits
 * for its child and turns a failed start or a bad exit into an exception; shell sends a command
 * line down the same path. BusyLoad spawns its children in the constructor and keeps their pids,
 * which stop() needs to end and reap them.
 */
#include "Processes.h"

#include "Timing.h"

#include <QCoreApplication>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

double timeCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const char* output)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The given entries go ahead of the inherited ones, so a name present in both appears twice
    // with the given value first.
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    // Pointers are taken only once environment is complete: a later emplace_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Without O_CREAT or O_TRUNC, output has to exist already, as /dev/null does, and a regular
    // file keeps its old length.
    if (output)
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] must be a path, and it returns the error number
    // instead of setting errno.
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double elapsed = seconds(Clock::now() - start);
    // A child killed by a signal has no exit status, so WIFEXITED is tested first and that case
    // counts as failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return elapsed;
}

double shell(const std::string& command)
{
    return timeCommand({"/bin/sh", "-c", command}, {});
}

BusyLoad::BusyLoad(int processes, bool niced)
{
    // exec replaces the shell, so the pid kept below belongs to the busy process itself and
    // SIGTERM reaches it.
    const std::string command =
        std::string(niced ? "exec nice -n 19 yes" : "exec yes") + " > /dev/null";
    for (int i = 0; i < processes; ++i) {
        const char* args[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid;
        if (::posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char**>(args), environ) !=
            0) {
            stop(); // no destructor runs for a constructor that throws
            throw std::runtime_error("cannot start a busy process");
        }
        m_pids.push_back(pid);
    }
    // Until they really run.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < until)
        QCoreApplication::processEvents();
}

BusyLoad::~BusyLoad()
{
    stop();
}

void BusyLoad::stop()
{
    // All are signalled before the first wait, so they end side by side and not one after another.
    for (const pid_t pid : m_pids)
        ::kill(pid, SIGTERM);
    for (const pid_t pid : m_pids)
        ::waitpid(pid, nullptr, 0);
}

} // namespace bench
