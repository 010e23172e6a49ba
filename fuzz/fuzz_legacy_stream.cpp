// The stream of the Jet reader program as a dying or confused child might
// send it: any bytes, in fuzzer-cut chunks. The decoder must refuse what is
// not a whole stream, never crash or allocate beyond what it received, and
// what it accepts must be exactly what the writer makes of the decoded parts.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "storage/LegacyMdbStream.h"

using namespace zr3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // The first byte sets how the bytes arrive (1 to 256 at a time), the
  // second after how many rows the reader stops (0: never).
  const size_t chunk = static_cast<size_t>(in.Byte()) + 1;
  const int stopAfter = in.Byte();
  const std::vector<uint8_t> bytes = in.Rest();
  size_t at = 0;
  std::vector<std::string> columns;
  std::vector<std::vector<DbValue>> rows;
  int64_t stated = -1;
  const LegacyStreamResult r = DecodeLegacyStream(
      [&](char* buf, size_t n) -> long {
        const size_t k = std::min({n, chunk, bytes.size() - at});
        if (k) std::memcpy(buf, bytes.data() + at, k);
        at += k;
        return static_cast<long>(k);
      },
      columns,
      [&](std::vector<DbValue>& row) {
        if (row.size() != columns.size()) std::abort();
        rows.push_back(row);
        return stopAfter == 0 || static_cast<int>(rows.size()) < stopAfter;
      },
      &stated);
  if (r.kind == LegacyStreamResult::kStopped) {
    if (stopAfter == 0 || static_cast<int>(rows.size()) != stopAfter) std::abort();
    return 0;
  }
  if (r.kind != LegacyStreamResult::kOk && r.kind != LegacyStreamResult::kRefused) return 0;
  // Accepted: the writer must give back the very bytes.
  LegacyStreamWriter w;
  if (!columns.empty()) w.Columns(columns, stated);
  for (const auto& row : rows) w.Row(row);
  w.Status(r.kind == LegacyStreamResult::kOk, r.text);
  if (w.Bytes().size() != bytes.size() ||
      std::memcmp(w.Bytes().data(), bytes.data(), bytes.size()) != 0)
    std::abort();
  if (r.kind == LegacyStreamResult::kOk && !columns.empty() &&
      static_cast<int64_t>(rows.size()) != stated)
    std::abort();
  return 0;
}
