// Sorting the list on the worker: 16-byte keys for names, one byte a record
// for age and gender, and the 4-byte order that stays.
#include "Sorting.h"

#include "Find.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

TPositions::~TPositions() { std::free(data_); }

TPositions::TPositions(TPositions &&other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

TPositions &TPositions::operator=(TPositions &&other) noexcept
{
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

TPositions TPositions::Adopt(void *block, size_t n)
{
    TPositions p;
    // Shrinking a large block gives its tail back to the system in place.
    void *shrunk = n ? std::realloc(block, n * sizeof(int32_t)) : nullptr;
    if (!n)
        std::free(block);
    p.data_ = static_cast<int32_t *>(shrunk ? shrunk : (n ? block : nullptr));
    p.size_ = n;
    return p;
}

namespace {

// A name's sort key: the first 11 bytes of its base form, then its length
// (12 for any longer), as two big-endian words, so that comparing the words
// compares the base forms byte by byte, a shorter one first. Base forms
// that agree in the key and are longer than 11 bytes are told apart by
// reading their names again.
struct TSortKey {
    uint64_t hi;
    uint32_t lo;
    int32_t pos;
};
static_assert(sizeof(TSortKey) == 16);

constexpr size_t KeyBytes = 11;
constexpr unsigned LongName = KeyBytes + 1;

TSortKey MakeKey(const uint8_t (&field)[11], int32_t pos)
{
    char folded[2 * MaxNameLength];
    const size_t len = FoldNameInto(folded, NameBytes(field));
    unsigned char k[12] = {};
    std::memcpy(k, folded, std::min(len, KeyBytes));
    k[11] = uint8_t(std::min<size_t>(len, LongName));
    uint64_t hi = 0;
    for (int i = 0; i < 8; ++i)
        hi = hi << 8 | k[i];
    const uint32_t lo = uint32_t(k[8]) << 24 | uint32_t(k[9]) << 16 | uint32_t(k[10]) << 8 | k[11];
    return {hi, lo, pos};
}

bool SameKey(const TSortKey &a, const TSortKey &b) { return a.hi == b.hi && a.lo == b.lo; }

const uint8_t (&NameField(const TPersonRecord &r, TListColumn column))[11]
{
    return column == TListColumn::Name2 ? r.Name2 : r.Name1;
}

// Visits the selected records among the first `end`, chunk by chunk.
template <class Visit>
bool EachSelected(TChunkedScan &scan, int64_t end, const TSortSelection &selected, const TPassToken &token,
                  Visit visit)
{
    return scan.Run(0, end, token, [&](int64_t pos, const TPersonRecord *r, int64_t n) {
        const std::vector<uint16_t> *which = selected ? selected(size_t(pos / ScanChunkRecords)) : nullptr;
        if (!which) {
            for (int64_t i = 0; i < n; ++i)
                visit(int32_t(pos + i), r[i]);
            return;
        }
        for (uint16_t i : *which)
            if (i < n)
                visit(int32_t(pos + i), r[i]);
    });
}

struct TFree {
    void operator()(void *p) const { std::free(p); }
};

// How many records the sort will see, so that its memory is allocated once.
size_t Expected(TChunkedScan &scan, int64_t end, const TSortSelection &selected)
{
    const int64_t count = std::min<int64_t>(end, scan.Count());
    if (!selected)
        return size_t(std::max<int64_t>(count, 0));
    size_t n = 0;
    for (int64_t c = 0; c * ScanChunkRecords < count; ++c)
        if (const std::vector<uint16_t> *which = selected(size_t(c)))
            n += which->size();
        else
            n += size_t(std::min<int64_t>(ScanChunkRecords, count - c * ScanChunkRecords));
    return n;
}

bool SortByName(TChunkedScan &scan, TListOrder order, int64_t end, const TSortSelection &selected,
                const TPassToken &token, TPositions &sorted)
{
    // One block for the keys that the positions are later written into,
    // as large as the records counted; records written meanwhile grow it
    // by a little.
    size_t n = 0, room = 0;
    const size_t expected = Expected(scan, end, selected);
    std::unique_ptr<void, TFree> block;
    auto *keys = static_cast<TSortKey *>(nullptr);
    const bool done = EachSelected(scan, end, selected, token, [&](int32_t pos, const TPersonRecord &r) {
        if (n == room) {
            // Grown in place where the allocator can (a large block is
            // remapped, not copied).
            room = room ? room + std::max<size_t>(room / 16, 4096) : std::max<size_t>(expected, 1);
            void *bigger = std::realloc(block.get(), room * sizeof(TSortKey));
            if (!bigger)
                throw std::bad_alloc();
            (void)block.release();
            block.reset(bigger);
            keys = static_cast<TSortKey *>(bigger);
        }
        keys[n++] = MakeKey(NameField(r, order.column), pos);
    });
    if (!done)
        return false;
    const bool down = order.descending;
    // Sorting ten million keys takes most of a second: a key typed
    // meanwhile must not wait for it, so the comparison asks the token now
    // and then and leaves the sort by throwing.
    struct TCancelled {};
    uint32_t compared = 0;
    const auto before = [down, &compared, &token](const TSortKey &a, const TSortKey &b) {
        if ((++compared & 0xFFFF) == 0 && token.Cancelled())
            throw TCancelled();
        if (a.hi != b.hi)
            return down ? a.hi > b.hi : a.hi < b.hi;
        if (a.lo != b.lo)
            return down ? a.lo > b.lo : a.lo < b.lo;
        return a.pos < b.pos;
    };
    try {
        std::sort(keys, keys + n, before);
    } catch (const TCancelled &) {
        return false;
    }
    // Long base forms that agree in their keys: rare (ten bytes with two
    // of ß, æ, œ, þ among them), read again and ordered in full.
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && SameKey(keys[i], keys[j]))
            ++j;
        if (j - i > 1 && (keys[i].lo & 0xFF) == LongName) {
            std::vector<std::pair<std::string, int32_t>> full;
            for (size_t k = i; k < j; ++k) {
                std::string name;
                scan.Run(keys[k].pos, keys[k].pos + 1, token, [&](int64_t, const TPersonRecord *r, int64_t) {
                    name = FoldedName(NameBytes(NameField(*r, order.column)));
                });
                full.emplace_back(std::move(name), keys[k].pos);
            }
            std::stable_sort(full.begin(), full.end(), [down](const auto &a, const auto &b) {
                return down ? a.first > b.first : a.first < b.first;
            });
            for (size_t k = i; k < j; ++k)
                keys[k].pos = full[k - i].second;
        }
        i = j;
    }
    // The positions written over the keys from the front: position k lies
    // in the bytes of key k/4, which was read before.
    auto *positions = static_cast<int32_t *>(block.get());
    for (size_t k = 0; k < n; ++k)
        positions[k] = keys[k].pos;
    sorted = TPositions::Adopt(block.release(), n);
    return true;
}

// Age and gender take few values: one byte a record and a count of each.
bool SortByCounting(TChunkedScan &scan, TListOrder order, int64_t end, const TSortSelection &selected,
                    const TPassToken &token, TPositions &sorted)
{
    std::vector<int32_t> positions;
    std::vector<uint8_t> values;
    const size_t expected = Expected(scan, end, selected);
    positions.reserve(expected);
    values.reserve(expected);
    const bool byAge = order.column == TListColumn::Age;
    const bool done = EachSelected(scan, end, selected, token, [&](int32_t pos, const TPersonRecord &r) {
        positions.push_back(pos);
        // "f" before "m", as the column reads.
        values.push_back(byAge ? r.Age : r.Female == 1 ? 0 : 1);
    });
    if (!done)
        return false;
    size_t start[257] = {};
    for (uint8_t v : values)
        ++start[(order.descending ? 255 - v : v) + 1];
    for (int v = 0; v < 256; ++v)
        start[v + 1] += start[v];
    void *block = std::malloc(std::max<size_t>(positions.size(), 1) * sizeof(int32_t));
    if (!block)
        throw std::bad_alloc();
    auto *out = static_cast<int32_t *>(block);
    for (size_t k = 0; k < positions.size(); ++k)
        out[start[order.descending ? 255 - values[k] : values[k]]++] = positions[k];
    sorted = TPositions::Adopt(block, positions.size());
    return true;
}

} // namespace

bool SortRecords(TChunkedScan &scan, TListOrder order, int64_t end, const TSortSelection &selected,
                 const TPassToken &token, TPositions &sorted)
{
    switch (order.column) {
    case TListColumn::Name1:
    case TListColumn::Name2: return SortByName(scan, order, end, selected, token, sorted);
    case TListColumn::Age:
    case TListColumn::Gender: return SortByCounting(scan, order, end, selected, token, sorted);
    case TListColumn::Position: break;
    }
    return false;
}
