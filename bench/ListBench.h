// The list window's model timed against floors: what dings_bench needs of
// list_bench.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TListBenchRow {
    std::string action;
    int32_t records;
    double median, spread;           // the model's time, or its figure
    double floorMedian, floorSpread; // 0: no floor
    std::string target;
    bool ok;
};

// The filter that matches only the last record, the sort by first name,
// their memory, and the filter while another process writes, on a file of
// `count` records; each row handed to `report` as it is measured.
void RunListRows(int32_t count, const std::function<void(const TListBenchRow &)> &report);

// The child mode that measures a sort's memory in a fresh process:
// `--list-peak` in the file's folder prints the peak and the lasting bytes.
int RunListPeakChild();
