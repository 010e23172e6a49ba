#include "arshin/ArshinXml.h"

#include <cstdint>
#include <fstream>
#include <string_view>

namespace zr3::arshin {

namespace {

// Code points of UTF-8 text (the reader's text is always well formed: it is
// decoded from single bytes).
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    out.push_back(cp);
  }
  return out;
}

bool IsXmlChar(char32_t c) {
  // The character range of XML 1.0. Characters outside it cannot be written even as references, so
  // escaping would not help and the value has to be refused.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // An empty string is not a number.
  return !s.empty();
}

int Number(std::string_view s) {
  // Has no check for digits or overflow: callers test with AllDigits() first and pass two or four
  // characters.
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// xsd:date with an optional time zone: YYYY-MM-DD, then Z or +hh:mm / -hh:mm.
bool IsXsdDate(std::string_view s) {
  // The length is tested first, which makes the fixed positions below valid to read.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  const std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return false;
  const int year = Number(y), month = Number(m), day = Number(d);
  if (year == 0 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February has 29 days in a leap year: 2000 and 2024 qualify, 1900 does not.
  const int days = month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
  if (day > days) return false;
  std::string_view zone = s.substr(10);
  if (zone.empty() || zone == "Z") return true;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return false;
  const std::string_view hh = zone.substr(1, 2), mm = zone.substr(4, 2);
  if (!AllDigits(hh) || !AllDigits(mm)) return false;
  const int h = Number(hh), min = Number(mm);
  // Offsets reach 14:00 at most: "+14:00" passes, "+14:01" does not.
  return min < 60 && (h < 14 || (h == 14 && min == 0));
}

// A production year as xsd:gYear without a time zone: four digits, not
// 0000. (The type allows longer years, but validators hold the year in a
// machine integer and refuse one that does not fit.)
bool IsXsdYear(std::string_view s) { return s.size() == 4 && AllDigits(s) && s != "0000"; }

std::string Escape(std::string_view s) {
  std::string out;
  // Going byte by byte does not harm UTF-8, since the bytes of a multi-byte character are all
  // above the ASCII range.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // An XML parser turns a bare carriage return into a line feed; the reference preserves it.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i < bytes.size()) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

class RecordWriter {
 public:
  RecordWriter(const InputRecord& r, std::string& xml, RefusedValue& refused)
      : r_(r), xml_(xml), refused_(refused) {
    // Taken up front, so that a refusal of an earlier field can also name the device.
    if (const std::string* s = r.Find("SERIAL_NUMBER")) serial_ = *s;
  }

  bool Write() {
    xml_ += "  <gost:result>\n";
    xml_ += "    <gost:miInfo>\n      <gost:singleMI>\n";
    if (!Text("REGISTER_NUMBER", "mitypeNumber", 32, 8)) return false;
    if (!Text("SERIAL_NUMBER", "manufactureNum", 128, 8)) return false;
    if (const std::string* year = Value("PRODUCTION_YEAR"); year && !year->empty()) {
      if (!IsXsdYear(*year))
        return Refuse("PRODUCTION_YEAR", "«" + *year + "» не год (нужны четыре цифры)");
      Element("manufactureYear", *year, 8);
    }
    if (!Text("DEVICE_NAME", "modification", 128, 8)) return false;
    xml_ += "      </gost:singleMI>\n    </gost:miInfo>\n";

    const std::string cipher = ValueOrEmpty("SIGN_CIPHER");
    const std::u32string cp = CodePoints(cipher);
    bool cipherOk = !cp.empty() && cp.size() <= 3;
    for (char32_t c : cp) cipherOk = cipherOk && c >= U'А' && c <= U'Я';
    if (!cipherOk)
      return Refuse("SIGN_CIPHER",
                    "«" + cipher + "» не знак поверителя (одна-три заглавные русские буквы)");
    Element("signCipher", cipher, 4);

    if (!Date("VRF_DATE", "vrfDate", true)) return false;
    if (!Date("VALID_DATE", "validDate", false)) return false;

    const std::string type = ValueOrEmpty("TYPE");
    if (type != "PRIMARY" && type != "PERIODICAL")
      return Refuse("TYPE", "«" + type + "» не вид поверки (PRIMARY или PERIODICAL)");
    Element("type", type == "PRIMARY" ? "1" : "2", 4);
    Element("calibration", "false", 4);

    if (Value("REASONS")) {
      // An unfit device: the reasons instead of the sticker and the marks.
      xml_ += "    <gost:inapplicable>\n";
      if (!Text("REASONS", "reasons", 1024, 6)) return false;
      xml_ += "    </gost:inapplicable>\n";
    } else {
      xml_ += "    <gost:applicable>\n";
      const std::string sticker = ValueOrEmpty("STICKER_NUMBER");
      if (sticker.size() != 11 || !AllDigits(sticker))
        return Refuse("STICKER_NUMBER",
                      "«" + sticker + "» не номер наклейки: эта редакция схемы требует 11 цифр");
      Element("stickerNum", sticker, 6);
      if (!Flag("SIGN_PASS", "signPass")) return false;
      if (!Flag("SIGN_DEV", "signMi")) return false;
      xml_ += "    </gost:applicable>\n";
    }

    if (!Text("METHODIC_NAME", "docTitle", 128, 4)) return false;
    if (const std::string* m = Value("METROLOGIST_LASTNAME"); m && !m->empty())
      if (!Text("METROLOGIST_LASTNAME", "metrologist", 128, 4)) return false;

    if (r_.referenceStandards.empty() && r_.instruments.empty())
      return Refuse("MIETA_NUMBER", "нет ни одного средства поверки (MIETA_NUMBER или MI)");
    xml_ += "    <gost:means>\n";
    if (!r_.referenceStandards.empty()) {
      xml_ += "      <gost:mieta>\n";
      for (const std::string& n : r_.referenceStandards)
        if (!Checked("MIETA_NUMBER", n, "number", 32, 8)) return false;
      xml_ += "      </gost:mieta>\n";
    }
    if (!r_.instruments.empty()) {
      xml_ += "      <gost:mis>\n";
      for (const MeasuringInstrument& mi : r_.instruments) {
        xml_ += "        <gost:mi>\n";
        if (!Checked("MI_TYPENUM", mi.typeNumber, "typeNum", 32, 10)) return false;
        if (!mi.manufactureNumber.empty()) {
          if (!Checked("MI_MANUFACTURENUM", mi.manufactureNumber, "manufactureNum", 128, 10))
            return false;
        } else if (!mi.inventoryNumber.empty()) {
          if (!Checked("MI_INVENTOTYNUM", mi.inventoryNumber, "inventoryNum", 128, 10))
            return false;
        } else {
          return Refuse("MI_MANUFACTURENUM", "у средства измерений «" + mi.name +
                                                 "» нет ни заводского, ни инвентарного номера");
        }
        xml_ += "        </gost:mi>\n";
      }
      xml_ += "      </gost:mis>\n";
    }
    xml_ += "    </gost:means>\n";

    xml_ += "    <gost:conditions>\n";
    if (!Text("TEMPERATURE", "temperature", 128, 6)) return false;
    if (!Text("PRESSURE", "pressure", 128, 6)) return false;
    if (!Text("HUMIDITY", "hymidity", 128, 6)) return false;
    xml_ += "    </gost:conditions>\n";
    if (const std::string* pdf = Value("PROTOCOL_FILE"); pdf && !pdf->empty())
      if (!Protocol(*pdf)) return false;
    xml_ += "  </gost:result>\n";
    return true;
  }

 private:
  const std::string* Value(std::string_view key) const { return r_.Find(key); }
  std::string ValueOrEmpty(std::string_view key) const {
    const std::string* v = r_.Find(key);
    return v ? *v : std::string();
  }

  bool Refuse(const std::string& key, const std::string& reason) {
    // Replaces the whole refusal at once. The constant false lets a check report and leave in one
    // return statement.
    refused_ = {r_.line, serial_, key, reason};
    return false;
  }

  void Element(const char* name, const std::string& value, int indent) {
    // The value is escaped below, the name is not, so names must be valid XML as given.
    xml_.append(static_cast<size_t>(indent), ' ');
    xml_ += "<gost:";
    xml_ += name;
    xml_ += '>';
    xml_ += Escape(value);
    xml_ += "</gost:";
    xml_ += name;
    xml_ += ">\n";
  }

  // A string of 1..maxChars characters that XML can carry.
  bool Checked(const std::string& key, const std::string& value, const char* element,
               size_t maxChars, int indent) {
    // The limit applies to characters: 32 Russian letters, 64 bytes, pass a limit of 32. Tabs and
    // line breaks are accepted, other control characters below 0x20 are not.
    const std::u32string cp = CodePoints(value);
    if (cp.empty()) return Refuse(key, "значение пусто");
    if (cp.size() > maxChars)
      return Refuse(key, "значение длиннее " + std::to_string(maxChars) + " знаков (" +
                             std::to_string(cp.size()) + ")");
    for (char32_t c : cp)
      if (!IsXmlChar(c)) return Refuse(key, "значение содержит управляющий символ");
    Element(element, value, indent);
    return true;
  }

  bool Text(const char* key, const char* element, size_t maxChars, int indent) {
    // A missing key becomes an empty value, which Checked() refuses, so a field written through
    // here is required.
    return Checked(key, ValueOrEmpty(key), element, maxChars, indent);
  }

  bool Date(const char* key, const char* element, bool required) {
    const std::string v = ValueOrEmpty(key);
    // An optional date may be missing or empty, but one that is given must still be valid.
    if (v.empty() && !required) return true;
    if (!IsXsdDate(v)) return Refuse(key, "«" + v + "» не дата вида ГГГГ-ММ-ДД+чч:мм");
    Element(element, v, 4);
    return true;
  }

  bool Flag(const char* key, const char* element) {
    const std::string v = ValueOrEmpty(key);
    // There is no default: a missing flag arrives as an empty string and is refused.
    if (v != "0" && v != "1") return Refuse(key, "«" + v + "» не признак (0 или 1)");
    Element(element, v == "1" ? "true" : "false", 6);
    return true;
  }

  // The protocol PDF embedded whole (base64), named by its file name.
  bool Protocol(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Refuse("PROTOCOL_FILE", "файл протокола " + path + " не открывается");
    std::string bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      bytes.append(buf, static_cast<size_t>(in.gcount()));
      if (bytes.size() > kProtocolLimitBytes)
        return Refuse("PROTOCOL_FILE", "файл протокола больше 3,5 МБ");
    }
    if (bytes.rfind("%PDF-", 0) != 0)
      return Refuse("PROTOCOL_FILE", "файл протокола не PDF: " + path);
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || CodePoints(name).size() > 128)
      return Refuse("PROTOCOL_FILE", "имя файла протокола пусто или длиннее 128 знаков");
    // The schema qualifies its attributes too.
    xml_ += "    <gost:protocol gost:mimetype=\"application/pdf\" gost:filename=\"" + Escape(name) +
            "\">\n";
    xml_ += "      <gost:content>" + Base64(bytes) + "</gost:content>\n";
    xml_ += "    </gost:protocol>\n";
    return true;
  }

  const InputRecord& r_;
  std::string& xml_;
  RefusedValue& refused_;
  std::string serial_;
};

}  // namespace

std::string RefusedValue::Text() const {
  return "строка " + std::to_string(line) + ", заводской номер " +
         (serial.empty() ? std::string("(нет)") : serial) + ", поле " + key + ": " + reason;
}

ApplicationPackets BuildApplicationPackets(const std::vector<InputRecord>& records,
                                           size_t maxBytes) {
  static const std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                                  "<gost:application xmlns:gost=\"" + kNamespace + "\">\n";
  static const std::string tail = "</gost:application>\n";
  ApplicationPackets out;
  if (records.empty()) {
    out.refused.push_back({0, {}, "SERIAL_NUMBER", "во входном файле нет ни одной записи"});
    return out;
  }
  std::string packet;
  for (const InputRecord& r : records) {
    std::string one;
    RefusedValue refused;
    RecordWriter writer(r, one, refused);
    if (!writer.Write()) {
      out.refused.push_back(std::move(refused));
      continue;
    }
    ++out.written;
    if (!packet.empty() && packet.size() + one.size() + tail.size() > maxBytes) {
      out.packets.push_back(packet + tail);
      packet.clear();
    }
    if (packet.empty()) packet = head;
    packet += one;
  }
  if (!packet.empty()) out.packets.push_back(packet + tail);
  return out;
}

std::string PacketPath(const std::string& output, size_t n) {
  if (n <= 1) return output;
  const size_t slash = output.find_last_of('/');
  const size_t dot = output.find_last_of('.');
  const size_t at =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? output.size() : dot;
  return output.substr(0, at) + "_" + std::to_string(n) + output.substr(at);
}

}  // namespace zr3::arshin
