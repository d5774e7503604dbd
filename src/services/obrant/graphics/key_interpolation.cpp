/*
 * Fits a cubic B-spline that passes through n keys of one to three components, and samples curves
 * at evenly spaced parameters. For each component, FitCubicSpline builds a system of n + 2 rows
 * over curve->knots, solves it, and interleaves the solutions into the poles. EvaluateCurve steps
 * through m parameters from 0 to 1, finds each one's knot span, and sums the k nonzero basis
 * functions times their poles. InterpolateKeys chains the two, answering one or two keys directly,
 * and the exported functions fix the dimension.
 */
#include "services/obrant/graphics/key_interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "services/obrant/graphics/spline_scratch.h"
#include "services/obrant/graphics/spline_system.h"

namespace {

constexpr uint8_t kCubicOrder = 4;
constexpr double kCurveConstant = -1.0;
// The knots a fit writes when the curve does not bring the n + 6 that place
// the keys: n + 10 knots of a uniform vector.
constexpr ULONG kFallbackKnotsBeyondPoles = 8;
// A value array whose first flag byte is at most this gets the uniform
// vector above; any other the clamped uniform vector.
constexpr BYTE kUniformKnotRule = 2;
// Sizes the three basis arrays on EvaluateCurve's stack.
constexpr int kMostOrder = 255;
// More keys than this are refused, so that every count below stays far from
// wrapping.
constexpr ULONG kMostKeys = ULONG(1) << 24;

void CopyValue(double* to, const double* from, int dimension) {
  std::memcpy(to, from, sizeof(double) * size_t(dimension));
}

// The clamped uniform knots of n evenly spaced keys: four 0s, (j - 3)/(n - 1)
// between, four 1s.
void FillClampedUniformKnots(ULONG n, double* knots) {
  // For n = 3 this gives 0,0,0,0,0.5,1,1,1,1, which is n + 6 knots. The n - 1 divisor is why
  // callers reach this only with n ≥ 2.
  for (ULONG j = 0; j < n + 6; ++j) knots[j] = j < 4 ? 0.0 : j <= n + 1 ? double(j - 3) / double(n - 1) : 1.0;
}

HRESULT FitCubicSpline(SampleArray* values, NurbsCurveRecord* curve, ULONG* poleCount, ULONG* knotCount,
                       int dimension) {
  if (values == nullptr) return E_INVALIDARG;
  const ULONG n = values->count;
  if (poleCount != nullptr) *poleCount = n + 2;
  if (knotCount != nullptr) *knotCount = n + 6;
  // With no curve this is a size query. It answers S_OK only when both counts were asked for.
  if (curve == nullptr) return poleCount != nullptr && knotCount != nullptr ? S_OK : E_INVALIDARG;
  // When knotCount is not already n + 6, the knots array is rewritten after the solve. It must
  // still be supplied, because the system is built over it.
  const bool ownKnots = curve->knotCount != n + 6;
  if (n < 2 || n > kMostKeys || values->data == nullptr || curve->poles == nullptr || (ownKnots && curve->knots == nullptr))
    return E_INVALIDARG;

  // The scratch holds 3·size doubles for the rows, size doubles for the right-hand side, and one
  // block of size doubles per component for the solutions, stored component-major.
  const size_t size = size_t(n) + 2;
  SplineScratch scratch(size * (3 + 1 + size_t(dimension)));
  if (scratch.get() == nullptr) return E_OUTOFMEMORY;
  SplineRow* rows = reinterpret_cast<SplineRow*>(scratch.get());
  double* rhs = scratch.get() + 3 * size;
  double* solution = rhs + size;
  BuildSplineSystem(int(n), rows, curve->knots);
  const double* v = values->data;
  for (int c = 0; c < dimension; ++c) {
    // For n = 4 the right-hand side is v0, 0, v1, v2, 0, v3. The first and last keys are at the
    // ends, and the two zero rows sit inside them.
    rhs[0] = v[c];
    rhs[1] = 0.0;
    for (ULONG i = 1; i + 1 < n; ++i) rhs[i + 1] = v[size_t(i) * dimension + c];
    rhs[n] = 0.0;
    rhs[n + 1] = v[size_t(n - 1) * dimension + c];
    // A failed solve returns E_FAIL before any pole is written.
    if (!SolveTridiagonal(int(size), rows, rhs, solution + size_t(c) * size)) return E_FAIL;
  }
  double* poles = static_cast<double*>(curve->poles);
  // Transposes the component-major solutions into interleaved poles, pole by pole.
  for (size_t i = 0; i < size; ++i)
    for (int c = 0; c < dimension; ++c) poles[i * dimension + c] = solution[size_t(c) * size + i];

  if (ownKnots) {
    // This vector has n + 10 knots of (j - 3)/(n + 2). For n = 2 that runs from -0.75 to 2.0 in
    // steps of 0.25, so the array must hold n + 10 entries.
    if (values->flags[0] <= kUniformKnotRule) {
      for (ULONG j = 0; j < n + 2 + kFallbackKnotsBeyondPoles; ++j)
        curve->knots[j] = (double(j) - 3.0) / double(n + 2);
    } else {
      FillClampedUniformKnots(n, curve->knots);
    }
  }
  curve->poleCount = n + 2;
  curve->weights = nullptr;
  curve->constant = kCurveConstant;
  curve->knotCount = n + 6;
  curve->words[0] = curve->words[1] = 0;
  curve->order = kCubicOrder;
  curve->flags[0] = 1;
  curve->flags[1] = curve->flags[2] = 0;
  return S_OK;
}

HRESULT EvaluateCurve(const NurbsCurveRecord* curve, SampleArray* window, int dimension) {
  if (curve == nullptr || window == nullptr) return E_INVALIDARG;
  const int k = curve->order;
  const ULONGLONG p = curve->poleCount;
  const ULONGLONG q = curve->knotCount;
  // For the cubic fit of three keys, p = 5 and q = 9 = p + k.
  if (q < p + k || q > p + 2 * ULONGLONG(k)) return E_INVALIDARG;
  const ULONG m = window->count;
  const double* poles = static_cast<const double*>(curve->poles);
  // Below order 3, the window must have exactly p entries and receives the poles unchanged.
  if (k < 3) {
    if (m != p) return E_FAIL;
    if (p != 0 && poles != nullptr && window->data != nullptr)
      std::memcpy(window->data, poles, sizeof(double) * size_t(p) * dimension);
    return S_OK;
  }
  // An empty window succeeds with nothing written.
  if (m < 1) return S_OK;
  // The k poles around a span must all exist.
  if (poles == nullptr || curve->knots == nullptr || window->data == nullptr || p < ULONGLONG(k))
    return E_INVALIDARG;

  const double* u = curve->knots;
  // The last span whose k poles all exist.
  const long long spanLimit = std::min<long long>((long long)(q - k - 1), (long long)(p - 1));
  // For m = 5 the parameters are 0, 0.25, 0.5, 0.75 and 1. A single entry is evaluated at 0.
  const double du = m > 1 ? 1.0 / double(m - 1) : 1.0;
  double basis[kMostOrder + 1];
  double left[kMostOrder + 1];
  double right[kMostOrder + 1];
  double parameter = 0.0;
  for (ULONG entry = 0; entry < m; ++entry) {
    // t runs from u[k-1] to u[q-k]. For clamped knots of three keys, that is u[3] = 0 to u[5] = 1.
    const double t = (1.0 - parameter) * u[k - 1] + parameter * u[q - k];
    // The span is first guessed in proportion to the parameter, then searched until u[s] ≤ t <
    // u[s+1], then clamped to [k-1, spanLimit]. For q = 9, k = 4 and parameter 0.5, the guess is 3
    // + 1 = 4, and u[4] = 0.5 ≤ t keeps it there.
    long long s = (k - 1) + (long long)std::floor(parameter * double((long long)q - 2 * k + 1));
    if (s < 0) s = 0;
    if (s > (long long)q - 1) s = (long long)q - 1;
    while (s + 1 < (long long)q && u[s + 1] <= t) ++s;
    while (u[s] > t && s > 0) --s;
    if (s < k - 1) s = k - 1;
    if (s > spanLimit) s = spanLimit;

    // This is the triangular Cox–de Boor recurrence for the k basis functions that are nonzero on
    // span s. A zero denominator, from repeated knots, contributes nothing instead of dividing by
    // zero.
    basis[0] = 1.0;
    for (int j = 1; j < k; ++j) {
      left[j] = t - u[s + 1 - j];
      right[j] = u[s + j] - t;
      double saved = 0.0;
      for (int r = 0; r < j; ++r) {
        const double denominator = right[r + 1] + left[j - r];
        const double term = denominator == 0.0 ? 0.0 : basis[r] / denominator;
        basis[r] = saved + right[r + 1] * term;
        saved = left[j - r] * term;
      }
      basis[j] = saved;
    }

    double* out = window->data + size_t(entry) * dimension;
    double weightSum = 0.0;
    for (int c = 0; c < dimension; ++c) out[c] = 0.0;
    for (int i = 0; i < k; ++i) {
      // Span s uses poles s - k + 1 to s. For s = 4 and k = 4, that is poles 1 to 4.
      const size_t pole = size_t(s - k + 1 + i);
      const double w = curve->weights != nullptr ? basis[i] * curve->weights[pole] : basis[i];
      weightSum += w;
      for (int c = 0; c < dimension; ++c) out[c] += w * poles[pole * dimension + c];
    }
    // The division by the weighted sum happens only for a rational curve.
    if (curve->weights != nullptr)
      for (int c = 0; c < dimension; ++c) out[c] /= weightSum;

    parameter += du;
    // Keeps the accumulated steps from passing 1 through rounding.
    if (parameter > 1.0) parameter = 1.0;
  }
  return S_OK;
}

HRESULT InterpolateKeys(SampleArray* values, SampleArray* window, const ULONG* frames, int dimension) {
  if (values == nullptr || window == nullptr) return E_INVALIDARG;
  const ULONG n = values->count;
  const ULONG m = window->count;
  if (n < 1 || n > kMostKeys || values->data == nullptr || (m != 0 && window->data == nullptr)) return E_INVALIDARG;
  const double* v = values->data;
  double* out = window->data;

  // With a single key, every window entry is that key.
  if (n == 1) {
    for (ULONG i = 0; i < m; ++i) CopyValue(out + size_t(i) * dimension, v, dimension);
    return S_OK;
  }
  if (n == 2) {
    // The 1D form stops one step short of the second key; the wider forms
    // end on it.
    const bool endOnSecond = dimension > 1;
    if (endOnSecond && m < 2) return E_INVALIDARG;
    // For m = 4 in 1D the values are v0 + i(v1 - v0)/4 for i from 0 to 3, ending three quarters of
    // the way. Wider forms then overwrite the last entry with the second key.
    for (ULONG i = 0; i < m; ++i)
      for (int c = 0; c < dimension; ++c) out[size_t(i) * dimension + c] = v[c] + i * (v[dimension + c] - v[c]) / m;
    if (endOnSecond) CopyValue(out + size_t(m - 1) * dimension, v + dimension, dimension);
    return S_OK;
  }

  // The scratch is sized for n + 10 knots, which is the most that FitCubicSpline writes, followed
  // by the poles.
  const size_t poles = size_t(n) + 2;
  const size_t knots = poles + kFallbackKnotsBeyondPoles;
  SplineScratch scratch(knots + poles * dimension);
  if (scratch.get() == nullptr) return E_OUTOFMEMORY;
  double* u = scratch.get();
  if (frames != nullptr) {
    const double first = frames[0];
    const double span = double(frames[n - 1]) - first;
    if (!(span > 0.0)) return E_INVALIDARG;
    // For frames 10, 20, 40 (span 30) the knots are 0,0,0,0,1/3,1,1,1,1. A span that is not
    // positive, including NaN, is refused before any division.
    for (ULONG j = 0; j < n + 6; ++j) u[j] = j < 3 ? 0.0 : j <= n + 2 ? (double(frames[j - 3]) - first) / span : 1.0;
  } else {
    FillClampedUniformKnots(n, u);
  }
  NurbsCurveRecord curve = {};
  curve.poles = u + knots;
  curve.knots = u;
  curve.constant = kCurveConstant;
  curve.poleCount = n + 2;
  // A knotCount of n + 6 makes the fit keep these knots instead of writing its own.
  curve.knotCount = n + 6;
  curve.order = kCubicOrder;
  curve.flags[0] = 1;
  HRESULT hr = FitCubicSpline(values, &curve, nullptr, nullptr, dimension);
  if (hr != S_OK) return hr;
  return EvaluateCurve(&curve, window, dimension);
}

}  // namespace

// The exported forms only fix the dimension: 1, 2 or 3 doubles per key, pole and window entry.
HRESULT InterpolateKeys1D(SampleArray* values, SampleArray* window, const ULONG* frames) {
  return InterpolateKeys(values, window, frames, 1);
}
HRESULT InterpolateKeys2D(SampleArray* values, SampleArray* window, const ULONG* frames) {
  return InterpolateKeys(values, window, frames, 2);
}
HRESULT InterpolateKeys3D(SampleArray* values, SampleArray* window, const ULONG* frames) {
  return InterpolateKeys(values, window, frames, 3);
}

HRESULT FitCubicSpline1D(SampleArray* values, NurbsCurveRecord* curve, ULONG* poleCount, ULONG* knotCount) {
  return FitCubicSpline(values, curve, poleCount, knotCount, 1);
}
HRESULT FitCubicSpline2D(SampleArray* values, NurbsCurveRecord* curve, ULONG* poleCount, ULONG* knotCount) {
  return FitCubicSpline(values, curve, poleCount, knotCount, 2);
}
HRESULT FitCubicSpline3D(SampleArray* values, NurbsCurveRecord* curve, ULONG* poleCount, ULONG* knotCount) {
  return FitCubicSpline(values, curve, poleCount, knotCount, 3);
}

HRESULT EvaluateCurve1D(const NurbsCurveRecord* curve, SampleArray* window) { return EvaluateCurve(curve, window, 1); }
HRESULT EvaluateCurve2D(const NurbsCurveRecord* curve, SampleArray* window) { return EvaluateCurve(curve, window, 2); }
HRESULT EvaluateCurve3D(const NurbsCurveRecord* curve, SampleArray* window) { return EvaluateCurve(curve, window, 3); }
