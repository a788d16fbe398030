#pragma once

#include <string>

// The operations the scale benchmark measures, each run in a process of its
// own (`scale_bench --op NAME ARCHIVE WORK`). Each writes one line per figure
// to standard output: "row<TAB>label<TAB>seconds<TAB>bytes<TAB>errors", and
// at the end "peak<TAB>MiB", its peak memory. The
// time covers the operation and the close that follows it, not the open
// before it, which "open" measures by itself.
int RunOperation(const std::string& op, const std::string& archive, const std::string& work);

// The window's refresh without a window: the list's model rebuilt, sorted by
// each column, and a command's refresh with a tenth of the rows selected.
int RunRefresh(const std::string& archive);

// The window's Delete of the first ten folders of "Data\Art\Textures"
// (selected in the list beside the folder tree, the question answered Yes),
// timed until the list has been redrawn.
int RunWindowDelete(const std::string& archive);
// `scale_bench --set-window FOLDER`: File > Open Set... of the folder's
// archives, timed to the tree shown.
int RunSetWindow(const std::string& folder);

// Prints one figure line.
void PrintRow(const std::string& label, double seconds, long long bytes, int errors);
// Prints the process's peak memory line.
void PrintPeak();
