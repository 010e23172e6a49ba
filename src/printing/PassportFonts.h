#pragma once
// The passport fonts: "Arial" by name (the family the passport data names),
// resolved through a substitution to the metric-compatible "Liberation
// Sans", so every text keeps the size its box was made for.
#include <QFont>

namespace zr3 {

enum class PassportFontKind { kHeavy, kLight };

inline constexpr const char* kPassportFontFamily = "Arial";
inline constexpr const char* kPassportFontSubstitute = "Liberation Sans";

// Installs the substitution once for the process (needs the GUI application).
void InstallPassportFontSubstitution();

// Cell height in pixels as a Windows logical font gives it (heavy 36, light
// 32) and the weight (900, 300).
int PassportFontCellHeight(PassportFontKind kind);
int PassportFontWeight(PassportFontKind kind);

// The font for a passport drawn at blank pixels: the cell height becomes the
// em size of the family (ascent + descent of Arial = 2288/2048 em).
QFont PassportFont(PassportFontKind kind);

}  // namespace zr3
