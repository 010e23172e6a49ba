#pragma once
// The list behind the "Параметры вне диапазона" window: out-of-range entries
// in the order they were appended over one run, and the texts of its rows.
//
// The run's worker thread appends and clears while the operator may close
// (and so clear) the window on the interface thread; every operation takes
// the one lock, so an append and a clear never interleave inside the list.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "reports/OutOfRangeEntry.h"
#include "reports/Protocol.h"

namespace zr3 {

class OutOfRangeList {
 public:
  // The texts of one list-view row.
  struct RowTexts {
    std::string number;  // "1", "2", ...
    std::string name;    // "t1.2(°С)"
    std::string range;   // "66.539 - 66.739"
    std::string value;   // "66.8"

    bool operator==(const RowTexts&) const = default;
  };

  // Column captions and widths (pixels) of the list view, in order.
  struct Column {
    const char* caption;
    int width;
  };
  static const std::vector<Column>& Columns();

  // Appends a copy of every entry; nothing is removed first.
  void Append(const std::vector<OutOfRangeEntry>& entries);
  void Clear();

  size_t Size() const;
  bool Empty() const { return Size() == 0; }
  std::vector<OutOfRangeEntry> Entries() const;
  // Row texts of every entry, numbered from 1 in list order.
  std::vector<RowTexts> Rows() const;

  static RowTexts FormatRow(size_t index, const OutOfRangeEntry& entry);

  // Called after every change, outside the lock, on the thread that made it;
  // the window uses it to refill its rows.
  void SetChangedCallback(std::function<void()> callback);

 private:
  void NotifyChanged();

  mutable std::mutex mutex_;
  std::vector<OutOfRangeEntry> entries_;
  std::function<void()> changed_;
};

}  // namespace zr3
