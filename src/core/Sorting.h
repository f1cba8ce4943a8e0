// The list window's sorted order, made on the worker: the records' keys
// built in one scan of the file, sorted, and shrunk to the 4-byte positions
// the window keeps while the list is sorted.
#pragma once

#include "RecordTable.h"
#include "Scanning.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Positions in one block of memory of their own: the keys a sort works on
// (16 bytes a record) shrink into it in place, so the sort's peak is its
// keys and what stays is 4 bytes a row.
class TPositions {
public:
    TPositions() = default;
    ~TPositions();
    TPositions(TPositions &&other) noexcept;
    TPositions &operator=(TPositions &&other) noexcept;
    TPositions(const TPositions &) = delete;
    TPositions &operator=(const TPositions &) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int32_t operator[](size_t i) const { return data_[i]; }
    const int32_t *begin() const { return data_; }
    const int32_t *end() const { return data_ + size_; }

    // Takes over a block from malloc that holds `n` positions at its start
    // (and may be larger): the rest is given back.
    static TPositions Adopt(void *block, size_t n);

private:
    int32_t *data_ = nullptr;
    size_t size_ = 0;
};

// Which records of chunk `chunk` (ScanChunkRecords each, from the file's
// start) are sorted: their offsets in it, or null for all of them.
using TSortSelection = std::function<const std::vector<uint16_t> *(size_t chunk)>;

// The positions of the selected records among the first `end` in `order`:
// names in their base form (as the find folds them), then by the bytes of
// the base form; age and gender by counting; ties in file order, either
// direction. Reads the file once through `scan` (and the full names of
// records whose long names agree in their first 11 folded bytes). False
// when cancelled; a file error is EInOutError.
bool SortRecords(TChunkedScan &scan, TListOrder order, int64_t end, const TSortSelection &selected,
                 const TPassToken &token, TPositions &sorted);
