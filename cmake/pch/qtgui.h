// Precompiled for the targets that draw with Qt Gui but have no widgets (ZR3_PCH).
#pragma once
#include <QImage>
#include <QPainter>
#include <QString>
