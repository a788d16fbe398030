#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bench/scale_data.h"

// The scale benchmark's table: its rows and the ways a row is measured.

struct Row {
    std::string operation;
    size_t entries = 0;
    double seconds = 0;
    long long bytes = 0;
    double peakMiB = 0;
    int errors = 0;
    std::string plainLabel;  // the plain copy it compares with, if any
    double plainSeconds = 0;
};

// Runs one of our operations in a fresh process (`scale_bench --op`, or
// "refresh" and "window-delete" in the window's own); each figure it prints
// becomes a row. Exits the benchmark when the operation fails.
std::vector<Row*> Measure(const std::string& op, const std::string& archive,
                          const std::string& work, size_t entries);

// Runs a command in a fresh process and gives its row, labelled
// "plain: LABEL"; standard output goes to `stdoutFile` when one is named.
// Exits the benchmark when the command fails.
Row Plain(const std::string& label, const std::vector<std::string>& command, long long bytes,
          size_t entries, const std::string& stdoutFile = {});

// The same for arkvue-cli, by its path in this build, with ARGS; the row is
// labelled "arkvue-cli LABEL". Exit statuses up to `mostStatus` are success
// (diff's and grep's 1).
Row& Cli(const std::string& label, const std::vector<std::string>& args, long long bytes,
         size_t entries, int mostStatus = 0);

// Rows compared with each other on a machine whose speed wanders: each
// command run once a round, in turn, for `rounds` rounds; each row is its
// command's run of median time.
using LabelledArgs = std::pair<std::string, std::vector<std::string>>;
std::vector<Row*> CliInTurns(const std::vector<LabelledArgs>& commands, long long bytes,
                             size_t entries, int mostStatus, int rounds);

// Notes beside our rows the plain row they compare with.
void Compare(std::vector<Row*> ours, const Row& plain);

// The rows measured through the command line's own path on archives shaped
// as a game's folders (1,000 entries to a folder): list, deletes by wildcard
// and by name list, compress on one thread and on two, the window's Delete
// of ten folders; and adding a folder of 20,000 small files beside tar.
void MeasureGameFolders(const ScalePools& pools, const std::string& root, size_t count);
void MeasureSmallFilesAdd(const ScalePools& pools, const std::string& root);

// Sets, comparisons and searches through arkvue-cli: overlay of ten archives
// of 100,000 entries; diff of two archives of `count` entries against cmp;
// grep of one against extract and ripgrep, on one thread and on two.
void MeasureSets(const ScalePools& pools, const std::string& root);
void MeasureCompareAndSearch(const ScalePools& pools, const std::string& root, size_t count);
