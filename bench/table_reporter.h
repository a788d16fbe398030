#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Collects the benchmark runs and prints them as one markdown table once every
// run is over, in place of Google Benchmark's line per run.

enum class Direction { kEncode = 0, kDecode = 1 };

// One line of the table: a data set and a codec. The sizes come from the
// round-trip check; the times from the runs.
struct TableRow {
    std::string dataSet;
    std::string codec;
    size_t originalBytes = 0;
    size_t compressedBytes = 0;
    double seconds[2] = {};      // measured time summed over the runs, per direction
    int64_t iterations[2] = {};  // each iteration processes the whole data set once
    std::string errors[2];
};

class TableReporter : public benchmark::BenchmarkReporter {
public:
    // `rows` must outlive the reporter; `notes` are printed under the table.
    TableReporter(std::vector<TableRow>& rows, std::vector<std::string> notes)
        : rows_(rows), notes_(std::move(notes)) {}

    // Routes the runs of the benchmark registered as `name` to a row.
    void Track(const std::string& name, size_t row, Direction direction) {
        routes_[name] = {row, direction};
    }

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Route {
        size_t row;
        Direction direction;
    };

    std::vector<TableRow>& rows_;
    std::vector<std::string> notes_;
    std::map<std::string, Route> routes_;
    std::string lastDataSet_;
    bool anyRun_ = false;
};
