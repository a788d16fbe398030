#include "bench/table_reporter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>

namespace {

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Uncompressed megabytes (10^6 bytes) per second, or "-" when not measured.
std::string Speed(const TableRow& row, Direction direction) {
    const int d = static_cast<int>(direction);
    if (!row.errors[d].empty()) return "error";
    if (row.iterations[d] == 0 || row.seconds[d] <= 0) return "-";
    const double bytes = static_cast<double>(row.originalBytes) * row.iterations[d];
    return Format("%.1f", bytes / row.seconds[d] / 1e6);
}

// The processor's name as Linux reports it, for the line above the table.
std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon != std::string::npos && colon + 2 <= line.size()) return line.substr(colon + 2);
    }
    return "unknown CPU";
}

}  // namespace

// A short description of the machine. Google Benchmark's own header is left
// out: its warning about the library's debug build concerns the library's
// loop, which the codec figures do not include (they are timed by hand).
bool TableReporter::ReportContext(const Context& context) {
    const benchmark::CPUInfo& cpu = context.cpu_info;
    std::ostream& out = GetOutputStream();
    out << "Machine: " << CpuModel() << ", " << cpu.num_cpus << " logical CPUs at "
        << Format("%.0f", cpu.cycles_per_second / 1e6) << " MHz";
    for (const auto& cache : cpu.caches) {
        out << ", L" << cache.level << " " << cache.type << " " << cache.size / 1024 << " KiB";
    }
    out << "\n";
    if (cpu.scaling == benchmark::CPUInfo::ENABLED) {
        out << "CPU frequency scaling is enabled: figures vary more from run to run.\n";
    }
    out.flush();
    return true;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration) continue;  // aggregates repeat the same runs
        const auto route = routes_.find(run.run_name.function_name);
        if (route == routes_.end()) continue;
        TableRow& row = rows_[route->second.row];
        const int d = static_cast<int>(route->second.direction);
        if (row.dataSet != lastDataSet_) {
            GetErrorStream() << "measuring " << row.dataSet << "\n";
            lastDataSet_ = row.dataSet;
        }
        anyRun_ = true;
        if (run.error_occurred) {
            row.errors[d] = run.error_message;
            continue;
        }
        // With manual timing the accumulated real time is the time the
        // benchmark measured itself: the codec calls alone.
        row.seconds[d] += run.real_accumulated_time;
        row.iterations[d] += run.iterations;
    }
}

void TableReporter::Finalize() {
    if (!anyRun_) return;  // e.g. --benchmark_list_tests, or a filter that matched nothing

    const std::vector<std::string> header = {"data set", "codec", "ratio (orig/comp)",
                                             "encode MB/s", "decode MB/s"};
    std::vector<std::vector<std::string>> cells;
    for (const TableRow& row : rows_) {
        const bool ran = row.iterations[0] > 0 || row.iterations[1] > 0 || !row.errors[0].empty() ||
                         !row.errors[1].empty();
        if (!ran) continue;  // left out by --benchmark_filter
        const double ratio =
            row.compressedBytes == 0
                ? 0.0
                : static_cast<double>(row.originalBytes) / static_cast<double>(row.compressedBytes);
        cells.push_back({row.dataSet, row.codec, Format("%.3f", ratio),
                         Speed(row, Direction::kEncode), Speed(row, Direction::kDecode)});
    }
    std::vector<size_t> width(header.size());
    for (size_t c = 0; c < header.size(); ++c) {
        width[c] = header[c].size();
        for (const auto& line : cells) width[c] = std::max(width[c], line[c].size());
    }

    // Text columns to the left, numbers to the right, as markdown renders them.
    std::ostream& out = GetOutputStream();
    auto printLine = [&](const std::vector<std::string>& line) {
        out << "|";
        for (size_t c = 0; c < line.size(); ++c) {
            const std::string pad(width[c] - line[c].size(), ' ');
            out << " " << (c < 2 ? line[c] + pad : pad + line[c]) << " |";
        }
        out << "\n";
    };
    out << "\n";
    printLine(header);
    out << "|";
    for (size_t c = 0; c < header.size(); ++c) {
        const bool number = c >= 2;
        out << ' ' << std::string(width[c] - (number ? 1 : 0), '-') << (number ? ":" : "") << " |";
    }
    out << "\n";
    for (const auto& line : cells) printLine(line);
    out << "\n";
    for (const std::string& note : notes_) out << note << "\n";
    for (const TableRow& row : rows_) {
        for (int d = 0; d < 2; ++d) {
            if (row.errors[d].empty()) continue;
            out << "error: " << row.dataSet << " " << row.codec
                << (d == 0 ? " encode: " : " decode: ") << row.errors[d] << "\n";
        }
    }
    out.flush();
}
