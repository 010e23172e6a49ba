/*
 * Builds report pages as HTML that Excel can open, and turns numbers into cell text. The fixed
 * head and tail are joined once from literal tables, then copied for each page, where their
 * markers give way to the orientation and the print scale. The head ends inside an open style
 * element, so the style rules go between head and tail; the tail closes that element and opens the
 * body. AssemblePage inserts the body as it is, so plain text has to pass through HtmlEscape
 * before it becomes part of one. FormatValue is independent of the page frame and relies on Fixed
 * for its digits.
 */
#include "reports/ReportPage.h"
#include "app/StringFormat.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zr3 {

namespace {

// The arguments go in as size, then family, so a format passed here has to hold %d before %s.
std::string Printf(const char* fmt, int size, const std::string& family) {
  return gFormat(fmt, size, family.c_str());
}

// "%.*f": the exact decimal expansion, as printf gives it (to_chars is
// exact too, and many times faster). Huge values print hundreds of digits.
std::string Fixed(double value, int decimals) {
  // Large enough for what FormatValue asks: a magnitude below 2^1017 has at most 307 integer
  // digits, and with sign, point and 255 decimals the text stays under 600 characters. The
  // snprintf path serves results that do not fit.
  char buf[1024];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) return std::string(buf, r.ptr);
  // A null buffer of size 0 makes snprintf just measure the text, without its terminating null.
  int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (n <= 0) return std::string();
  // One byte more than the measured length, because snprintf also writes a terminating null; the
  // resize below drops it again.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.*f", decimals, value);
  s.resize(static_cast<size_t>(n));
  return s;
}

// Replaces in place. `what` must not be empty, since an empty string is found at every position.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that itself contains the marker
  // is not expanded again and the loop ends.
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

// Ends after the "-->" with the style element still open, because AssemblePage appends the style
// rules right behind it. The orientation marker shares its line with the brace that closes @page,
// so replacing it with nothing still leaves a complete rule.
const char* const kHeadLines[] = {
    "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"",
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"",
    "xmlns=\"http://www.w3.org/TR/REC-html40\">",
    "",
    "",
    "<HEAD>",
    "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1251\">",
    "<meta name=ProgId content=Excel.Sheet>",
    "<meta name=Generator content=\"Microsoft Excel 9\">",
    "<TITLE>Отчет</TITLE>",
    "",
    "",
    "<style>",
    "<!--table",
    "{mso-displayed-decimal-separator:\"\\.\";",
    "mso-displayed-thousand-separator:;}",
    "@page",
    "{margin:.98in .79in .98in .79in;",
    "mso-header-margin:.5in;",
    "mso-footer-margin:.5in;",
    "##ORIENTATION##}",
    "-->",
};

// Starts by closing the style element that the head left open and ends with the opening BODY tag,
// whose closing tag AssemblePage writes. The print scale marker sits inside the worksheet options,
// which the conditional comment shows to Office alone.
const char* const kTailLines[] = {
    "\t",  // indentation only
    "</style>",
    "",
    "<!--<STYLE [TYPE=\"text/css\"]>",
    "</STYLE>-->",
    "",
    "<!--[if gte mso 9]><xml>",
    "<x:ExcelWorkbook>",
    "<x:ExcelWorksheets>",
    "<x:ExcelWorksheet>",
    "<x:Name>xls</x:Name>",
    "<x:WorksheetOptions>",
    "<x:Print>",
    "<x:ValidPrinterInfo/>",
    "<x:PaperSizeIndex>9</x:PaperSizeIndex>",
    "<x:Scale>##SCALE##</x:Scale>",
    "<x:HorizontalResolution>1200</x:HorizontalResolution>",
    "<x:VerticalResolution>1200</x:VerticalResolution>",
    "</x:Print>",
    "<x:PageBreakZoom>60</x:PageBreakZoom>",
    "<x:Selected/>",
    "<x:DoNotDisplayGridlines/>",
    "<x:Panes>",
    "<x:Pane>",
    "<x:Number>3</x:Number>",
    "<x:ActiveRow>30</x:ActiveRow>",
    "<x:ActiveCol>4</x:ActiveCol>",
    "</x:Pane>",
    "</x:Panes>",
    "<x:ProtectContents>False</x:ProtectContents>",
    "<x:ProtectObjects>False</x:ProtectObjects>",
    "<x:ProtectScenarios>False</x:ProtectScenarios>",
    "</x:WorksheetOptions>",
    "</x:ExcelWorksheet>",
    "</x:ExcelWorksheets>",
    "<x:WindowHeight>8835</x:WindowHeight>",
    "<x:WindowWidth>15180</x:WindowWidth>",
    "<x:WindowTopX>120</x:WindowTopX>",
    "<x:WindowTopY>105</x:WindowTopY>",
    "<x:ProtectStructure>False</x:ProtectStructure>",
    "<x:ProtectWindows>False</x:ProtectWindows>",
    "</x:ExcelWorkbook>",
    "</xml><![endif]-->",
    "</HEAD>",
    "\t",  // indentation only
    "<BODY>",
};

// N is deduced from the array, so lines can be added to a table without keeping a count. Line
// breaks go between the lines and `ending` follows the last one: "a" and "b" with the ending
// "\r\n\r\n" give "a\r\nb\r\n\r\n".
template <size_t N>
std::string JoinLines(const char* const (&lines)[N], const char* ending) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  out += ending;
  return out;
}

// Joined on the first call and shared afterwards; initialization of a local static is thread-safe.
// The markers are still in the text, so a caller replaces them in its own copy.
const std::string& HeadTemplate() {
  static const std::string head = JoinLines(kHeadLines, "\r\n\r\n");
  return head;
}

const std::string& TailTemplate() {
  static const std::string tail = JoinLines(kTailLines, "\r\n\r\n\r\n");
  return tail;
}

}  // namespace

// The general th, td, pre and div rules carry the fonts and the class rules change single
// properties of them. The short class names list the borders that are removed: "tbr" drops top,
// bottom and right and so leaves the left one. A rule may span several adjacent literals, which
// the compiler joins into one element, so a missing comma would silently merge two rules.
std::vector<std::string> BuildStyleSheet(const ReportStyle& style) {
  const std::string& f = style.fontFamily;
  const int base = style.baseFontSize;
  const int small = style.smallFontSize;
  const int medium = style.mediumFontSize;
  return {
      "table    {border: none; border-collapse: collapse;}",
      Printf("table th {border: solid 1px black; font-size: %dpt; font-family: '%s'; "
             "text-align: center; white-space: nowrap; line-height: 11px;}",
             base, f),
      Printf("table th.smallalignleft {font-size: %dpt; font-family: '%s'; text-align: left;}",
             small, f),
      Printf("table th.smallaligncenter {font-size: %dpt; font-family: '%s'; text-align: center;}",
             small, f),
      "table th.b {border-bottom: none;}",
      "table th.tb {border-bottom: none;border-top: none;}",
      "table th.br {border-bottom: none;border-right: none;}",
      "table th.bl {border-bottom: none;border-left: none;}",
      "table th.t {border-top: none;}",
      "table th.tr {border-top: none;border-right: none;}",
      "table th.tl {border-top: none;border-left: none;}",
      "table th.tbr {border-top: none;border-bottom: none;border-right: none;}",
      "table th.tbl {border-top: none;border-bottom: none;border-left: none;}",
      "table th.r {border-right: none;}",
      "table th.l {border-left: none;}",
      "table th.lalignright {border-left: none;text-align: right;}",
      "table th.ralignleft {border-right: none;text-align: left;}",
      "table th.alignleft {text-align: left;}",
      "table th.noborder {border-top: none;border-bottom: none;border-left: none;"
      "border-right: none;}",
      "table th.aligncenter {text-align: center;}",
      "table th.alignleft {text-align: left;}",
      "table th.alignright {text-align: right;}",
      "table th.aligncenter {text-align: center;}",
      "table th.noborder_alignleft {border-left: none;border-top: none;border-right: none;"
      "border-bottom: none;text-align: left;}",
      "table th.noborder_alignright {border-left: none;border-top: none;border-right: none;"
      "border-bottom: none;text-align: right;}",
      "table th.noborder_aligncenter {border-left: none;border-top: none;border-right: none;"
      "border-bottom: none;text-align: center;}",
      Printf("table td {border: solid 1px black; font-size: %dpt; font-family: '%s'; "
             "text-align: center; line-height: 11px;}",
             base, f),
      Printf("table td.smallalignleft {font-size: %dpt; font-family: '%s'; text-align: left;}",
             small, f),
      Printf("table td.smallaligncenter {font-size: %dpt; font-family: '%s'; text-align: center;}",
             small, f),
      "table td.r {border-right: none;}",
      "table td.l {border-left: none;}",
      "table td.lalignright {border-left: none;text-align: right;}",
      "table td.ralignleft {border-right: none;text-align: left;}",
      "table td.alignleft {text-align: left;}",
      "table td.alignright {text-align: right;}",
      "table td.aligncenter {text-align: center;}",
      "table td.noborder {border-left: none;border-top: none;border-right: none;"
      "border-bottom: none;}",
      "table td.noborder_alignleft {border-left: none;border-top: none;border-right: none;"
      "border-bottom: none;text-align: left;}",
      "table td.noborder_alignright {border-left: none;border-top: none;border-right: none;"
      "border-bottom: none;text-align: right;}",
      "table td.noborder_aligncenter {border-left: none;border-top: none;border-right: none;"
      "border-bottom: none;text-align: center;}",
      "table td.aligncenter {text-align: center;}",
      Printf("table td.mediumnoborder_alignleft {font-size: %dpt; font-family: '%s'; "
             "border-left: none;border-top: none;border-right: none;border-bottom: none;"
             "text-align: left;}",
             medium, f),
      Printf("table td.mediumnoborder_alignright {font-size: %dpt; font-family: '%s'; "
             "border-left: none;border-top: none;border-right: none;border-bottom: none;"
             "text-align: right;}",
             medium, f),
      Printf("table td.mediumnoborder_aligncenter {font-size: %dpt; font-family: '%s'; "
             "border-left: none;border-top: none;border-right: none;border-bottom: none;"
             "text-align: center;}",
             medium, f),
      Printf("pre {font-size: %dpt; font-family: '%s';}", base, f),
      Printf("div {font-size: %dpt; font-family: '%s';}", base, f),
  };
}

// The markers are replaced in head and tail before the parts are joined, so a body that happens to
// contain "##SCALE##" is left alone. The scale goes in as text, without a check.
std::string AssemblePage(const std::string& body, const PageParams& params) {
  std::string head = HeadTemplate();
  ReplaceAll(head, "##ORIENTATION##", params.landscape ? "mso-page-orientation:landscape;" : "");
  std::string tail = TailTemplate();
  ReplaceAll(tail, "##SCALE##", params.scale);

  std::string page;
  // An estimate that avoids most regrowth: about 64 bytes for a rule, and 32 for the closing tags
  // and the extra line break. Longer rules just cause a reallocation.
  page.reserve(head.size() + tail.size() + body.size() + 64 * params.styleLines.size() + 32);
  page += head;
  if (!params.styleLines.empty()) page += "\r\n";
  for (const std::string& line : params.styleLines) {
    page += line;
    page += "\r\n";
  }
  page += tail;
  page += body;
  page += "\r\n</BODY>\r\n</HTML>";
  return page;
}

// Works byte by byte, which is fine for UTF-8 because the bytes of multibyte characters never
// equal these ASCII characters. Apply it once per text: a second pass would turn "&lt;" into
// "&amp;lt;".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string NoticePage(std::string_view text) {
  return AssemblePage("<PRE>" + HtmlEscape(text) + "</PRE>", PageParams{});
}

std::string FormatValue(double value, int decimals, int width, bool padRight) {
  // The masks keep both numbers within 0..255, so a negative argument wraps: -1 becomes 255.
  decimals &= 0xFF;
  width &= 0xFF;
  const size_t w = static_cast<size_t>(width);

  // Shifting by 55 leaves the top eight of the eleven exponent bits, and the mask removes the
  // sign. All ones means a biased exponent of at least 2040, that is 2^(2040-1023) = 2^1017, and
  // includes infinity and NaN.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::string text;
  if (((bits >> 55) & 0xFF) == 0xFF) {
    // Infinities, NaN and magnitudes the cut below could not handle.
    text.assign(w < 3 ? w : 3, '-');
  } else {
    text = Fixed(value, decimals);
    const size_t point = text.find('.');
    if (point != std::string::npos) {
      // Keep at least the one digit after the point: 32.000 -> 32.0.
      while (text.size() > point + 2 && text.back() == '0') text.pop_back();
    }
    if (text.size() > w) {
      // Round at the position the cut will fall on; without a point the whole
      // text is the integer part.
      const size_t p = point == std::string::npos ? text.size() : point;
      // Number of decimals that still fit behind the integer part and the point. 12.3456 at width
      // 5 has p = 2 and k = 2, so s = 100, the rounded value is 12.3506 and the cut gives "12.35".
      // A minus sign counts as part of p. With k at or below zero, s stays 1 and the value is
      // rounded to an integer.
      const long k = static_cast<long>(w) - static_cast<long>(p) - 1;
      double s = 1.0;
      for (long i = 0; i < k; ++i) s *= 10.0;
      // Half a unit of the last kept digit is added away from zero, so the plain cut that follows
      // acts as rounding.
      const double rounded = value >= 0 ? (value * s + 0.5) / s : (value * s - 0.5) / s;
      text = Fixed(rounded, 6);
      // With k above 6 the six decimals already fit the width. The test is needed then, because
      // resize would lengthen the text with null characters.
      if (text.size() > w) {
        // The rounding may have carried into a new integer digit.
        const size_t p2 = text.find('.');
        // Measured again on the rounded text: 9.7 at width 1 becomes 10.2, whose two integer
        // digits no longer fit, so the result is ">". In the same way 123456 at width 4 gives
        // "123>".
        const size_t intLen = p2 == std::string::npos ? text.size() : p2;
        text.resize(w);
        // Width 0 leaves an empty text, on which back() must not be called.
        if (intLen > w && w > 0) text.back() = '>';
      }
    }
  }
  if (padRight && text.size() < w) text.append(w - text.size(), ' ');
  return text;
}

}  // namespace zr3
