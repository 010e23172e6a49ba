#pragma once
// The pieces every report page shares: the layout parameters, the fixed style
// sheet, the Office-compatible page frame, the page break between protocols
// and the number format of table cells.
//
// Page text is UTF-8 here; whoever writes a page converts it to Windows-1251,
// the charset its meta tag declares.
#include <string>
#include <string_view>
#include <vector>

namespace zr3 {

// Layout of all protocol pages. The constructor sets the only values ever used,
// so the fields are constant.
class ReportStyle {
 public:
  ReportStyle() = default;
  virtual ~ReportStyle() = default;

  const int baseFontSize = 8;  // points: th, td, pre, div
  const std::string fontFamily = "Courier New CYR";
  const int smallFontSize = 7;         // points: smallalign* rules
  const int mediumFontSize = 8;        // points: mediumnoborder* rules
  const int leftMargin = 50;           // pixels, every protocol table
  const int tableWidth = 600;          // pixels, every protocol table
  const int quantityColumnWidth = 70;  // "Величина"
  const int unitColumnWidth = 70;      // "Единицы измерения"
  const int rangeColumnWidth = 120;  // "Диапазон допускаемых показаний"
};

struct PageParams {
  int landscape = 0;                    // nonzero: landscape orientation
  std::string scale = "100";            // Excel print scale, percent, as text
  std::vector<std::string> styleLines;  // style-sheet rules, may be empty
};

// The 46 rules of the report style sheet, in their fixed order.
std::vector<std::string> BuildStyleSheet(const ReportStyle& style);

// Head, style lines, tail, body and the closing tags.
std::string AssemblePage(const std::string& body, const PageParams& params);

// A text for a page: &, <, >, " and ' become character references, so a
// name or a line from a file, the database or the operator shows as typed
// and never as markup.
std::string HtmlEscape(std::string_view text);

// The one-line notice page (the store failure after a run): the body
// "<PRE>text</PRE>" in the page frame with an empty style list.
std::string NoticePage(std::string_view text);

// Separator between the bodies of consecutive protocols.
inline constexpr const char* PageBreak = "\r\n<BR style=\"page-break-before: always;\">\r\n\r\n";

// Text of a number for a table cell. Decimals and width are taken modulo 256.
// Infinities, NaN and magnitudes from 2^1017 print as up to three hyphens;
// trailing zeros after the first decimal are dropped; a text longer than the
// width is rounded and cut, with ">" as the last character when the integer
// part alone does not fit; padRight fills with spaces up to the width.
std::string FormatValue(double value, int decimals, int width, bool padRight);

}  // namespace zr3
