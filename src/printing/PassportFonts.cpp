/*
 * Gives the passport texts one font setup: a Windows cell height and weight per font kind are
 * turned into a QFont whose family name goes through a substitution table. PassportFont installs
 * that substitution itself, so callers need no set-up call beyond having the GUI application
 * running.
 */
#include "printing/PassportFonts.h"

#include <cmath>
#include <mutex>

namespace zr3 {

void InstallPassportFontSubstitution() {
  static std::once_flag once;
  std::call_once(once, [] {
    QFont::insertSubstitution(QString::fromLatin1(kPassportFontFamily),
                              QString::fromLatin1(kPassportFontSubstitute));
  });
}

int PassportFontCellHeight(PassportFontKind kind) {
  return kind == PassportFontKind::kHeavy ? 36 : 32;
}

int PassportFontWeight(PassportFontKind kind) {
  return kind == PassportFontKind::kHeavy ? 900 : 300;
}

QFont PassportFont(PassportFontKind kind) {
  InstallPassportFontSubstitution();
  QFont font(QString::fromLatin1(kPassportFontFamily));
  font.setStyleHint(QFont::SansSerif);  // the swiss family
  // Qt's pixel size is the em, not the cell, so the height is scaled down: 36 gives 32.2, rounded
  // to 32, and 32 gives 28.6, rounded to 29.
  const double em = PassportFontCellHeight(kind) * 2048.0 / 2288.0;
  font.setPixelSize(static_cast<int>(std::lround(em)));
  font.setWeight(static_cast<QFont::Weight>(PassportFontWeight(kind)));
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

}  // namespace zr3
