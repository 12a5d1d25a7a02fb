/*
 * Reads an arm's parameter file, one global record and one link record per joint, and accepts it
 * only if the numbers describe a physically possible arm. read() loads the text for parse(), which
 * cuts it into tokens and walks them with a Cursor. readGlobal() and readLink() take their numbers
 * by position through readNumber(), fill global_ and links_ and check them. positiveDefinite()
 * runs last, because inertiaMatrix() needs all records in place. Failures go through fail(), which
 * sets error_ and clears flag_; flag_ becomes 1 only at the end of parse().
 */
#include "robot/KaArmParamFile.h"

#include "utility/KaDecimal.h"

#include <assert.h>
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The fields of each record, in the file's order, as error messages name them.
const char* const kGlobalFields[] = {"id", "type", "axis", "x",    "y",  "z",  "qw", "qx",   "qy",  "qz",
                                     "cx", "cy",   "cz",   "mass", "ix", "iy", "iz", "qMin", "qMax"};
// The order must match the L_ constants below: the same index picks a field's name here and its
// value in the record.
const char* const kLinkFields[] = {"id",
                                   "type",
                                   "alpha",
                                   "a",
                                   "d",
                                   "theta",
                                   "mass",
                                   "cx",
                                   "cy",
                                   "cz",
                                   "Ixx",
                                   "Iyy",
                                   "Izz",
                                   "Imotor",
                                   "viscous",
                                   "dynamicCoulomb",
                                   "staticCoulomb",
                                   "qMin",
                                   "qMax",
                                   "ox",
                                   "oy",
                                   "oz",
                                   "coulombPlus",
                                   "coulombMinus",
                                   "staticPlus",
                                   "staticMinus"};
const int kGlobalCount = sizeof kGlobalFields / sizeof kGlobalFields[0];
const int kLinkCount = sizeof kLinkFields / sizeof kLinkFields[0];
// 26 names less 4 leaves 22 numbers that each link record must have.
const int kLinkRequired = kLinkCount - 4;  // the per-direction friction is optional

// Link fields by name.
enum {
  L_ID,
  L_TYPE,
  L_ALPHA,
  L_A,
  L_D,
  L_THETA,
  L_MASS,
  L_CX,
  L_CY,
  L_CZ,
  L_IXX,
  L_IYY,
  L_IZZ,
  L_IMOTOR,
  L_VISCOUS,
  L_DYNAMIC,
  L_STATIC,
  L_QMIN,
  L_QMAX,
  L_OX,
  L_OY,
  L_OZ,
  L_CPLUS,
  L_CMINUS,
  L_SPLUS,
  L_SMINUS
};
// Global fields by name.
enum {
  G_ID,
  G_TYPE,
  G_AXIS,
  G_X,
  G_Y,
  G_Z,
  G_QW,
  G_QX,
  G_QY,
  G_QZ,
  G_CX,
  G_CY,
  G_CZ,
  G_MASS,
  G_IX,
  G_IY,
  G_IZ
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A result longer than 511 characters is cut short.
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The principal inertias a, b, c of a body, each at most the sum of the
// other two (within rounding).
bool triangle(double a, double b, double c) {
  // The slack absorbs rounding of the stored floats: 1, 1, 2 passes, while 1, 1, 2.1 fails because
  // 2.1 exceeds 2 + 4.1e-6.
  const double slack = 1e-6 * (a + b + c);
  return a <= b + c + slack && b <= a + c + slack && c <= a + b + slack;
}

// A rigid transform: x in the parent frame is R x + p (R row-major).
struct Frame {
  double R[9];
  double p[3];
};

// The product applies b first and then a, so a chain of frames is written from the base outwards.
Frame operator*(const Frame& a, const Frame& b) {
  Frame f;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++)
      f.R[i * 3 + j] = a.R[i * 3] * b.R[j] + a.R[i * 3 + 1] * b.R[3 + j] + a.R[i * 3 + 2] * b.R[6 + j];
    f.p[i] = a.R[i * 3] * b.p[0] + a.R[i * 3 + 1] * b.p[1] + a.R[i * 3 + 2] * b.p[2] + a.p[i];
  }
  return f;
}

Frame rotX(double t) {
  const double c = cos(t), s = sin(t);
  return Frame{{1, 0, 0, 0, c, -s, 0, s, c}, {0, 0, 0}};
}

Frame rotZ(double t) {
  const double c = cos(t), s = sin(t);
  return Frame{{c, -s, 0, s, c, 0, 0, 0, 1}, {0, 0, 0}};
}

Frame shift(double x, double y, double z) { return Frame{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {x, y, z}}; }

// A body fixed to a link frame: mass, centre of mass in that frame,
// principal inertia about it along the frame's axes.
struct Body {
  double mass;
  double com[3];
  double inertia[3];
};

// Adds the inertia matrix of one body, carried by link `link` whose frame in
// the world is W, to M (n x n): the Jacobian of its centre and of its
// rotation from the joint axes z and origins o of joints 0 .. link.
void addBody(const Body& b, const Frame& W, int link, const std::vector<double>& z,
             const std::vector<double>& o, const std::vector<int>& prismatic, int n, double* M) {
  double c[3], I[9];
  for (int i = 0; i < 3; i++)
    c[i] = W.R[i * 3] * b.com[0] + W.R[i * 3 + 1] * b.com[1] + W.R[i * 3 + 2] * b.com[2] + W.p[i];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0;
      for (int k = 0; k < 3; k++) s += W.R[i * 3 + k] * b.inertia[k] * W.R[j * 3 + k];
      I[i * 3 + j] = s;
    }
  std::vector<double> v(3 * (link + 1)), w(3 * (link + 1));
  // Joints beyond this link don't move the body, so their rows and columns of M get nothing from
  // it.
  for (int j = 0; j <= link; j++) {
    const double* zj = &z[3 * j];
    // A sliding joint moves the centre along its axis and turns nothing.
    if (prismatic[j]) {
      for (int k = 0; k < 3; k++) v[3 * j + k] = zj[k], w[3 * j + k] = 0.0;
    } else {
      // A turning joint moves the centre at z x (c - o), the cross product of its axis with the
      // arm from its origin to the centre.
      const double r[3] = {c[0] - o[3 * j], c[1] - o[3 * j + 1], c[2] - o[3 * j + 2]};
      v[3 * j] = zj[1] * r[2] - zj[2] * r[1];
      v[3 * j + 1] = zj[2] * r[0] - zj[0] * r[2];
      v[3 * j + 2] = zj[0] * r[1] - zj[1] * r[0];
      for (int k = 0; k < 3; k++) w[3 * j + k] = zj[k];
    }
  }
  for (int a = 0; a <= link; a++)
    for (int d = 0; d <= link; d++) {
      double s = 0;
      for (int k = 0; k < 3; k++) s += b.mass * v[3 * a + k] * v[3 * d + k];
      for (int k = 0; k < 3; k++)
        for (int l = 0; l < 3; l++) s += w[3 * a + k] * I[k * 3 + l] * w[3 * d + l];
      // Added to what is there, since M sums over the links and the load; inertiaMatrix() clears
      // it beforehand.
      M[a * n + d] += s;
    }
}

}  // namespace

// The tokens of a file in order, with the lines they came from.
class KaArmParamFile::Cursor {
public:
  Cursor(const std::vector<Token>& tokens, int lines) : tokens_(tokens), lastLine_(lines > 0 ? lines : 1) {}

  bool atEnd() const { return next_ >= tokens_.size(); }
  // The next token starts a number (a keyword does not): strtod takes
  // something from it. Whether it is one the file may hold is checked when
  // it is read.
  bool numberNext() const {
    if (atEnd()) return false;
    const char* text = tokens_[next_].text.c_str();
    char* end = nullptr;
    (void)strtod(text, &end);
    return end != text;
  }
  // Has no end check of its own: the caller must have seen atEnd() false or peek() non-null.
  const Token& take() { return tokens_[next_++]; }
  const Token* peek() const { return atEnd() ? nullptr : &tokens_[next_]; }
  int lastLine() const { return lastLine_; }

private:
  // A reference, so the token list must outlive the cursor.
  const std::vector<Token>& tokens_;
  size_t next_ = 0;
  const int lastLine_;
};

// The number has to reach the end of the token; anything left over makes the whole token invalid.
bool KaArmParamFile::decimal(const char* s) {
  const char* end = kaDecimalEnd(s);
  return end && *end == '\0';
}

// At least one joint is a precondition: inertiaMatrix() reads links_[0] without a check when the
// convention is modified.
KaArmParamFile::KaArmParamFile(int noj) : noj_(noj), flag_(0), global_(), links_(noj), linkLine_(noj, 0) {
  assert(noj > 0);
  global_.id = 0;
  global_.type = 0;
  global_.axis = 2;
  global_.mass = 0.0f;
  global_.qMin = global_.qMax = 0.0f;
}

// A line of 0 means the error belongs to the file as a whole. The result is 0 so that callers can
// return it directly.
int KaArmParamFile::fail(int line, const std::string& what) {
  error_ = line > 0 ? format("%s:%d: ", name_.c_str(), line) + what : name_ + ": " + what;
  flag_ = 0;
  return 0;
}

int KaArmParamFile::read(const char* path) {
  name_ = path ? path : "";
  flag_ = 0;
  error_.clear();
  FILE* f = path ? fopen(path, "r") : nullptr;
  if (f == nullptr) return fail(0, std::string("can't open the parameter file (") + strerror(errno) + ")");
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    // Checked after each block, so text never grows more than one buffer beyond the limit, however
    // long the input is.
    if (text.size() > (size_t)kMaxBytes) {
      fclose(f);
      return fail(0, format("can't read the parameter file (larger than %d bytes)", (int)kMaxBytes));
    }
  }
  // errno is taken before fclose(), which may change it.
  const int err = ferror(f) ? errno : 0;
  fclose(f);
  if (err) return fail(0, std::string("can't read the parameter file (") + strerror(err) + ")");
  // parse() assigns name_ from its argument, so it is given a copy instead of a pointer into name_
  // itself.
  const std::string name = name_;
  return parse(text, name.c_str());
}

// The global record may stand before, between or after the links, but the links must come in chain
// order. Members filled before a failure keep their values, so flag_ decides whether they may be
// used.
int KaArmParamFile::parse(const std::string& text, const char* name) {
  name_ = name ? name : "";
  flag_ = 0;
  error_.clear();
  // Tokens split at white space, each with its line; '#' starts a comment.
  std::vector<Token> tokens;
  int line = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Counted for blank and comment lines too, so that error messages agree with an editor's
    // numbering.
    line++;
    std::string s = text.substr(start, end - start);
    const size_t hash = s.find('#');
    if (hash != std::string::npos) s.resize(hash);
    size_t pos = 0;
    while (true) {
      pos = s.find_first_not_of(" \t\r\v\f", pos);
      if (pos == std::string::npos) break;
      const size_t stop = s.find_first_of(" \t\r\v\f", pos);
      tokens.push_back({s.substr(pos, stop == std::string::npos ? std::string::npos : stop - pos), line});
      // At the end of the line stop is npos; the next search then finds nothing and ends the loop.
      pos = stop;
    }
    start = end + 1;
  }
  Cursor in(tokens, line);
  int links = 0, globals = 0;
  while (!in.atEnd()) {
    const Token& key = in.take();
    if (key.text == "link") {
      // Tested before reading, since readLink() stores into links_[id - 1], which has only noj_
      // entries.
      if (links == noj_) return fail(key.line, "more link records than the arm has joints");
      if (!readLink(in, key.line, links + 1)) return 0;
      links++;
    } else if (key.text == "global") {
      if (globals == 1) return fail(key.line, "a second global record");
      if (!readGlobal(in, key.line)) return 0;
      globals++;
    } else {
      return fail(key.line, "unknown record '" + key.text + "' (expected link or global)");
    }
  }
  if (globals == 0) return fail(in.lastLine(), "no global record");
  if (links < noj_) return fail(in.lastLine(), format("only %d link records for %d joints", links, noj_));
  // Needs the complete chain and the global record, hence after both counts have been checked.
  if (!positiveDefinite()) return 0;
  flag_ = 1;
  return 1;
}

namespace {

// The numbers of one record, each with its line, read and checked for form.
struct Fields {
  // Room for 32 numbers, above the 26 of a full link record; a longer field table has to stay
  // within this.
  double v[32];
  int line[32];
};

}  // namespace

// Takes one token and stores it only if it is well formed. The line comes back with the value so
// that later checks can point at the number they refuse.
int KaArmParamFile::readNumber(Cursor& in, const std::string& field, int whole, double& value, int& line) {
  const Token* t = in.peek();
  if (t == nullptr) return fail(in.lastLine(), field + "the file ends inside a record");
  in.take();
  line = t->line;
  if (!decimal(t->text.c_str())) return fail(t->line, field + "'" + t->text + "' is not a number");
  const double d = strtod(t->text.c_str(), nullptr);
  // Written as a negated comparison so that NaN would be refused too. The limit is a float's
  // because the records store floats.
  if (!(fabs(d) <= FLT_MAX)) return fail(t->line, field + "'" + t->text + "' is out of range");
  // The bound of 1e9 keeps the later cast to int within the range of a 32-bit int.
  if (whole && (d != floor(d) || fabs(d) > 1e9)) return fail(t->line, field + "expected a whole number");
  value = d;
  return 1;
}

// Reads all 19 numbers before judging any, so a malformed number is reported ahead of a value out
// of bounds.
int KaArmParamFile::readGlobal(Cursor& in, int at) {
  Fields f = {};
  const std::string record = "global ";
  for (int k = 0; k < kGlobalCount; k++)
    if (!readNumber(in, record + kGlobalFields[k] + ": ", k <= G_AXIS, f.v[k], f.line[k])) return 0;
  (void)at;
  KaRobotDynamicsParamGlobal& g = global_;
  g.id = (int)f.v[G_ID];
  g.type = (int)f.v[G_TYPE];
  g.axis = (int)f.v[G_AXIS];
  if (g.type != 0 && g.type != 1)
    return fail(f.line[G_TYPE], "global type: DH convention must be 0 (modified) or 1 (standard)");
  if (g.axis < 0 || g.axis > 2) return fail(f.line[G_AXIS], "global axis: up axis must be 0, 1 or 2");
  for (int k : {G_X, G_Y, G_Z, G_CX, G_CY, G_CZ})
    if (!(fabs((float)f.v[k]) <= kMaxLength))
      return fail(f.line[k], format("global %s: a length of %g m, beyond %g m", kGlobalFields[k],
                                    (double)(float)f.v[k], kMaxLength));
  const float qw = (float)f.v[G_QW], qx = (float)f.v[G_QX], qy = (float)f.v[G_QY], qz = (float)f.v[G_QZ];
  // In double: the squares of a large float quaternion overflow a float.
  const double norm = sqrt((double)qw * qw + (double)qx * qx + (double)qy * qy + (double)qz * qz);
  // Refused before the division below; a quaternion this short gives no usable direction.
  if (norm < 1e-6) return fail(f.line[G_QW], "global qw qx qy qz: the base rotation quaternion is zero");
  // Any other length is accepted and scaled to one: 2 0 0 0 becomes 1 0 0 0. inertiaMatrix()
  // relies on a unit quaternion.
  g.homeT.rotation().values((float)(qw / norm), (float)(qx / norm), (float)(qy / norm), (float)(qz / norm));
  g.homeT.translation().values((float)f.v[G_X], (float)f.v[G_Y], (float)f.v[G_Z]);
  g.com.values((float)f.v[G_CX], (float)f.v[G_CY], (float)f.v[G_CZ]);
  g.mass = (float)f.v[G_MASS];
  g.inertia.values((float)f.v[G_IX], (float)f.v[G_IY], (float)f.v[G_IZ]);
  // The two limits follow iz in the file but have no G_ constant, so they are reached by offset
  // from G_IZ.
  g.qMin = (float)f.v[G_IZ + 1];
  g.qMax = (float)f.v[G_IZ + 2];
  if (g.mass < 0)
    return fail(f.line[G_MASS],
                format("global mass: mass and inertias must not be negative (%g kg)", g.mass));
  if (g.mass > kMaxMass)
    return fail(f.line[G_MASS], format("global mass: the load's mass %g kg, above %g kg", g.mass, kMaxMass));
  for (int k : {G_IX, G_IY, G_IZ}) {
    const float v = (float)f.v[k];
    if (v < 0)
      return fail(f.line[k], format("global %s: mass and inertias must not be negative (%g kg m^2)",
                                    kGlobalFields[k], v));
    if (v > kMaxInertia)
      return fail(f.line[k], format("global %s: the load's inertia %g kg m^2, above %g kg m^2",
                                    kGlobalFields[k], v, kMaxInertia));
  }
  // A load without mass is left out of the inertia matrix, so its inertias are not held to this
  // rule.
  if (g.mass > 0.0f && !triangle(g.inertia[0], g.inertia[1], g.inertia[2]))
    return fail(f.line[G_IZ],
                format("global: the load's inertias %g %g %g kg m^2 (ix iy iz) break the triangle "
                       "inequalities (each at most the sum of the other two)",
                       (double)g.inertia[0], (double)g.inertia[1], (double)g.inertia[2]));
  return 1;
}

// id is the position the record must have in the chain, counted from 1, and at is the line of its
// keyword. The values are stored in links_ first and checked afterwards, so a refused record
// leaves them there.
int KaArmParamFile::readLink(Cursor& in, int at, int id) {
  Fields f = {};
  const std::string record = format("link %d ", id);
  // The per-direction friction when the next token after the required
  // numbers starts a number.
  int count = kLinkRequired;
  // count can grow during the loop. After the 22nd number, one more number commits the record to
  // all 26, so giving only some of the four directional values is an error.
  for (int k = 0; k < count; k++) {
    if (!readNumber(in, record + kLinkFields[k] + ": ", k <= L_TYPE, f.v[k], f.line[k])) return 0;
    if (k == kLinkRequired - 1 && in.numberNext()) count = kLinkCount;
  }
  const bool directional = count == kLinkCount;
  // Kept for positiveDefinite(), which finds its faults long after the record's tokens are gone.
  linkLine_[id - 1] = at;
  // Checks use the value as a float, the same precision that is stored.
  auto value = [&](int k) { return (float)f.v[k]; };
  auto field = [&](int k) { return record + kLinkFields[k]; };

  KaRobotDynamicsParamDH& p = links_[id - 1];
  p.id = (int)f.v[L_ID];
  p.type = (int)f.v[L_TYPE];
  // The file's order alpha, a, d, theta becomes DH[0] to DH[3], the indices inertiaMatrix() uses.
  for (int k = 0; k < 4; k++) p.DH[k] = value(L_ALPHA + k);
  p.mass = value(L_MASS);
  p.com.values(value(L_CX), value(L_CY), value(L_CZ));
  p.Ixx = value(L_IXX), p.Iyy = value(L_IYY), p.Izz = value(L_IZZ);
  p.Imotor = value(L_IMOTOR);
  p.viscousFriction = value(L_VISCOUS);
  p.dynamicCoulombFriction = value(L_DYNAMIC);
  p.staticCoulombFriction = value(L_STATIC);
  p.qMin = value(L_QMIN), p.qMax = value(L_QMAX);
  p.offset.values(value(L_OX), value(L_OY), value(L_OZ));
  if (directional) {
    p.coulombPlus = value(L_CPLUS), p.coulombMinus = value(L_CMINUS);
    p.staticPlus = value(L_SPLUS), p.staticMinus = value(L_SMINUS);
  } else {
    // Without directional values, both directions take the common friction, so the four fields are
    // set either way.
    p.coulombPlus = p.coulombMinus = p.dynamicCoulombFriction;
    p.staticPlus = p.staticMinus = p.staticCoulombFriction;
  }

  // The order matters because each link's frame is built on the one before it.
  if (p.id != id)
    return fail(
        f.line[L_ID],
        field(L_ID) +
            format(": link records must be numbered 1, 2, ... in chain order (this one is %d)", p.id));
  if (p.type != 0 && p.type != 1)
    return fail(f.line[L_TYPE], field(L_TYPE) + ": joint type must be 0 (revolute) or 1 (prismatic)");
  // alpha and theta are angles and so are absent from this list of lengths.
  for (int k : {L_A, L_D, L_CX, L_CY, L_CZ, L_OX, L_OY, L_OZ})
    if (!(fabs(value(k)) <= kMaxLength))
      return fail(f.line[k],
                  field(k) + format(": a length of %g m, beyond %g m", (double)value(k), kMaxLength));
  if (p.mass < 0)
    return fail(f.line[L_MASS],
                field(L_MASS) + format(": mass and inertias must not be negative (%g kg)", p.mass));
  if (p.mass > kMaxMass)
    return fail(f.line[L_MASS], field(L_MASS) + format(": mass %g kg, above %g kg", p.mass, kMaxMass));
  for (int k : {L_IXX, L_IYY, L_IZZ, L_IMOTOR}) {
    if (value(k) < 0)
      return fail(f.line[k], field(k) + format(": mass and inertias must not be negative (%g kg m^2)",
                                               (double)value(k)));
    if (value(k) > kMaxInertia)
      return fail(f.line[k], field(k) + format(": an inertia of %g kg m^2, above %g kg m^2", (double)value(k),
                                               kMaxInertia));
  }
  if (p.mass > 0.0f && !triangle(p.Ixx, p.Iyy, p.Izz))
    return fail(f.line[L_IZZ], format("link %d: inertias %g %g %g kg m^2 (Ixx Iyy Izz) break the triangle "
                                      "inequalities (each at most the sum of the other two)",
                                      id, (double)p.Ixx, (double)p.Iyy, (double)p.Izz));
  for (int k : {L_VISCOUS, L_DYNAMIC, L_STATIC, L_CPLUS, L_CMINUS, L_SPLUS, L_SMINUS}) {
    // The directional fields come last in the list, so one break skips them all when the record
    // has none.
    if (k >= L_CPLUS && !directional) break;
    const double v = value(k);
    if (v < 0) return fail(f.line[k], field(k) + format(": friction must not be negative (%g)", v));
    if (k == L_VISCOUS && v > kMaxFriction)
      return fail(f.line[k], field(k) + format(": %g N m s/rad, above %g N m s/rad: more than the full-scale "
                                               "joint torque (%g N m) at 1 rad/s",
                                               v, kMaxFriction, kMaxFriction));
    if (k != L_VISCOUS && v > kMaxFriction)
      return fail(f.line[k], field(k) + format(": %g N m, above %g N m, the largest joint torque the arm's "
                                               "boards command (full scale)",
                                               v, kMaxFriction));
  }
  // Each pair is breakaway friction and the sliding friction it must not fall below: 3 against 5
  // is refused, 5 against 5 passes.
  const int pairs[3][2] = {{L_STATIC, L_DYNAMIC}, {L_SPLUS, L_CPLUS}, {L_SMINUS, L_CMINUS}};
  for (const auto& b : pairs) {
    if (b[0] >= L_CPLUS && !directional) break;
    if (value(b[0]) < value(b[1]))
      return fail(f.line[b[0]],
                  field(b[0]) + format(": breakaway %g N m below the sliding friction %s %g N m",
                                       (double)value(b[0]), kLinkFields[b[1]], (double)value(b[1])));
  }
  // Equal limits are accepted and leave the joint a single position.
  if (p.qMin > p.qMax) return fail(f.line[L_QMAX], field(L_QMAX) + ": qMin is above qMax");
  // For a sliding joint these limits are also the range positiveDefinite() samples, so they need a
  // bound as lengths do.
  if (p.type == 1)
    for (int k : {L_QMIN, L_QMAX})
      if (!(fabs(value(k)) <= kMaxLength))
        return fail(f.line[k], field(k) + format(": a prismatic joint's position of %g m, beyond %g m",
                                                 (double)value(k), kMaxLength));
  return 1;
}

// Fills M, n x n and row by row, with the joint-space inertia at the n joint positions in q. It
// walks the chain from the base, carrying each link's world frame, and lets addBody() add one body
// at a time.
void KaArmParamFile::inertiaMatrix(const double* q, double* M) const {
  const int n = noj_;
  for (int k = 0; k < n * n; k++) M[k] = 0.0;
  const bool modified = global_.type == 0;
  const KaQuaternion& r = global_.homeT.rotation();
  const KaVector3 v = r.v();
  const double w = r.w(), x = v[0], y = v[1], z = v[2];
  // The standard rotation matrix of a unit quaternion, followed by the base position.
  Frame root{
      {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),  //
       2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),  //
       2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
      {global_.homeT.translation()[0], global_.homeT.translation()[1], global_.homeT.translation()[2]}};
  // In the modified convention a link's twist and length come before its own joint, so the first
  // link's are applied ahead of the loop.
  if (modified) root = root * shift(links_[0].DH[1], 0, 0) * rotX(links_[0].DH[0]);
  std::vector<double> axes(3 * n), origins(3 * n);
  std::vector<int> prismatic(n);
  for (int i = 0; i < n; i++) {
    const KaRobotDynamicsParamDH& l = links_[i];
    // Joint i turns about (slides along) the z axis of the frame the
    // previous link hands on.
    for (int k = 0; k < 3; k++) axes[3 * i + k] = root.R[k * 3 + 2], origins[3 * i + k] = root.p[k];
    prismatic[i] = l.type == 1;
    const Frame joint = prismatic[i] ? shift(0, 0, q[i]) : rotZ(q[i]);
    // d and theta are fixed parts along and about the joint's axis; the variable part q is already
    // in joint.
    Frame toLink = shift(0, 0, l.DH[2]) * rotZ(l.DH[3]);
    if (!modified) toLink = toLink * shift(l.DH[1], 0, 0) * rotX(l.DH[0]);
    // The offset becomes part of the link frame, so it shifts the centre of mass and also carries
    // on to the next link.
    toLink = toLink * shift(l.offset[0], l.offset[1], l.offset[2]);
    const Frame W = root * joint * toLink;
    const Body body{l.mass, {l.com[0], l.com[1], l.com[2]}, {l.Ixx, l.Iyy, l.Izz}};
    addBody(body, W, i, axes, origins, prismatic, n, M);
    // The load rides on the last link and its centre of mass is given in that link's frame, offset
    // included.
    if (i == n - 1 && global_.mass > 0) {
      const Body load{global_.mass,
                      {global_.com[0], global_.com[1], global_.com[2]},
                      {global_.inertia[0], global_.inertia[1], global_.inertia[2]}};
      addBody(load, W, i, axes, origins, prismatic, n, M);
    }
    // The next link's frame starts from this one's: with the modified
    // convention through that link's twist and length.
    root = W;
    if (modified && i + 1 < n) root = root * shift(links_[i + 1].DH[1], 0, 0) * rotX(links_[i + 1].DH[0]);
  }
  // A rotor counts only for its own joint, so it goes on the diagonal, as given and with no gear
  // ratio applied.
  for (int i = 0; i < n; i++) M[i * n + i] += links_[i].Imotor;
}

// Tries an L D L^T factorisation of the inertia matrix at kPoseSamples poses and fails at the
// first pose with a pivot that is not clearly positive. Passing shows this for the sampled poses
// only.
int KaArmParamFile::positiveDefinite() {
  const int n = noj_;
  std::vector<double> q(n), M(n * n), L(n * n), d(n);
  // Poses spread over every joint's range by a fixed sequence (so the
  // verdict repeats), the first at q = 0.
  unsigned long long state = 0x9E3779B97F4A7C15ull;
  for (int s = 0; s < kPoseSamples; s++) {
    for (int i = 0; i < n; i++) {
      // Unsigned arithmetic wraps by definition, so the sequence is the same on each run.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The top 53 bits, as many as a double holds exactly, scaled to a fraction from 0 up to but
      // not including 1.
      const double u = (double)(state >> 11) * 0x1.0p-53;
      // Turning joints are sampled over a full turn whatever their qMin and qMax; only sliding
      // joints use their limits.
      const double lo = links_[i].type == 1 ? links_[i].qMin : -M_PI;
      const double hi = links_[i].type == 1 ? links_[i].qMax : M_PI;
      // The first pose uses the lower limit where 0 is out of range: limits 0.2 and 0.5 start at
      // 0.2, and a later u of 0.5 gives 0.35.
      q[i] = s == 0 ? (lo <= 0 && hi >= 0 ? 0.0 : lo) : lo + u * (hi - lo);
    }
    inertiaMatrix(q.data(), M.data());
    // L D L^T; a pivot this small against the largest diagonal element is
    // singular for all practical purposes.
    double largest = 0;
    for (int i = 0; i < n; i++) largest = fmax(largest, M[i * n + i]);
    // Relative to the largest element, so the verdict does not depend on how heavy the arm is.
    const double smallest = 1e-13 * largest;
    // A matrix with no positive diagonal element is blamed on the first joint without factorising.
    int bad = largest > 0 ? -1 : 0;
    for (int j = 0; j < n && bad < 0; j++) {
      double s2 = M[j * n + j];
      // For M = [4 2; 2 1], d[0] is 4 and L[1][0] is 0.5, so the second pivot is 1 - 0.25 * 4 = 0
      // and joint 2 is refused.
      for (int k = 0; k < j; k++) s2 -= L[j * n + k] * L[j * n + k] * d[k];
      // The negated form also stops on NaN, which would otherwise spread through the remaining
      // pivots.
      if (!(s2 > smallest)) {
        bad = j;
        break;
      }
      d[j] = s2;
      for (int i = j + 1; i < n; i++) {
        // Column j of L below the diagonal; it needs only the columns before j, which are finished
        // by now.
        double t = M[i * n + j];
        for (int k = 0; k < j; k++) t -= L[i * n + k] * L[j * n + k] * d[k];
        L[i * n + j] = t / s2;
      }
    }
    // bad counts from 0 and the message from 1. A vanishing pivot means that joint adds nothing
    // independent of the joints before it, so the error points to that link's record.
    if (bad >= 0) {
      std::string at;
      for (int i = 0; i < n; i++) at += format(i ? " %.3f" : "%.3f", q[i]);
      return fail(
          linkLine_[bad],
          format("link %d mass, inertias, Imotor: the inertia matrix (rotors included) is not positive "
                 "definite at q = %s: joint %d moves no mass or inertia there that the joints before it "
                 "do not",
                 bad + 1, at.c_str(), bad + 1));
    }
  }
  return 1;
}
