/*
 * Evaluates B-spline basis values and their exact second derivatives with one recursive routine,
 * Derivative. The two public entry points call it with a derivative degree of 0 or 2. An order
 * below 1 gives 0 without recursing.
 */
#include "services/obrant/graphics/bspline_basis.h"

namespace {

// The order-1 function is 1 on the half-open span [from, to) and 0 on an empty span. Only the span
// at lastIndex also takes its right end, t == to.
double StepFunction(int index, double t, const double* knots, int lastIndex) {
  const double from = knots[index];
  const double to = knots[index + 1];
  if (!(to > from)) return 0.0;
  if (from <= t && t < to) return 1.0;
  return index == lastIndex && t == to ? 1.0 : 0.0;
}

// The derivative of the given degree: the recursion differentiated that many
// times.
double Derivative(int degree, int order, int index, double t, const double* knots, int lastIndex) {
  // Outside the support the function and all its derivatives are 0, which also ends the recursion
  // early.
  if (t < knots[index] || t > knots[index + order]) return 0.0;
  if (order == 1) return degree == 0 ? StepFunction(index, t, knots, lastIndex) : 0.0;
  const double leftSpan = knots[index + order - 1] - knots[index];
  const double rightSpan = knots[index + order] - knots[index + 1];
  double left = 0.0;
  double right = 0.0;
  if (degree == 0) {
    const double leftFactor = t - knots[index];
    const double rightFactor = knots[index + order] - t;
    if (leftSpan != 0.0 && leftFactor != 0.0)
      left = leftFactor / leftSpan * Derivative(0, order - 1, index, t, knots, lastIndex);
    if (rightSpan != 0.0 && rightFactor != 0.0)
      right = rightFactor / rightSpan * Derivative(0, order - 1, index + 1, t, knots, lastIndex);
    return left + right;
  }
  // Each derivative step lowers both the order and the degree by one. For order 3 at degree 2, two
  // steps reach order 1 at degree 0, the step functions.
  if (leftSpan != 0.0) left = Derivative(degree - 1, order - 1, index, t, knots, lastIndex) / leftSpan;
  if (rightSpan != 0.0) right = Derivative(degree - 1, order - 1, index + 1, t, knots, lastIndex) / rightSpan;
  return (order - 1) * (left - right);
}

}  // namespace

double BSplineBasis(int order, int index, double t, const double* knots, int lastIndex) {
  return order < 1 ? 0.0 : Derivative(0, order, index, t, knots, lastIndex);
}

double BSplineBasisSecondDerivative(int order, int index, double t, const double* knots, int lastIndex) {
  return order < 1 ? 0.0 : Derivative(2, order, index, t, knots, lastIndex);
}
