#pragma once
// SVG path data ("d" attribute) to QPainterPath: M, L, H, V, C, S, Q, T, A, Z and their relative
// forms, with the number syntax of the SVG grammar (signs and dots as separators, exponents,
// flags without separators). Elliptical arcs become cubic curves. As SVG renderers do, a fault
// ends the path at the last complete command; AOk then reports false.
#include <QPainterPath>
#include <QStringView>

QPainterPath SvgPathToPainterPath(QStringView AData, bool *AOk = nullptr);
