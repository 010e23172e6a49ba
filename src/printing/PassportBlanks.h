#pragma once
// The passport blanks (142, 152: 3110 x 2197, 8 bits per pixel) and the
// duplicate stamp (151: 303 x 89), made by the program itself: frames,
// labels and rules around the fields, every field box left white so that
// what a passport prints there is all that is inked there.
#include <QImage>

namespace zr3 {

// Grayscale8 image of the resource, or a null image for an unknown id.
// Built once per process and shared (the images are implicitly shared).
QImage PassportResource(int id);

}  // namespace zr3
