#pragma once
// The pictures of the status line's lamps (12 x 12): icon 132 lit, 149
// dark, 138 busy, 134 idle; and icon 128 of the program.
#include <QIcon>
#include <QPixmap>

namespace zr3 {

enum class LampPicture { kLit = 132, kDark = 149, kBusy = 138, kIdle = 134 };

QPixmap LampPixmap(LampPicture picture);
QIcon ProgramIcon();

}  // namespace zr3
