#include "reports/Protocol.h"

#include <cstdarg>
#include <cstdio>

#include "app/CHeatMeterVestoraApp.h"
#include "app/Cp1251.h"
#include "app/Identity.h"
#include "app/StringFormat.h"
#include "model/Modification.h"
#include "reports/Judgement.h"
#include "reports/ReportPage.h"

namespace zr3 {

namespace {

// The position of a row is its meaning: Evaluate, MainRowApplies and MainRowValue choose by index,
// so moving or inserting a row means changing their cases too. Each pair of limits holds test
// point 1, then test point 2.
const std::array<ToleranceRow, 16> kMainTable{{
    {"t1", "°С", {66.539f, 106.341f}, {66.739f, 106.541f}},
    {"t2", "°С", {64.539f, 104.341f}, {64.739f, 104.541f}},
    {"t3", "°С", {65.539f, 105.341f}, {65.739f, 105.541f}},
    {"dt", "°С", {1.969f, 1.969f}, {2.031f, 2.031f}},
    {"tн", "°С", {65.539f, 105.341f}, {65.739f, 105.541f}},
    {"V1", "м3", {32.0f, 32.0f}, {32.0f, 32.0f}},
    {"V2", "м3", {32.0f, 32.0f}, {32.0f, 32.0f}},
    {"V3", "м3", {32.0f, 32.0f}, {32.0f, 32.0f}},
    {"ДП", "м3", {32.0f, 32.0f}, {32.0f, 32.0f}},
    {"M1", "т", {31.327f, 30.501f}, {31.389f, 30.563f}},
    {"M2", "т", {31.362f, 30.548f}, {31.424f, 30.61f}},
    {"M3", "т", {31.344f, 30.524f}, {31.406f, 30.586f}},
    {"Qтв", "ГДж", {0.2589f, 0.2534f}, {0.2667f, 0.2612f}},
    {"Qтв", "ГДж", {0.2589f, 0.2534f}, {0.2667f, 0.2612f}},
    {"Q12", "ГДж", {0.2589f, 0.2534f}, {0.2667f, 0.2612f}},
    {"Qг", "ГДж", {8.5984f, 13.4751f}, {8.642f, 13.5277f}},
}};

// The row index is added to the first channel of a heat input to find the value, so the rows must
// stay in channel order.
const std::array<ToleranceRow, 3> kPressureTable{{
    {"P1", "МПа", {0.0984f, 1.5984f}, {0.1016f, 1.6016f}},
    {"P2", "МПа", {0.0984f, 1.5984f}, {0.1016f, 1.6016f}},
    {"P3", "МПа", {0.0984f, 1.5984f}, {0.1016f, 1.6016f}},
}};

const std::array<const char*, 7> kFaultNames{"АЦП1",    "АЦП2", "EEPROM", "EEPROMw",
                                             "Пит.дат", "",     ""};

constexpr size_t kFailedTextLimit = 55;  // characters, before " и т.д."


// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, as it would then match at every position and the
// loop would not end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

// The range test comes before the shift because shifting by a negative count, or by 32 or more on
// a 32-bit value, is undefined. A bit outside the mask counts as not set.
bool Bit(unsigned mask, int bit) { return bit >= 0 && bit < 32 && ((mask >> bit) & 1u) != 0; }

// What one record's configuration says, fixed for all its tables.
struct Config {
  // Must stay declared before n, T and F: members are initialised in order of declaration, and
  // those three are computed from it.
  ModificationDescriptor desc;
  uint8_t model;
  bool compact;
  int n;
  unsigned T;  // temperature-channel mask
  unsigned F;  // flow-channel mask

  explicit Config(const ResultsRecord& r)
      : desc(r.ModelCode(), r.PlatformWord()),
        model(r.ModelCode()),
        compact(r.IsCompactPlatform()),
        n(desc.HeatInputCount()),
        T(desc.MaskA()),
        F(desc.MaskD()) {}
};

bool MainRowApplies(const Config& c, int j, int k) {
  const int f = c.desc.FirstChannel(k);
  const int m = c.desc.ChannelCount(k);
  const unsigned T = c.T, F = c.F;
  switch (j) {
    case 0:
    case 1:
    case 2: return j + 1 <= m && Bit(T, f + j);
    case 3: return Bit(T, f) && Bit(T, f + 1);
    case 4:
      if (c.compact) return false;
      if (c.model == 5) return k == 0 && Bit(T, 7);
      return k == 0 ? Bit(T, 6) : Bit(T, 7);
    case 5:
    case 6:
    case 7: {
      const int i = j - 5;
      return i + 1 <= m && Bit(F, f + i);
    }
    case 8: return true;
    case 9:
    case 10:
    case 11: {
      const int i = j - 9;
      return i + 1 <= m && Bit(T, f + i) && Bit(F, f + i);
    }
    case 12:
    case 13:
      if (c.model == 5 && (j == 12 ? k != 0 : k == 0)) return false;
      [[fallthrough]];
    case 14: return Bit(T, f) && Bit(T, f + 1) && Bit(F, f) && Bit(F, f + 1);
    case 15: return m > 2 && Bit(T, f + 2) && Bit(F, f + 2);
    default: return false;
  }
}

// Model 4 has pressures on the first heat input only, on either platform. Model 3 follows the
// channel count, except that on the compact platform the inputs after the first take exactly rows
// 0 and 1. For model 5 on the compact platform no cell applies, yet BuildValueTables still makes
// the pressure tables, filled with dashes.
bool PressureRowApplies(const Config& c, int i, int k) {
  const int m = c.desc.ChannelCount(k);
  if (!c.compact) {
    if (c.model == 3 || c.model == 5) return i < m;
    if (c.model == 4) return k == 0 && i < m;
    return false;
  }
  if (c.model == 3) return k == 0 ? i < m : i < 2;
  if (c.model == 4) return k == 0 && i < m;
  return false;
}

float MainRowValue(const ResultsRecord& r, const Config& c, int point, int j, int k) {
  const ArchiveRecord& a = r.Archive(point);
  const int f = c.desc.FirstChannel(k);
  switch (j) {
    case 0:
    case 1:
    case 2: return a.T(f + j);
    case 3: return a.Dt(k);
    case 4: return a.Tn(k);
    case 5:
    case 6:
    case 7: return a.V(f + j - 5);
    case 8: return a.Dp();
    case 9:
    case 10:
    case 11: return a.M(f + j - 9);
    case 12:
    case 13: return a.Qtv(k);
    case 14: return a.Q12(k);
    default: return a.Qg(k);
  }
}

// The fields ok and value have meaning only while applies is true. Evaluate leaves them untouched
// otherwise, and a reused table may still hold those of the previous test point, so test applies
// first.
struct Cell {
  bool applies = false;
  bool ok = false;
  float value = 0;
};

// Take the limits from lower and upper, not through tol, because Evaluate may replace those of the
// tolerance table; tol still supplies the name and unit.
struct EvaluatedRow {
  const ToleranceRow* tol = nullptr;
  float lower = 0;
  float upper = 0;
  int decimals = 3;
  Cell cells[kHeatInputMax];
};

// Rows from rowCount onward may be left from an earlier evaluation and must not be read.
struct EvaluatedTable {
  int rowCount = 0;
  EvaluatedRow rows[16];
};

// The judgement of one table at one test point (1 or 2): which rows are
// shown, their limits, and every cell's value and verdict.
void Evaluate(const ResultsRecord& r, const Config& c, bool pressure, int point,
              EvaluatedTable& out) {
  // Any point other than 2 is judged by the limits of point 1.
  const int pi = point == 2 ? 1 : 0;
  out.rowCount = 0;
  const int rows = pressure ? 3 : 16;
  for (int j = 0; j < rows; ++j) {
    if (!pressure && j == 4 && c.compact) continue;
    if (!pressure && j == 13 && c.model != 5) continue;
    // Skipped rows take no slot, so a position in out.rows is not the row number of the tolerance
    // table: on the compact platform row 5 lands in slot 4. Later code therefore identifies a row
    // by its tol.
    EvaluatedRow& row = out.rows[out.rowCount++];
    row.tol = pressure ? &kPressureTable[j] : &kMainTable[j];
    row.lower = row.tol->lower[pi];
    row.upper = row.tol->upper[pi];
    // Row 12 gets the second set of limits for models 2, 3 and 5 on either platform, and for
    // models 0 and 4 only off the compact one. Row 13 keeps the limits of the table, which is how
    // the two rows of model 5 come to differ.
    if (!pressure && j == 12 &&
        (c.model == 2 || c.model == 3 || c.model == 5 ||
         ((c.model == 0 || c.model == 4) && !c.compact))) {
      row.lower = kQtvSecondLower[pi];
      row.upper = kQtvSecondUpper[pi];
    }
    // This affects only the printed text; the comparison below uses the unrounded values, so a
    // failed value can look equal to its limit on the page.
    row.decimals = (pressure || j >= 12) ? 4 : 3;
    for (int k = 0; k < c.n && k < kHeatInputMax; ++k) {
      Cell& cell = row.cells[k];
      cell.applies = pressure ? PressureRowApplies(c, j, k) : MainRowApplies(c, j, k);
      if (!cell.applies) continue;
      if (pressure) {
        // Pressures are read from the current values of the test point, whereas the main rows come
        // from its archive record.
        cell.value = r.Current(point).P(c.desc.FirstChannel(k) + j);
      } else {
        cell.value = MainRowValue(r, c, point, j, k);
      }
      // NaN compares false both ways and so fails.
      cell.ok = cell.value >= row.lower && cell.value <= row.upper;
    }
  }
}

// Heat inputs are numbered from 1, so t1 at k = 1 becomes "t1.2". The test point is not part of
// the name.
std::string CellName(const EvaluatedRow& row, int k) {
  return gFormat("%s.%d", row.tol->name, k + 1);
}

// The linear search keeps the order of first failure, which a sorted set would lose. A value that
// fails at both test points has the same name each time and is listed once.
void AddFailed(std::vector<std::string>& failed, std::string name) {
  for (const std::string& f : failed) {
    if (f == name) return;
  }
  failed.push_back(std::move(name));
}

std::string Fmt10(double v, int decimals) { return FormatValue(v, decimals, 10, false); }

// One value table as HTML; failed names are added in order of first failure.
void AppendTableHtml(const EvaluatedTable& t, int n, int columnWidth, const ReportStyle& st,
                     std::string& html, std::vector<std::string>& failed) {
  html += gFormat(
      "<TABLE style=\"margin-left:%dpx; margin-bottom:3px;\" width=%d border=1 cellspacing=0 "
      "cellpadding=0>\r\n",
      st.leftMargin, st.tableWidth);
  html += "<TR colspan=2>\r\n";
  html += gFormat(
      "  <TH colspan=2>Обозначение</TH>\r\n  <TH rowspan=2 "
      "width=%d>Диапазон<BR>допускаемых<BR>показаний</TH>\r\n",
      st.rangeColumnWidth);
  for (int k = 1; k <= n; ++k) {
    html += gFormat("  <TH rowspan=2 width=%d>ТВ%d</TH>\r\n", columnWidth, k);
  }
  html += "</TR>\r\n";
  html += "<TR colspan=2>\r\n";
  html += gFormat("  <TH width=%d>Величина</TH>\r\n  <TH width=%d>Единицы<BR>измерения</TH>\r\n",
                  st.quantityColumnWidth, st.unitColumnWidth);
  html += "</TR>\r\n";
  // The rows are the bulk of every page: plain appends, no format parsing.
  auto cell = [&html](std::string_view text) {
    html += "  <TD>";
    html += text;
    html += "</TD>\r\n";
  };
  for (int i = 0; i < t.rowCount; ++i) {
    const EvaluatedRow& row = t.rows[i];
    html += "<TR>\r\n";
    cell(row.tol->name);
    cell(row.tol->unit);
    if (row.lower == row.upper) {
      cell(Fmt10(row.lower, row.decimals));
    } else {
      cell(Fmt10(row.lower, row.decimals) + "-" + Fmt10(row.upper, row.decimals));
    }
    for (int k = 0; k < n && k < kHeatInputMax; ++k) {
      const Cell& c = row.cells[k];
      if (!c.applies) {
        html += "  <TD>---</TD>\r\n";
      } else if (c.ok) {
        cell(Fmt10(c.value, row.decimals));
      } else {
        html += "  <TD><STRIKE>";
        html += Fmt10(c.value, row.decimals);
        html += "</STRIKE></TD>\r\n";
        AddFailed(failed, CellName(row, k));
      }
    }
    html += "</TR>\r\n";
  }
  html += "</TABLE>\r\n";
}

// The four tables (two for models without pressure inputs) and the failed
// names. With `html` null only the judgement is made.
void BuildValueTables(const ResultsRecord& r, const Config& c, const ReportStyle& st,
                      std::string* html, std::vector<std::string>& failed) {
  // Computed even when no HTML is wanted, so the heat-input count must be at least 1 in both uses.
  // The integer division drops the spare pixels.
  const int columnWidth =
      (st.tableWidth - st.quantityColumnWidth - st.unitColumnWidth - st.rangeColumnWidth) / c.n;
  const int passes = (c.model == 3 || c.model == 4 || c.model == 5) ? 2 : 1;
  EvaluatedTable t;
  std::string scratch;
  // The main table is judged at both points before the pressure table, and this sets the order of
  // the failed names and thus which ones survive the length limit.
  for (int pass = 0; pass < passes; ++pass) {
    for (int point = 1; point <= 2; ++point) {
      Evaluate(r, c, pass == 1, point, t);
      if (html) {
        AppendTableHtml(t, c.n, columnWidth, st, *html, failed);
      } else {
        for (int i = 0; i < t.rowCount; ++i) {
          for (int k = 0; k < c.n && k < kHeatInputMax; ++k) {
            const Cell& cell = t.rows[i].cells[k];
            if (cell.applies && !cell.ok) AddFailed(failed, CellName(t.rows[i], k));
          }
        }
      }
    }
  }
}

// Joins the names with spaces up to the limit, then adds the faults. With four-character names
// such as "t1.1", the first takes 4 characters and each later one 5, so eleven names make 54; a
// twelfth would reach 59 and is replaced by the closing mark, which is not counted itself.
std::string FailedText(const ResultsRecord& r, const std::vector<std::string>& failed) {
  std::string text;
  size_t length = 0;  // characters, not bytes
  for (size_t i = 0; i < failed.size(); ++i) {
    std::string piece = i == 0 ? failed[i] : " " + failed[i];
    const size_t pieceLength = cp1251::CharCount(piece);
    if (length + pieceLength > kFailedTextLimit) {
      text += " и т.д.";
      break;
    }
    text += piece;
    length += pieceLength;
  }
  // The words of both test points are merged, so a fault seen at either is named once. Faults are
  // added after the cut, so a long list of values cannot hide them, and a named fault alone is
  // enough to make the text non-empty and fail the record.
  const unsigned faults = FaultWordOfPoint(r, 1) | FaultWordOfPoint(r, 2);
  for (int b = 0; b < 7; ++b) {
    if (!Bit(faults, b)) continue;
    if (!text.empty()) text += "   ";
    text += kFaultNames[b];
  }
  return text;
}

std::string DateText(const SystemTime& t) {
  return gFormat("%.2d.%.2d.%.2d", t.day, t.month, t.year);
}

std::string OpenTable(const ReportStyle& st, int border) {
  return gFormat(
      "<TABLE style=\"margin-left:%dpx;\" width=%d border=%d cellspacing=0 cellpadding=0>\r\n",
      st.leftMargin, st.tableWidth, border);
}

std::string SimpleTitle(const ResultsRecord& r, const ReportStyle& st) {
  std::string html = OpenTable(st, 0);
  const std::string family = FamilyDesignation(r.DeviceType());
  const std::string model = ModelText(r.ModelCode(), r.PlatformWord(), false);
  const std::string serial = FormatSerialNumber(r.Serial());
  // Mode 1 selects the acceptance-test wording here and in the results and conclusion blocks;
  // every other mode is worded as a verification.
  if (r.mode == 1) {
    html += gFormat(
        "<TR>\r\n  <TH class=\"noborder\"><NOBR>ПРОТОКОЛ ПРИЕМО-СДАТОЧНЫХ "
        "ИСПЫТАНИЙ<BR>ТЕПЛОВЫЧИСЛИТЕЛЯ %s-%s зав. № %s</NOBR></TH>\r\n</TR>\r\n",
        family.c_str(), model.c_str(), serial.c_str());
  } else {
    html += gFormat(
        "<TR>\r\n  <TH class=\"noborder\"><NOBR>ПРОТОКОЛ №_____<BR>ПОВЕРКИ ТЕПЛОВЫЧИСЛИТЕЛЯ "
        "%s-%s зав. № %s</NOBR></TH>\r\n</TR>\r\n",
        family.c_str(), model.c_str(), serial.c_str());
  }
  html += "</TABLE>\r\n\r\n";
  return html;
}

std::string EquipmentText(const std::string& text) {
  if (text.empty()) return "&nbsp;";
  // Escaping has to come first, or the inserted <BR> tags would be escaped as well. The
  // two-character line end is replaced before the single one, so no stray "\r" is left.
  std::string out = HtmlEscape(text);
  ReplaceAll(out, "\r\n", "<BR>");
  ReplaceAll(out, "\n", "<BR>");
  return out;
}

std::string MethodologyHeader(const ResultsRecord& r, const EquipmentList& equipment,
                              const ReportStyle& st, bool olderMaker) {
  const char* const kClose = "</TABLE>\r\n\r\n";
  std::string html;

  html += OpenTable(st, 0);
  html +=
      gFormat("<TR>\r\n  <TH %s><NOBR>%s</NOBR></TH>\r\n</TR>\r\n", "class=\"noborder_alignright\"",
              olderMaker ? "Форма №435-3-72<BR>ВУДР.407290.007 МП \"Тепловычислители ЗР3. "
                           "Методика поверки\"<BR>ГЦИ СИ ФГУП \"ВНИИМ\", 2011 г."
                         : "Форма №207-1<BR>КВРН.407290.007 МП \"Тепловычислители ЗР3. "
                           "Методика поверки\"<BR>ФГУП \"ВНИИМ\", 2016 г.");
  html += kClose;

  std::string owner = "<U>&nbsp;&nbsp;";
  for (int i = 0; i < 16; ++i) owner += "&nbsp";
  owner += "&nbsp;&nbsp;</U>";
  html += OpenTable(st, 0);
  html += gFormat(
      "<TR>\r\n  <TH %s><NOBR>ПРОТОКОЛ №______/_________ от <U>%s</U><BR>поверки "
      "тепловычислителя %s-%s зав. № <U>%s</U><BR>изготовитель ООО \"%s\" год выпуска "
      "________<BR>принадлежащего %s</NOBR></TH>\r\n</TR>\r\n",
      "class=\"noborder_aligncenter\"", DateText(r.printDate).c_str(),
      FamilyDesignation(r.DeviceType()).c_str(),
      ModelText(r.ModelCode(), r.PlatformWord(), false).c_str(),
      FormatSerialNumber(r.Serial()).c_str(), olderMaker ? "ВУД" : "Кельворан", owner.c_str());
  html += kClose;

  const char* const kSectionRow = "<TR>\r\n  <TH %s>%s</TH>\r\n  <TH %s>%s</TH>\r\n</TR>\r\n";
  html += OpenTable(st, 0);
  html += gFormat(kSectionRow, "class=\"noborder_alignleft\"", "Условия поверки",
                  "class=\"noborder_alignleft\"", "&nbsp;");
  html += kClose;

  html += OpenTable(st, 1);
  html +=
      "<TR>\r\n  <TH>Наименование параметра</TH>\r\n  <TH>Требования НД</TH>\r\n  "
      "<TH>Измеренные значения</TH>\r\n</TR>\r\n";
  struct Condition {
    const char* name;
    const char* requirement;
    float value;
  };
  const Condition conditions[] = {
      {"Температура окружающего воздуха,гр.С", "18...28", r.extTemperature},
      {"Относительная влажность воздуха,%", "50...80", r.extHumidity},
      {"Атмосферное давление,кПа", "84...106.7", r.extPressure},
  };
  for (const Condition& cond : conditions) {
    html +=
        gFormat("<TR>\r\n  <TD %s>%s</TD>\r\n  <TD %s>%s</TD>\r\n  <TD %s>%.2f</TD>\r\n</TR>\r\n",
                "class=\"smallalignleft\"", cond.name, "class=\"smallaligncenter\"",
                cond.requirement, "class=\"smallaligncenter\"", static_cast<double>(cond.value));
  }
  html += kClose;

  html += OpenTable(st, 0);
  html += gFormat(kSectionRow, "class=\"noborder_alignleft\"", "Средства поверки",
                  "class=\"noborder_alignleft\"", "&nbsp;");
  html += kClose;

  html += OpenTable(st, 1);
  html += gFormat("<TR>\r\n  <TH>%s</TH>\r\n  <TH>%s</TH>\r\n</TR>\r\n",
                  "Наименование, тип, заводской номер", "Метрологические характеристики");
  size_t shown = 0;
  for (const EquipmentEntry& e : equipment) {
    if (!e.name.empty() || !e.characteristics.empty()) ++shown;
  }
  for (size_t i = 0; i < shown && i < equipment.size(); ++i) {
    html +=
        gFormat("<TR>\r\n  <TD %s>%s</TD>\r\n  <TD %s>%s</TD>\r\n</TR>\r\n",
                "class=\"smallalignleft\"", EquipmentText(equipment[i].name).c_str(),
                "class=\"smallalignleft\"", EquipmentText(equipment[i].characteristics).c_str());
  }
  html += kClose;
  return html;
}

std::string ResultsBlock(const ResultsRecord& r, const ReportStyle& st,
                         const std::string& failedText) {
  std::string html = OpenTable(st, 0);
  auto row = [&html](const std::string& left, const std::string& right) {
    html += "<TR>\r\n";
    html += left;
    html += right;
    html += "</TR>\r\n";
  };
  if (r.mode == 1) {
    const std::string norm =
        "  <TD class=\"noborder_alignright\"><TABLE width=70><TR><TD "
        "class=\"aligncenter\">норма</TD></TR></TABLE></TD>\r\n";
    std::string verdict =
        "  <TD class=\"noborder_alignright\"><TABLE width=70><TR><TD "
        "class=\"aligncenter\">###IS_NORM###</TD></TR></TABLE></TD>\r\n";
    ReplaceAll(verdict, "###IS_NORM###", failedText.empty() ? "норма" : "не норма");
    row("  <TD class=\"noborder_alignleft\" align=left><NOBR>1. Проверка соответствия внешнего "
        "вида, комплектности<BR>&nbsp;&nbsp;&nbsp;маркировки, упаковки требованиям технической "
        "документации</NOBR></TD>\r\n",
        norm);
    row("  <TD class=\"noborder_alignleft\" align=left><NOBR>2. Измерение сопротивления "
        "электрической изоляции</NOBR></TD>\r\n",
        norm);
    row("  <TD class=\"noborder_alignleft\" align=left><NOBR>3. Проверка "
        "функционирования</NOBR></TD>\r\n",
        norm);
    row("  <TD class=\"noborder_alignleft\" align=left><NOBR>4. Проверка соответствия "
        "погрешности допускаемым пределам</NOBR></TD>\r\n",
        verdict);
    row(gFormat("<TD  class=\"noborder_alignleft\" colspan=2>Параметры, не соответствующие "
                "установленным требованиям:<U>%s</U></TD>",
                failedText.empty() ? "нет" : failedText.c_str()),
        "");
    html += "\r\n</TABLE>\r\n\r\n";
  } else {
    std::string metrology =
        "  <TD class=\"mediumnoborder_alignright\" width=120>###IS_NORM###</TD>\r\n";
    ReplaceAll(metrology, "###IS_NORM###", "&nbsp;");
    row("  <TD class=\"mediumnoborder_alignleft\" align=left><NOBR>Результаты "
        "поверки</NOBR></TD>\r\n",
        "  <TD class=\"mediumnoborder_alignright\" width=120>&nbsp;</TD>\r\n");
    row("  <TD class=\"mediumnoborder_alignleft\" align=left><NOBR>1 Внешний "
        "осмотр</NOBR></TD>\r\n",
        "  <TD class=\"mediumnoborder_alignright\" width=120 "
        "align=center>соответствует</TD>\r\n");
    row("  <TD class=\"mediumnoborder_alignleft\" align=left><NOBR>2 "
        "Опробование</NOBR></TD>\r\n",
        "  <TD class=\"mediumnoborder_alignright\" width=120>соответствует</TD>\r\n");
    row("  <TD class=\"mediumnoborder_alignleft\" align=left><NOBR>3 Определение "
        "метрологических характеристик</NOBR></TD>\r\n",
        metrology);
    if (r.calibrationLength > 0) {
      row(gFormat("  <TD class=\"mediumnoborder_alignleft\" colspan=2>Контрольная сумма "
                  "калибровок %.4X</TD>\r\n",
                  static_cast<unsigned>(r.calibrationCrc)),
          "");
    }
    html += "</TABLE>\r\n\r\n";
  }
  return html;
}

// An empty name counts as blank too, since the search then also finds nothing.
bool IsBlankName(const std::string& name) {
  return name.find_first_not_of(' ') == std::string::npos;
}

std::string ConclusionBlock(const ResultsRecord& r, const ReportStyle& st,
                            const std::string& failedText) {
  std::string html = gFormat(
      "<TABLE style=\"margin-left:%dpx; margin-bottom:3px;\" width=%d border=0 cellspacing=0 "
      "cellpadding=0>\r\n",
      st.leftMargin, st.tableWidth);
  html += "<TR>\r\n";
  const std::string date = DateText(r.printDate);
  if (r.mode == 1) {
    // The acceptance sentence is fixed; a failure shows in the results block.
    html += gFormat(
        "  <TD class=\"aligncenter\">Вычислитель количества теплоты %s соответствует требованиям "
        "технических условий ТУ 4217-036-71845302-2002 и признан годным для эксплуатации</TD>\r\n",
        FamilyDesignation(r.DeviceType()).c_str());
    html += "</TR>\r\n";
    html += "</TABLE>\r\n\r\n";
    html += "<DIV>\r\n";
    html += gFormat("Дата <U>&nbsp;&nbsp;%s&nbsp;&nbsp;</U>", date.c_str());
    for (int i = 0; i < 18; ++i) html += "&nbsp;";
    html +=
        gFormat("Инженер ОТК <U>&nbsp;&nbsp;%s&nbsp;&nbsp;</U>", HtmlEscape(r.verifier).c_str());
    html += "</DIV>\r\n";
    if (r.calibrationLength > 0) {
      html += "<DIV>\r\n";
      html += gFormat("Контрольная сумма калибровок: %.4X\r\n",
                      static_cast<unsigned>(r.calibrationCrc));
      html += "</DIV>\r\n";
    }
    return html;
  }
  const bool fit = failedText.empty();
  html += "<TD class=\"noborder_alignleft\">\r\n";
  html += gFormat("Заключение по результатам поверки: %s\r\n<BR>", fit ? "ГОДЕН" : "НЕ ГОДЕН");
  html += "На основании результатов поверки выдано свидетельство о поверке<BR>";
  if (fit) {
    html += gFormat(
        "№ <U>&nbsp;&nbsp;клеймо в паспорт&nbsp;&nbsp;</U> от "
        "<U>&nbsp;&nbsp;%s&nbsp;&nbsp;</U><BR>",
        date.c_str());
    html += gFormat(
        "или извещение о непригодности № <U>&nbsp;&nbsp;%s&nbsp;&nbsp;</U> от "
        "<U>&nbsp;&nbsp;%s&nbsp;&nbsp;</U><BR>",
        "нет", "нет");
  } else {
    html += gFormat(
        "№ <U>&nbsp;&nbsp;клеймо в паспорт&nbsp;&nbsp;</U> от "
        "<U>&nbsp;&nbsp;%s&nbsp;&nbsp;</U><BR>",
        "нет");
    html += gFormat(
        "или извещение о непригодности № <U>&nbsp;&nbsp;%s&nbsp;&nbsp;</U> от "
        "<U>&nbsp;&nbsp;%s&nbsp;&nbsp;</U><BR>",
        "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;", date.c_str());
  }
  html +=
      gFormat("Причина непригодности <U>&nbsp;%s&nbsp;</U><BR>", fit ? "нет" : failedText.c_str());
  html += gFormat(
      "Поверитель <U>&nbsp;&nbsp;&nbsp;%s&nbsp;&nbsp;&nbsp;</U>  ____________________________<BR>",
      IsBlankName(r.verifier) ? "_____________" : HtmlEscape(r.verifier).c_str());
  html += "</TD>\r\n";
  html += "</TR>\r\n";
  html += "</TABLE>\r\n";
  return html;
}

}  // namespace

const std::array<ToleranceRow, 16>& MainToleranceTable() { return kMainTable; }
const std::array<ToleranceRow, 3>& PressureToleranceTable() { return kPressureTable; }
const std::array<const char*, 7>& FaultBitNames() { return kFaultNames; }

std::string BuildProtocolBody(const ResultsRecord& record, const EquipmentList& equipment,
                              bool useHeader, int* verdict) {
  const ReportStyle style;
  const bool olderMaker = record.manufacturer == "VUD";
  const Config config(record);

  std::string tables;
  std::vector<std::string> failed;  // the tables' marks; the verdict is the judgement's
  BuildValueTables(record, config, style, &tables, failed);
  const Verdict judged = JudgeRecords(record);
  const std::string& failedText = judged.failedText;

  std::string body;
  // A record of the training file: its page says so before anything else.
  if (TheApp().IsTraining())
    body += std::string(
                "<P style=\"text-align:center; font-size:16pt; font-weight:bold; color:#C00000; "
                "border:3px solid #C00000; padding:4px\">") +
            kTrainingMark + "</P>\r\n";
  body += useHeader ? MethodologyHeader(record, equipment, style, olderMaker)
                    : SimpleTitle(record, style);
  body += ResultsBlock(record, style, failedText);
  body += tables;
  body += ConclusionBlock(record, style, failedText);
  if (verdict) *verdict = judged.passed ? 1 : 0;
  return body;
}

std::string BuildProtocolDocument(const std::vector<ResultsRecord>& records,
                                  const EquipmentList& equipment, bool useHeader, int* verdict) {
  const ReportStyle style;
  PageParams params;
  params.landscape = 0;
  params.scale = "100";
  params.styleLines = BuildStyleSheet(style);
  // The page as AssemblePage(bodies, params) gives it, built in one buffer:
  // a batch of a thousand protocols is megabytes, copied once less.
  static const std::string kClosing = [] {
    const std::string frame = AssemblePage("", PageParams{});
    // The frame must contain this closing tag: without it rfind returns npos and substr throws.
    // The static is built on the first call and shared by later ones.
    return frame.substr(frame.rfind("\r\n</BODY>"));
  }();
  std::string page = AssemblePage("", params);
  // Cutting by length is right only while the end of the page does not depend on PageParams,
  // because kClosing was taken from a page with default ones.
  page.resize(page.size() - kClosing.size());
  // The 9000 bytes per record are only an estimate to spare reallocations; longer bodies still
  // fit, as the string grows.
  page.reserve(page.size() + records.size() * 9000 + kClosing.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // The break goes between protocols, so there is none before the first or after the last.
    if (i > 0) page += PageBreak;
    // Every body writes to the same verdict, so after the loop it holds that of the last record;
    // with no records it stays as the caller set it.
    page += BuildProtocolBody(records[i], equipment, useHeader, verdict);
  }
  page += kClosing;
  return page;
}

void CollectOutOfRange(int tableIndex, const ResultsRecord& record,
                       std::vector<OutOfRangeEntry>& list) {
  // An index outside 0..3 leaves the list as it was. Valid calls append and do not clear, so a
  // caller can gather several tables in one list.
  if (tableIndex < 0 || tableIndex > 3) return;
  const Config config(record);
  EvaluatedTable t;
  // Indexes 2 and 3 are the pressure tables, and the parity gives the test point: 3 means pressure
  // at point 2. For a model without pressure inputs no cell applies there, so nothing is added.
  Evaluate(record, config, tableIndex >= 2, tableIndex % 2 + 1, t);
  for (int i = 0; i < t.rowCount; ++i) {
    const EvaluatedRow& row = t.rows[i];
    for (int k = 0; k < config.n && k < kHeatInputMax; ++k) {
      const Cell& cell = row.cells[k];
      if (cell.applies && !cell.ok) {
        // Unlike the failed names, entries are not merged: a value outside its limits at both
        // points appears in both tables, each time with the limits of that point.
        list.push_back({CellName(row, k), row.tol->unit, row.lower, row.upper, cell.value});
      }
    }
  }
}

void JudgedValues(const ResultsRecord& record, std::vector<JudgedValue>& out) {
  out.clear();
  const Config config(record);
  const int tables = (config.model == 3 || config.model == 4 || config.model == 5) ? 4 : 2;
  EvaluatedTable t;
  for (int table = 0; table < tables; ++table) {
    const bool pressure = table >= 2;
    Evaluate(record, config, pressure, table % 2 + 1, t);
    for (int i = 0; i < t.rowCount; ++i) {
      const EvaluatedRow& row = t.rows[i];
      const int rowIndex =
          static_cast<int>(row.tol - (pressure ? kPressureTable.data() : kMainTable.data()));
      for (int k = 0; k < config.n && k < kHeatInputMax; ++k) {
        const Cell& cell = row.cells[k];
        if (!cell.applies) continue;
        out.push_back(
            {table, rowIndex, k, row.tol->name, row.lower, row.upper, cell.value, cell.ok});
      }
    }
  }
}

std::string FailedParameterText(const ResultsRecord& record) {
  const ReportStyle style;
  const Config config(record);
  std::vector<std::string> failed;
  // Without an HTML target the same evaluation runs but no markup is built, which keeps judging
  // many records cheap.
  BuildValueTables(record, config, style, nullptr, failed);
  return FailedText(record, failed);
}

}  // namespace zr3
