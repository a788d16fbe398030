#pragma once

#include <string>
#include <vector>

// Runs a program as a child process and measures it: wall time from start to
// exit, and the child's peak resident memory. A fresh process per
// measurement keeps one operation's memory out of the next one's figure.
//
// Linux carries a process's peak across fork and exec: a child forked from
// the benchmark starts with the benchmark's own peak. So the figure is only
// right for a child forked by a small process: `scale_bench --plain CMD...`
// runs CMD that way and prints its peak, and the operations print their own
// (PeakMiBOfThisProcess).
struct ProcessRun {
    double seconds = 0;
    double peakMiB = 0;
    int status = -1;     // the exit status, -1 when it did not exit normally
    std::string output;  // what it wrote to standard output
};

// `args[0]` is looked up in PATH. When `stdoutFile` is not empty, standard
// output goes to that file instead of being collected; "-" leaves it as it is.
ProcessRun RunProcess(const std::vector<std::string>& args, const std::string& stdoutFile = {});

// This process's peak resident memory since it started its program (VmHWM).
double PeakMiBOfThisProcess();
