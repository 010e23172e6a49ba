/*
 * Joins the payloads of output reports into request frames, runs them through the calculator and
 * cuts the answers into timed input reports. PutReport gathers bytes until a report that is not
 * full closes the message, HandleFrame then gets the answer and applies the scenario's fault, and
 * Queue appends the reports with their due tick for TakeReport to hand out in order. One mutex
 * guards buffers and counters; HandleFrame and Queue take no lock themselves and rely on PutReport
 * holding it.
 */
#include "sim/CalculatorHid.h"

#include <algorithm>
#include <cstdio>

#include "app/Clock.h"
#include "links/Checksums.h"

namespace zr3::sim {
namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

CalculatorHid::CalculatorHid(Calculator& calc) : calc_(calc) {}

HidDeviceInfo CalculatorHid::Info(const std::string& path) const {
  HidDeviceInfo info;
  info.path = path;
  info.vendorId = kCalculatorVendorId;
  info.productId = kCalculatorProductId;
  info.manufacturer = kCalculatorManufacturer;
  info.product = kCalculatorProduct;
  info.serial = calc_.SerialText();
  info.inputReportLength = kCalculatorReportLength;
  info.outputReportLength = kCalculatorReportLength;
  return info;
}

std::string CalculatorHid::IdentityLine() const {
  const HidDeviceInfo i = Info("");
  return "{\"vendor_id\":" + std::to_string(i.vendorId) +
         ",\"product_id\":" + std::to_string(i.productId) +
         ",\"manufacturer\":" + JsonString(i.manufacturer) +
         ",\"product\":" + JsonString(i.product) + ",\"serial\":" + JsonString(i.serial) +
         ",\"input_report_length\":" + std::to_string(i.inputReportLength) +
         ",\"output_report_length\":" + std::to_string(i.outputReportLength) + "}\n";
}

// The frame and answer counters are kept, so a "once" fault that has already happened does not
// return on a new connection.
void CalculatorHid::Reset() {
  std::lock_guard lock(mutex_);
  inbound_.clear();
  discarding_ = false;
  pending_.clear();
}

void CalculatorHid::PutReport(const uint8_t* report, size_t n) {
  std::lock_guard lock(mutex_);
  if (report == nullptr || n < 3 || report[0] != hid::kReportId) return;
  const size_t payload = report[2];
  if (payload > hid::kPayloadPerReport || 3 + payload > n) {
    // Malformed report: the message it belonged to is lost.
    inbound_.clear();
    // A claimed length of a full payload or more means the message goes on, so the rest is skipped
    // up to its closing short report. A smaller claim, such as 20 in a 10-byte report, would have
    // closed it, so the next report starts a new message.
    discarding_ = payload >= hid::kPayloadPerReport;
    return;
  }
  if (!discarding_) inbound_.insert(inbound_.end(), report + 3, report + 3 + payload);
  if (inbound_.size() > kMaxFrame) {
    inbound_.clear();
    discarding_ = true;
  }
  if (payload < hid::kPayloadPerReport) {
    // An empty report with nothing gathered makes no frame.
    if (!discarding_ && !inbound_.empty()) HandleFrame(Clock().TickMs());
    inbound_.clear();
    discarding_ = false;
  }
}

void CalculatorHid::HandleFrame(uint64_t nowTick) {
  ++frames_;
  std::vector<uint8_t> answer;
  if (!calc_.HandleFrame(inbound_.data(), inbound_.size(), answer)) return;
  ++answers_;
  const Scenario s = calc_.ActiveScenario();
  // answers_ already includes this answer, so 1 means the first since construction.
  if (s == Scenario::kSilence || (s == Scenario::kSilenceOnce && answers_ == 1)) return;
  if (s == Scenario::kBadCrc || (s == Scenario::kBadCrcOnce && answers_ == 1))
    answer.back() ^= 0x5A;
  if (s == Scenario::kShortAnswer && answer.size() >= 8) {
    // One word short, with a CRC that fits what is sent.
    answer.resize(answer.size() - 4);
    // The four bytes dropped are the old CRC and two of data; with the new CRC a 20-byte answer
    // goes out as 18.
    const uint16_t crc = Crc16Modbus(answer.data(), answer.size());
    answer.push_back(static_cast<uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<uint8_t>(crc >> 8));
  }
  uint64_t due = nowTick;
  if (s == Scenario::kDelayedAnswer) due += kDelayedAnswerMs;
  if (s == Scenario::kLateAnswer) due += kLateAnswerMs;
  Queue(answer, due);
}

void CalculatorHid::Queue(const std::vector<uint8_t>& answer, uint64_t due) {
  const Scenario s = calc_.ActiveScenario();
  const size_t chunk = s == Scenario::kSplitAnswer ? kSplitPayload : hid::kPayloadPerReport;
  const uint8_t id = s == Scenario::kWrongReportId ? kForeignReportId : hid::kReportId;
  size_t pos = 0;
  // With full-size chunks a 130-byte answer gives payloads of 61, 61 and 8, and a 61-byte one
  // gives 61 and 0.
  while (true) {
    const size_t n = std::min(chunk, answer.size() - pos);
    Pending p{due, {}};
    p.report[0] = id;
    // This length also counts the length byte after it: n = 8 is sent as 9, 8.
    p.report[1] = static_cast<uint8_t>(n + 1);
    p.report[2] = static_cast<uint8_t>(n);
    std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(pos), n, p.report.begin() + 3);
    pending_.push_back(p);
    pos += n;
    // A report shorter than 61 bytes ends the message; a message that fills
    // its last report exactly is closed by an empty one.
    if (pos >= answer.size() && n < hid::kPayloadPerReport) break;
  }
}

bool CalculatorHid::TakeReport(uint64_t nowTick, Report& out) {
  std::lock_guard lock(mutex_);
  // Only the front is checked, so a report queued behind a delayed one waits for it.
  if (pending_.empty() || pending_.front().due > nowTick) return false;
  out = pending_.front().report;
  pending_.pop_front();
  return true;
}

uint64_t CalculatorHid::NextDueTick() const {
  std::lock_guard lock(mutex_);
  return pending_.empty() ? kNever : pending_.front().due;
}

void CalculatorHid::Unplug() {
  std::lock_guard lock(mutex_);
  pending_.clear();
  inbound_.clear();
  calc_.Vanish();
}

bool CalculatorHid::Gone() const {
  std::lock_guard lock(mutex_);
  return pending_.empty() && calc_.Vanished();
}

size_t CalculatorHid::FramesSeen() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

}  // namespace zr3::sim
