// The cubic B-spline key interpolation: the fit through the keys, the curve
// evaluation over a window, the tridiagonal solver and the basis functions.
#include "services/obrant/graphics/key_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "services/obrant/graphics/bspline_basis.h"
#include "services/obrant/graphics/spline_system.h"

namespace {

// Wraps the vector without owning it, as data.size() / dimension samples, so the vector must
// outlive the view. The trailing {1, 0} sets the flag bytes, and a later test changes the first of
// these to get other knots.
SampleArray View(std::vector<double>& data, int dimension) {
  return SampleArray{data.data(), ULONG(data.size() / dimension), {1, 0}};
}

// Fills the window with -99 so that entries a failing call leaves alone stay visible. It checks
// the call's HRESULT and returns the window. The keys come by value, so the view points into this
// call's own copy.
std::vector<double> Interpolated1D(std::vector<double> keys, ULONG windowCount, const ULONG* frames,
                                   HRESULT expected = S_OK) {
  std::vector<double> window(windowCount, -99.0);
  SampleArray values = View(keys, 1);
  SampleArray out = View(window, 1);
  EXPECT_EQ(expected, InterpolateKeys1D(&values, &out, frames));
  return window;
}

void ExpectValues(const std::vector<double>& expected, const std::vector<double>& actual, double tolerance) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "entry " << i;
}

TEST(InterpolateKeys, ReproducesTheExamples) {
  // Keys on a straight line are reproduced exactly: entry s of 9 is 3s/8.
  const ULONG thirds[] = {0, 3, 6, 9};
  // With frames 0, 3, 6, 9 the keys have value frame / 3, so entry s of 9 lands at frame 9s/8. For
  // example, entry 8 is frame 9, value 3.
  std::vector<double> line;
  for (int s = 0; s < 9; ++s) line.push_back(3.0 * s / 8);
  ExpectValues(line, Interpolated1D({0, 1, 2, 3}, 9, thirds), 1e-12);

  const ULONG unit[] = {0, 1, 2, 3};
  ExpectValues({0, 0.5, 1}, Interpolated1D({0, 1, 0, 1}, 3, unit), 1e-12);
  // Null frames give the same result as frames 0 to 3, so null spaces the keys one frame apart.
  // The middle entry falls at frame 1.5, where keys 0, 1, 0, 1 give a curve symmetric about the
  // value 0.5.
  ExpectValues({0, 0.5, 1}, Interpolated1D({0, 1, 0, 1}, 3, nullptr), 1e-12);
  // One entry: the curve at the first key.
  ExpectValues({4}, Interpolated1D({4, 1, 0, 1}, 1, unit), 1e-12);

  // A single key fills every entry with itself, exactly.
  ExpectValues({7, 7, 7}, Interpolated1D({7}, 3, nullptr), 0);
  // Two keys blend linearly at step i/5 of the window count, 10i/5, so the five entries stop at 8,
  // short of the second key.
  ExpectValues({0, 2, 4, 6, 8}, Interpolated1D({0, 10}, 5, nullptr), 0);
  ExpectValues({-99, -99}, Interpolated1D({}, 2, nullptr, E_INVALIDARG), 0);
  // Frames that all coincide place no key.
  const ULONG same[] = {4, 4, 4};
  ExpectValues({-99, -99}, Interpolated1D({1, 2, 3}, 2, same, E_INVALIDARG), 0);
}

TEST(InterpolateKeys, PassesThroughTheKeysWithNaturalEnds) {
  // Keys at uneven frames: the evaluation at each key's parameter gives the
  // key.
  const ULONG frames[] = {0, 2, 3, 7, 10};
  std::vector<double> keys = {1, -2, 0.5, 4, 3};
  // With 101 entries over frames 0 to 10, entry 10f lands at frame f, so window[frames[i] * 10] is
  // the curve at key i.
  std::vector<double> window = Interpolated1D(keys, 101, frames);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(keys[i], window[frames[i] * 10], 1e-9) << "key " << i;

  // The same fit by hand: the curve bends not at all at the end keys.
  std::vector<double> knots = {0, 0, 0, 0, 0.2, 0.3, 0.7, 1, 1, 1, 1};
  std::vector<double> poles(7);
  NurbsCurveRecord curve = {};
  curve.poles = poles.data();
  curve.knots = knots.data();
  curve.knotCount = 11;
  SampleArray values = View(keys, 1);
  ASSERT_EQ(S_OK, FitCubicSpline1D(&values, &curve, nullptr, nullptr));
  for (double t : {0.0, 1.0}) {
    double bend = 0;
    // Summing each basis function's second derivative times its pole gives the curve's bend. The
    // order is 4, and 6 is the index of the last of the 7 basis functions.
    for (int j = 0; j < 7; ++j) bend += BSplineBasisSecondDerivative(4, j, t, knots.data(), 6) * poles[j];
    EXPECT_NEAR(0.0, bend, 1e-9) << "at " << t;
  }
  EXPECT_EQ(1.0, poles[0]);
  EXPECT_EQ(3.0, poles[6]);
}

TEST(InterpolateKeys, TheWiderFormsWorkPerComponent) {
  const ULONG frames[] = {0, 1, 3, 4};
  std::vector<double> xs = {0, 2, -1, 5};
  std::vector<double> ys = {3, 3, 1, 0};
  std::vector<double> zs = {1, -4, 2, 2};
  std::vector<double> pairs, triples;
  for (int i = 0; i < 4; ++i) {
    pairs.insert(pairs.end(), {xs[i], ys[i]});
    triples.insert(triples.end(), {xs[i], ys[i], zs[i]});
  }
  const ULONG m = 7;
  std::vector<double> pairWindow(2 * m), tripleWindow(3 * m);
  SampleArray pairValues = View(pairs, 2), tripleValues = View(triples, 3);
  SampleArray pairOut = View(pairWindow, 2), tripleOut = View(tripleWindow, 3);
  ASSERT_EQ(S_OK, InterpolateKeys2D(&pairValues, &pairOut, frames));
  ASSERT_EQ(S_OK, InterpolateKeys3D(&tripleValues, &tripleOut, frames));
  // Each component fitted alone must match the 2D and 3D outputs to within four units in the last
  // place.
  const std::vector<double> x = Interpolated1D(xs, m, frames), y = Interpolated1D(ys, m, frames),
                            z = Interpolated1D(zs, m, frames);
  for (ULONG i = 0; i < m; ++i) {
    EXPECT_DOUBLE_EQ(x[i], pairWindow[2 * i]);
    EXPECT_DOUBLE_EQ(y[i], pairWindow[2 * i + 1]);
    EXPECT_DOUBLE_EQ(x[i], tripleWindow[3 * i]);
    EXPECT_DOUBLE_EQ(z[i], tripleWindow[3 * i + 2]);
  }

  // Two keys: the wider forms end on the second key and need two entries.
  std::vector<double> two = {0, 0, 10, 20};
  SampleArray twoValues = View(two, 2);
  std::vector<double> five(10), one(2, -1);
  SampleArray fiveOut = View(five, 2), oneOut = View(one, 2);
  ASSERT_EQ(S_OK, InterpolateKeys2D(&twoValues, &fiveOut, nullptr));
  // Entries 0 to 3 each step one fifth of the way, (2, 4) per entry, and the last entry is the
  // second key (10, 20) itself.
  ExpectValues({0, 0, 2, 4, 4, 8, 6, 12, 10, 20}, five, 1e-12);
  EXPECT_EQ(E_INVALIDARG, InterpolateKeys2D(&twoValues, &oneOut, nullptr));
  ExpectValues({-1, -1}, one, 0);
}

TEST(InterpolateKeys, ManyKeysWorkOnTheHeap) {
  // More keys than the stack buffer holds; a line stays a line.
  const ULONG n = 2000;
  std::vector<double> keys;
  for (ULONG i = 0; i < n; ++i) keys.push_back(0.5 * i);
  std::vector<double> window = Interpolated1D(keys, 5, nullptr);
  // The last key is 0.5 * 1999 = 999.5, and entry s of 5 lies s/4 of the way along the line.
  ExpectValues({0, 0.25 * 999.5, 0.5 * 999.5, 0.75 * 999.5, 999.5}, window, 1e-6);
}

TEST(FitCubicSpline, AnswersASizeQueryAndRefusesAHalfOne) {
  std::vector<double> keys = {1, 2, 3, 4, 5};
  SampleArray values = View(keys, 1);
  ULONG poles = 0, knots = 0;
  // A null curve with both count pointers only reports sizes: n + 2 poles and n + 6 knots, which
  // is 7 and 11 for five keys.
  EXPECT_EQ(S_OK, FitCubicSpline1D(&values, nullptr, &poles, &knots));
  EXPECT_EQ(7u, poles);
  EXPECT_EQ(11u, knots);
  // Passing just one of the two count pointers is refused, in the 3D and the 2D forms alike.
  EXPECT_EQ(E_INVALIDARG, FitCubicSpline3D(&values, nullptr, &poles, nullptr));
  EXPECT_EQ(E_INVALIDARG, FitCubicSpline2D(&values, nullptr, nullptr, &knots));
}

TEST(FitCubicSpline, FillsTheCurveAndSuppliesKnotsItself) {
  std::vector<double> keys = {0, 1, 0, 1};
  SampleArray values = View(keys, 1);
  std::vector<double> poles(6, -5.0);
  // The fit's own knots: n + 10 of them, so the array must hold 14.
  std::vector<double> knots(14, 0.0);
  for (int j = 0; j < 10; ++j) knots[j] = j < 4 ? 0.0 : j <= 5 ? (j - 3) / 3.0 : 1.0;
  NurbsCurveRecord curve = {};
  curve.poles = poles.data();
  curve.knots = knots.data();
  curve.knotCount = 10;
  // With knotCount 10 given, the fit fills the rest of the record: six poles, order 4, no weights,
  // constant -1 and first flag 1. The poles start at -5 so that written ones show.
  ASSERT_EQ(S_OK, FitCubicSpline1D(&values, &curve, nullptr, nullptr));
  EXPECT_EQ(6u, curve.poleCount);
  EXPECT_EQ(10u, curve.knotCount);
  EXPECT_EQ(4, curve.order);
  EXPECT_EQ(-1.0, curve.constant);
  EXPECT_EQ(nullptr, curve.weights);
  EXPECT_EQ(1, curve.flags[0]);
  EXPECT_EQ(0.0, poles[0]);
  EXPECT_EQ(1.0, poles[5]);

  curve.knotCount = 0;
  ASSERT_EQ(S_OK, FitCubicSpline1D(&values, &curve, nullptr, nullptr));
  EXPECT_EQ(10u, curve.knotCount);
  // With knotCount 0 the fit writes its own knots as (j - 3) / 6. Knots 3 and 9 are 0 and 1, and
  // the rest run on at the same step past both ends, yet the fit reports knotCount 10.
  for (int j = 0; j < 14; ++j) EXPECT_DOUBLE_EQ((j - 3) / 6.0, knots[j]) << "knot " << j;

  // A value array whose first flag byte is above 2 gets the clamped uniform
  // vector.
  values.flags[0] = 3;
  curve.knotCount = 0;
  knots.assign({0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1, 7, 7, 7, 7});
  ASSERT_EQ(S_OK, FitCubicSpline1D(&values, &curve, nullptr, nullptr));
  // Here only the first ten knots are written, clamped, with inner knots 1/3 and 2/3; the last
  // four keep their 7s.
  ExpectValues({0, 0, 0, 0, 1 / 3.0, 2 / 3.0, 1, 1, 1, 1, 7, 7, 7, 7}, knots, 1e-15);
}

TEST(EvaluateCurve, ChecksTheKnotCountAndCopiesLowOrderPoles) {
  std::vector<double> poles = {1, 2, 3, 4, 5, 6};
  std::vector<double> knots(16, 0.0);
  std::vector<double> window(5, -1.0);
  SampleArray out = View(window, 1);
  NurbsCurveRecord curve = {};
  curve.poles = poles.data();
  curve.knots = knots.data();
  curve.poleCount = 6;
  curve.order = 4;
  curve.knotCount = 9;
  // Six poles of order 4 need exactly 10 knots, so both 9 and 15 are refused.
  EXPECT_EQ(E_INVALIDARG, EvaluateCurve1D(&curve, &out));
  curve.knotCount = 15;
  EXPECT_EQ(E_INVALIDARG, EvaluateCurve1D(&curve, &out));

  curve.order = 2;
  curve.poleCount = 5;
  curve.knotCount = 7;
  // Order 2 with five poles for a five-entry window copies the poles straight out, even though
  // every knot is 0. Four poles for the same window then give E_FAIL.
  ASSERT_EQ(S_OK, EvaluateCurve1D(&curve, &out));
  ExpectValues({1, 2, 3, 4, 5}, window, 0);
  curve.poleCount = 4;
  curve.knotCount = 6;
  EXPECT_EQ(E_FAIL, EvaluateCurve1D(&curve, &out));

  // Fewer poles than the order: no span has all its poles.
  curve.order = 4;
  curve.poleCount = 3;
  curve.knotCount = 8;
  EXPECT_EQ(E_INVALIDARG, EvaluateCurve1D(&curve, &out));
}

TEST(EvaluateCurve, DividesByTheWeightedBasisSum) {
  // A quarter circle as a rational quadratic: every point at distance 1.
  std::vector<double> poles = {1, 0, 1, 1, 0, 1};
  std::vector<double> weights = {1, std::sqrt(0.5), 1};
  std::vector<double> knots = {0, 0, 0, 1, 1, 1};
  NurbsCurveRecord curve = {};
  curve.poles = poles.data();
  curve.weights = weights.data();
  curve.knots = knots.data();
  curve.poleCount = 3;
  curve.knotCount = 6;
  curve.order = 3;
  std::vector<double> window(2 * 9);
  SampleArray out = View(window, 2);
  // The middle weight sqrt(0.5) is cos 45°, half of the quarter turn. window[0] is x of the first
  // point and window[17] is y of the last, which are the end poles (1, 0) and (0, 1).
  ASSERT_EQ(S_OK, EvaluateCurve2D(&curve, &out));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(1.0, std::hypot(window[2 * i], window[2 * i + 1]), 1e-12) << i;
  EXPECT_NEAR(1.0, window[0], 1e-15);
  EXPECT_NEAR(1.0, window[17], 1e-15);
}

TEST(SolveTridiagonal, SolvesOrReportsASingularSystem) {
  const SplineRow rows[] = {{0, 2, 1}, {1, 3, 1}, {1, 2, 0}};
  const double rhs[] = {4, 10, 8};  // x = (1, 2, 3)
  double out[3] = {9, 9, 9};
  // Rows are {below, diagonal, above}, and a return of 1 means solved. For example, row 1 reads
  // 1*1 + 3*2 + 1*3 = 10.
  ASSERT_EQ(1, SolveTridiagonal(3, rows, rhs, out));
  EXPECT_DOUBLE_EQ(1.0, out[0]);
  EXPECT_DOUBLE_EQ(2.0, out[1]);
  EXPECT_DOUBLE_EQ(3.0, out[2]);

  const SplineRow firstZero[] = {{0, 0, 1}, {1, 3, 1}, {1, 2, 0}};
  const SplineRow laterZero[] = {{0, 1, 1}, {1, 1, 1}, {1, 2, 0}};
  double untouched[3] = {9, 9, 9};
  EXPECT_EQ(0, SolveTridiagonal(3, firstZero, rhs, untouched));
  // In laterZero the first pivot is 1, and eliminating it leaves row 1 with a pivot of 1 - 1*1/1 =
  // 0. Both failures return 0 and leave the output as it was.
  EXPECT_EQ(0, SolveTridiagonal(3, laterZero, rhs, untouched));
  EXPECT_EQ(9.0, untouched[0]);
  EXPECT_EQ(9.0, untouched[2]);
}

TEST(BuildSplineSystem, PinsTheEndsAndUsesTheDefaultKnots) {
  SplineRow rows[6];
  // Four keys give six rows, n + 2, and a null knot pointer selects the default knots. The end
  // rows {0, 1, 0} make each end pole equal its key.
  BuildSplineSystem(4, rows, nullptr);
  for (int r : {0, 5}) {
    EXPECT_EQ(0.0, rows[r][0]);
    EXPECT_EQ(1.0, rows[r][1]);
    EXPECT_EQ(0.0, rows[r][2]);
  }
  // Over knots 0 0 0 0 1 2 3 3 3 3, an inner key sits at a simple knot where
  // the cubic basis is 1/4, 7/12, 1/6.
  EXPECT_NEAR(0.25, rows[2][0], 1e-15);
  EXPECT_NEAR(7.0 / 12, rows[2][1], 1e-15);
  // 1/4 + 7/12 + 1/6 = 1, as basis values at one point must.
  EXPECT_NEAR(1.0 / 6, rows[2][2], 1e-15);
  // The second derivative at the clamped start: 6, -9, 3.
  EXPECT_NEAR(6.0, rows[1][0], 1e-12);
  // 6 - 9 + 3 = 0, so this row gives no bend to a constant.
  EXPECT_NEAR(-9.0, rows[1][1], 1e-12);
  EXPECT_NEAR(3.0, rows[1][2], 1e-12);
}

TEST(BSplineBasis, SumsToOneAndDifferentiatesExactly) {
  const double knots[] = {0, 0, 0, 0, 0.2, 0.5, 0.6, 1, 1, 1, 1};
  const int last = 6;
  for (double t : {0.0, 0.1, 0.2, 0.35, 0.55, 0.9, 1.0}) {
    SCOPED_TRACE(t);
    double sum = 0;
    for (int j = 0; j < 7; ++j) sum += BSplineBasis(4, j, t, knots, last);
    EXPECT_NEAR(1.0, sum, 1e-14);
  }
  // Against central differences inside a span.
  const double h = 1e-4;
  for (int j = 0; j < 7; ++j) {
    for (double t : {0.1, 0.35, 0.8}) {
      // Parameters 0.1, 0.35 and 0.8 each lie more than h from every knot, so the three-point
      // difference stays inside one polynomial piece.
      const double numeric = (BSplineBasis(4, j, t + h, knots, last) - 2 * BSplineBasis(4, j, t, knots, last) +
                              BSplineBasis(4, j, t - h, knots, last)) /
                             (h * h);
      EXPECT_NEAR(numeric, BSplineBasisSecondDerivative(4, j, t, knots, last), 1e-4) << j << " at " << t;
    }
  }
  // Outside the support, and the closed right end of the last span.
  EXPECT_EQ(0.0, BSplineBasis(4, 0, 0.3, knots, last));
  // Order 1 is an indicator function. As the last function it closes its span [0.6, 1] on the
  // right, so 1 gives 1.
  EXPECT_EQ(1.0, BSplineBasis(1, last, 1.0, knots, last));
  // Index 5 covers [0.5, 0.6). Told that the last index is 4, it gets no closed end, and 0.6 falls
  // outside.
  EXPECT_EQ(0.0, BSplineBasis(1, last - 1, 0.6, knots, last - 2));
}

}  // namespace
