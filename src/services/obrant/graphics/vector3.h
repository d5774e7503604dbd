// Vector3: the double-precision point and direction of the graphics services.
#pragma once

struct Vector3 {
  double x;
  double y;
  double z;

  constexpr Vector3() : x(0), y(0), z(0) {}
  constexpr Vector3(double xValue, double yValue, double zValue) : x(xValue), y(yValue), z(zValue) {}
};

// The unit vector of (x, y, z). A vector whose squared length lies within
// 1e-10 of 1 comes back unchanged, bit for bit; one too short to have a
// direction gives (0, 0, 1).
Vector3 NormalizeVector3(double x, double y, double z);
Vector3 SubtractVector3(const Vector3& a, const Vector3& b);
Vector3 CrossVector3(const Vector3& a, const Vector3& b);
double DotVector3(const Vector3& a, const Vector3& b);
// Multiplies v in place by 1 / s and returns it.
Vector3& DivideVector3(Vector3& v, double s);
