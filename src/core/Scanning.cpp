// Stand-in until the chunked scan's own implementation is merged.
#include "Scanning.h"

#include <algorithm>
#include <vector>

uint64_t ChunkFingerprint(const TPersonRecord *r, int64_t n)
{
    uint64_t h = 1469598103934665603ull;
    const auto *b = reinterpret_cast<const unsigned char *>(r);
    for (int64_t i = 0; i < n * int64_t(sizeof(TPersonRecord)); ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

TChunkedScan::TChunkedScan(std::string fileName) { file_.Bind(std::move(fileName)); }

bool TChunkedScan::Run(int64_t first, int64_t end, const TPassToken &token, const TVisit &visit)
{
    std::vector<TPersonRecord> chunk;
    for (int64_t p = first;;) {
        if (token.Cancelled())
            return false;
        file_.Open();
        const int64_t stop = std::min<int64_t>(end, file_.Count());
        if (p >= stop) {
            file_.Close();
            return true;
        }
        const int64_t n = std::min(ScanChunkRecords, stop - p);
        chunk.resize(size_t(n));
        file_.Seek(p);
        file_.ReadRecords(chunk.data(), n);
        visit(p, chunk.data(), n);
        file_.Close();
        p += n;
    }
}

int32_t TChunkedScan::Count()
{
    file_.Open();
    const int32_t n = file_.Count();
    file_.Close();
    return n;
}
