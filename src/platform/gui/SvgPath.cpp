/*
 * Turns SVG path data into a QPainterPath. The main loop takes one command at a time and lets the
 * reader hand out its numbers and flags; the pen position, the subpath's start, the last control
 * point and the last command carry over from one round to the next. Arcs are converted to cubic
 * curves. The first error ends the loop: the path built so far is still returned, with AOk set to
 * false. Empty data gives an empty path and counts as success.
 */
#include "platform/gui/SvgPath.h"

#include <QtMath>

#include <cmath>

namespace {

// A cursor over the text. It holds only a view, so the characters must outlive the reader.
class TSvgPathReader {
public:
  explicit TSvgPathReader(QStringView AData) : FData(AData) {}

  void SkipSeparators()
  {
    while (FPos < FData.size() && (FData[FPos].isSpace() || FData[FPos] == u','))
      ++FPos;
  }
  bool AtEnd()
  {
    SkipSeparators();
    return FPos >= FData.size();
  }
  QChar Peek() { return AtEnd() ? QChar() : FData[FPos]; }
  bool PeekIsNumber()
  {
    const QChar c = Peek();
    return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
  }
  // Neither skips separators nor checks for the end; a Peek that found a character must come
  // first.
  QChar TakeCommand() { return FData[FPos++]; }

  // Takes the longest number at the cursor, so data packed without separators splits properly:
  // "1.5.5" gives 1.5 and .5, "10-5" gives 10 and -5. Without a digit the cursor goes back to
  // where the number began.
  bool Number(double &AValue)
  {
    SkipSeparators();
    const qsizetype start = FPos;
    if (FPos < FData.size() && (FData[FPos] == u'-' || FData[FPos] == u'+'))
      ++FPos;
    bool digits = false;
    while (FPos < FData.size() && FData[FPos].isDigit()) {
      ++FPos;
      digits = true;
    }
    if (FPos < FData.size() && FData[FPos] == u'.') {
      ++FPos;
      while (FPos < FData.size() && FData[FPos].isDigit()) {
        ++FPos;
        digits = true;
      }
    }
    if (!digits) {
      FPos = start;
      return false;
    }
    // The exponent is taken only when a digit follows; from "2em" this reads 2 and leaves "em".
    if (FPos < FData.size() && (FData[FPos] == u'e' || FData[FPos] == u'E')) {
      qsizetype e = FPos + 1;
      if (e < FData.size() && (FData[e] == u'-' || FData[e] == u'+'))
        ++e;
      if (e < FData.size() && FData[e].isDigit()) {
        while (e < FData.size() && FData[e].isDigit())
          ++e;
        FPos = e;
      }
    }
    bool ok = false;
    AValue = FData.mid(start, FPos - start).toDouble(&ok);
    return ok && std::isfinite(AValue);
  }

  // Reads exactly one character, because flags may be run together with what follows: "0110" is
  // flag 0, flag 1 and then the number 10.
  bool Flag(bool &AValue)
  {
    SkipSeparators();
    if (FPos < FData.size() && (FData[FPos] == u'0' || FData[FPos] == u'1')) {
      AValue = FData[FPos++] == u'1';
      return true;
    }
    return false;
  }

private:
  QStringView FData;
  qsizetype FPos = 0;
};

// Endpoint arc parameterisation to centre form (SVG implementation notes, F.6.5), then one cubic
// per quarter turn at most.
void ArcTo(QPainterPath &APath, QPointF AFrom, double ARx, double ARy, double AAngle, bool ALarge, bool ASweep,
           QPointF ATo)
{
  if (AFrom == ATo)
    return;
  double rx = std::fabs(ARx), ry = std::fabs(ARy);
  // A zero radius would be divided by below; the arc becomes a straight line.
  if (rx == 0 || ry == 0) {
    APath.lineTo(ATo);
    return;
  }
  const double phi = qDegreesToRadians(std::fmod(AAngle, 360.0));
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx = (AFrom.x() - ATo.x()) / 2, dy = (AFrom.y() - ATo.y()) / 2;
  const double x1 = cosPhi * dx + sinPhi * dy;
  const double y1 = -sinPhi * dx + cosPhi * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Above 1 the radii are too small to reach both ends and grow until they just do. From (0,0) to
  // (10,0) with radii 2, x1 is -5 and lambda 25/4 = 6.25, so both radii become 5 and the arc a
  // half circle.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After such scaling num is 0 in theory and may round to just below it; the max keeps the square
  // root from giving NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two centres fit the same ends and radii, one on each side of the chord; the flags pick one by
  // the sign.
  if (ALarge == ASweep)
    coef = -coef;
  const double cx1 = coef * rx * y1 / ry;
  const double cy1 = -coef * ry * x1 / rx;
  const double cx = cosPhi * cx1 - sinPhi * cy1 + (AFrom.x() + ATo.x()) / 2;
  const double cy = sinPhi * cx1 + cosPhi * cy1 + (AFrom.y() + ATo.y()) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // The angle comes out between -pi and pi, whichever way is shorter. A full turn is added or
  // taken off where the direction contradicts the flag: 90 degrees without sweep becomes -270.
  if (!ASweep && delta > 0)
    delta -= 2 * M_PI;
  else if (ASweep && delta < 0)
    delta += 2 * M_PI;
  // The small deduction keeps a quarter turn that rounded slightly high at one segment instead of
  // two.
  const int segments = std::max(1, int(std::ceil(std::fabs(delta) / (M_PI / 2) - 1e-9)));
  const double step = delta / segments;
  // Handle length relative to the derivative, about 0.5523 for a quarter turn. It takes the sign
  // of step, so the handles also point along the path when the angle decreases.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double t) {
    const double x = rx * std::cos(t), y = ry * std::sin(t);
    return QPointF(cosPhi * x - sinPhi * y + cx, sinPhi * x + cosPhi * y + cy);
  };
  auto derivative = [&](double t) {
    const double x = -rx * std::sin(t), y = ry * std::cos(t);
    return QPointF(cosPhi * x - sinPhi * y, sinPhi * x + cosPhi * y);
  };
  double t = theta1;
  for (int i = 0; i < segments; ++i) {
    const double t2 = t + step;
    // The last segment ends on ATo itself, so rounding leaves no gap before the next command.
    const QPointF p1 = point(t), p2 = i == segments - 1 ? ATo : point(t2);
    APath.cubicTo(p1 + k * derivative(t), p2 - k * derivative(t2), p2);
    t = t2;
  }
}

} // namespace

QPainterPath SvgPathToPainterPath(QStringView AData, bool *AOk)
{
  QPainterPath path;
  TSvgPathReader r(AData);
  QPointF cur, start, lastCtrl;
  QChar lastCmd;
  bool ok = true;
  QChar cmd;
  while (!r.AtEnd()) {
    // A number in place of a letter repeats the last command: "L1 1 2 2" draws two lines. After Z
    // that must fail, since Z reads nothing and the loop would never move on.
    if (r.Peek().isLetter()) {
      cmd = r.TakeCommand();
    } else if (cmd.isNull() || cmd == u'z' || cmd == u'Z' || !r.PeekIsNumber()) {
      ok = false; // numbers without a command, or garbage
      break;
    }
    const bool rel = cmd.isLower();
    const QPointF base = rel ? cur : QPointF();
    double a[7];
    auto numbers = [&](int n) {
      for (int i = 0; i < n; ++i)
        if (!r.Number(a[i]))
          return false;
      return true;
    };
    const char16_t c = cmd.toUpper().unicode();
    bool done = true;
    switch (c) {
    case 'M':
      // The assignment is meant: a failed read leaves done false, which ends the loop after the
      // switch.
      if (!(done = numbers(2)))
        break;
      cur = base + QPointF(a[0], a[1]);
      start = cur;
      path.moveTo(cur);
      cmd = rel ? QChar(u'l') : QChar(u'L'); // further pairs are line-tos
      lastCmd = QChar(u'M');
      continue;
    case 'L':
      if (!(done = numbers(2)))
        break;
      cur = base + QPointF(a[0], a[1]);
      path.lineTo(cur);
      break;
    case 'H':
      if (!(done = numbers(1)))
        break;
      cur.setX((rel ? cur.x() : 0) + a[0]);
      path.lineTo(cur);
      break;
    case 'V':
      if (!(done = numbers(1)))
        break;
      cur.setY((rel ? cur.y() : 0) + a[0]);
      path.lineTo(cur);
      break;
    case 'C': {
      if (!(done = numbers(6)))
        break;
      const QPointF c1 = base + QPointF(a[0], a[1]), c2 = base + QPointF(a[2], a[3]);
      cur = base + QPointF(a[4], a[5]);
      path.cubicTo(c1, c2, cur);
      lastCtrl = c2;
      break;
    }
    case 'S': {
      if (!(done = numbers(4)))
        break;
      // Lines do not reset lastCtrl, so the last command decides whether it applies. With the pen
      // at (10,0) and lastCtrl (8,3) the mirrored point is (12,-3).
      const bool smooth = lastCmd == u'C' || lastCmd == u'S';
      const QPointF c1 = smooth ? 2 * cur - lastCtrl : cur;
      const QPointF c2 = base + QPointF(a[0], a[1]);
      cur = base + QPointF(a[2], a[3]);
      path.cubicTo(c1, c2, cur);
      lastCtrl = c2;
      break;
    }
    case 'Q': {
      if (!(done = numbers(4)))
        break;
      const QPointF c1 = base + QPointF(a[0], a[1]);
      cur = base + QPointF(a[2], a[3]);
      path.quadTo(c1, cur);
      lastCtrl = c1;
      break;
    }
    case 'T': {
      if (!(done = numbers(2)))
        break;
      const bool smooth = lastCmd == u'Q' || lastCmd == u'T';
      // Without a preceding Q or T the control point is the pen position, which gives a straight
      // line.
      const QPointF c1 = smooth ? 2 * cur - lastCtrl : cur;
      cur = base + QPointF(a[0], a[1]);
      path.quadTo(c1, cur);
      lastCtrl = c1;
      break;
    }
    case 'A': {
      bool large = false, sweep = false;
      if (!(done = r.Number(a[0]) && r.Number(a[1]) && r.Number(a[2]) && r.Flag(large) && r.Flag(sweep) &&
                   r.Number(a[3]) && r.Number(a[4])))
        break;
      const QPointF to = base + QPointF(a[3], a[4]);
      ArcTo(path, cur, a[0], a[1], a[2], large, sweep, to);
      cur = to;
      break;
    }
    case 'Z':
      path.closeSubpath();
      // A relative command after Z counts from the start of the closed subpath.
      cur = start;
      break;
    default:
      done = false;
      break;
    }
    if (!done) {
      ok = false;
      break;
    }
    // Kept in upper case, so the tests in S and T cover relative commands too.
    lastCmd = QChar(c);
  }
  if (AOk)
    *AOk = ok;
  return path;
}
