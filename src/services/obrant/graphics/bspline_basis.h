// The B-spline basis functions over a knot vector, by the Cox-de Boor
// recursion: N(index, order) has its support on [knots[index],
// knots[index + order]]. The order-1 function of the last non-empty span,
// lastIndex, is also 1 at that span's right end, so that a clamped curve
// reaches its last pole. A term over a span of zero length contributes 0.
#pragma once

double BSplineBasis(int order, int index, double t, const double* knots, int lastIndex);
// The exact second derivative of the same function.
double BSplineBasisSecondDerivative(int order, int index, double t, const double* knots, int lastIndex);
