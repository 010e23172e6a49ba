/*
 * Keeps a mutex-guarded list of out-of-range entries and turns it into numbered row texts. Changes
 * are made in an inner block, so the lock is already released when NotifyChanged runs. Readers
 * receive copies, so no reference into the list outlives the lock.
 */
#include "reports/OutOfRangeList.h"

#include "reports/ReportPage.h"

namespace zr3 {

namespace {
std::string Number(float v) { return FormatValue(v, 3, 12, false); }
}  // namespace

const std::vector<OutOfRangeList::Column>& OutOfRangeList::Columns() {
  static const std::vector<Column> columns{
      {"№", 30}, {"Имя", 75}, {"Диапазон", 100}, {"Значение", 75}};
  return columns;
}

void OutOfRangeList::Append(const std::vector<OutOfRangeEntry>& entries) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.insert(entries_.end(), entries.begin(), entries.end());
  }
  NotifyChanged();
}

void OutOfRangeList::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }
  NotifyChanged();
}

size_t OutOfRangeList::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::vector<OutOfRangeEntry> OutOfRangeList::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::vector<OutOfRangeList::RowTexts> OutOfRangeList::Rows() const {
  // Entries takes the lock itself and std::mutex is not recursive, so Rows must not hold it here;
  // the formatting then works on the copy, without the lock.
  std::vector<OutOfRangeEntry> copy = Entries();
  std::vector<RowTexts> rows;
  rows.reserve(copy.size());
  for (size_t i = 0; i < copy.size(); ++i) rows.push_back(FormatRow(i, copy[i]));
  return rows;
}

OutOfRangeList::RowTexts OutOfRangeList::FormatRow(size_t index, const OutOfRangeEntry& e) {
  RowTexts row;
  row.number = std::to_string(index + 1);
  row.name = e.name + "(" + e.unit + ")";
  row.range = Number(e.lower) + " - " + Number(e.upper);
  row.value = Number(e.value);
  return row;
}

void OutOfRangeList::SetChangedCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_ = std::move(callback);
}

void OutOfRangeList::NotifyChanged() {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Calling a copy after unlocking lets the callback use Rows or Size without deadlock, even if
    // SetChangedCallback replaces the original meanwhile.
    callback = changed_;
  }
  if (callback) callback();
}

}  // namespace zr3
