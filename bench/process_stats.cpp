/*
 * Runs a command as a child process and reports its wall time, peak resident memory and exit
 * status. It also reads this process's own peak. A stdoutFile of "-" lets the child inherit
 * stdout, an empty one captures stdout through a pipe into output, and any other value redirects
 * stdout to that file. The pipe is drained to EOF before waiting, so a child that fills the pipe
 * is never stuck.
 */
#include "bench/process_stats.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

ProcessRun RunProcess(const std::vector<std::string>& args, const std::string& stdoutFile) {
    ProcessRun run;
    const bool inherit = stdoutFile == "-";
    int pipeEnds[2] = {-1, -1};
    if (stdoutFile.empty() && pipe(pipeEnds) != 0) return run;
    std::vector<char*> argv;
    // The pointers borrow from args, and const_cast suits execvp's char* parameter.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Nothing that earlier runs wrote may still wait for the disk: the
    // engine's commits sync, and would pay for it while plain commands don't.
    sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!inherit) {
            const int out = stdoutFile.empty()
                                ? pipeEnds[1]
                                : open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // A redirect or exec failure shows up as exit status 127.
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
        }
        if (pipeEnds[0] >= 0) close(pipeEnds[0]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its write end first, otherwise the read loop would never see EOF.
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    if (pid < 0) return run;
    if (pipeEnds[0] >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
            run.output.append(buffer, static_cast<size_t>(n));
        }
        close(pipeEnds[0]);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    // A child killed by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double PeakMiBOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // VmHWM is given in kB. stod skips the spaces and stops at " kB", and a missing line gives
        // 0.
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}
