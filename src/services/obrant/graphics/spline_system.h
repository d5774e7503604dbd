// The linear system of a natural cubic interpolating B-spline through n keys,
// and its tridiagonal solver. A row holds three coefficients: below, on and
// above the diagonal, so that row r weighs poles r - 1, r and r + 1.
#pragma once

typedef double SplineRow[3];

// Fills n + 2 rows over the n + 6 knots given, or over 0, 0, 0, 0, 1, 2, ...,
// n - 2, n - 1 (four times) without knots; key i sits at knot i + 3. Rows 0
// and n + 1 pin the end poles to the end keys, rows 1 and n make the second
// derivative vanish at the end keys, the others put the curve through keys 1
// to n - 2. n must be at least 2. Rows of zeros when the default knots find
// no room.
void BuildSplineSystem(int n, SplineRow* rows, const double* knots);

// Elimination without pivoting, then back substitution. 1 when solved; 0 for
// a pivot of exactly 0 (or a size below 1, or no room for the working
// arrays), with nothing written to out. rows and rhs are not changed.
int SolveTridiagonal(int size, const SplineRow* rows, const double* rhs, double* out);
