// Key interpolation for animation channels: one value per frame along a
// natural cubic B-spline (order 4) through every key, the keys placed on the
// curve in proportion to their frame numbers and the window of samples taken
// at evenly spaced parameters from the first key to the last. The 1D, 2D and
// 3D members differ only in the number of doubles per value (SampleArray).
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/nurbs_curve_record.h"
#include "services/obrant/graphics/sample_array.h"

// Fills the window's count entries from the keys of values; frames (one per
// key, strictly ascending) may be NULL for evenly spaced keys. One key fills
// the window with its value. Two keys: the 1D form writes v0 + i(v1 - v0)/m
// for entry i of m, stopping one step short of v1; the 2D and 3D forms put v1
// in the last entry and refuse a window below 2 entries with E_INVALIDARG.
// E_INVALIDARG without keys or when all frames coincide; a failed fit
// returns its failure with the window untouched.
HRESULT InterpolateKeys1D(SampleArray* values, SampleArray* window, const ULONG* frames);
HRESULT InterpolateKeys2D(SampleArray* values, SampleArray* window, const ULONG* frames);
HRESULT InterpolateKeys3D(SampleArray* values, SampleArray* window, const ULONG* frames);

// Fits the n values (n >= 2) with n + 2 poles into curve: curve->poles must
// hold n + 2 values, curve->knots the n + 6 knots that place the keys. A
// curve whose knot count is not n + 6 receives knots from the fit instead and
// must bring room for n + 10 of them. poleCount and knotCount (may be NULL)
// receive n + 2 and n + 6; without a curve the call is a size query, S_OK
// only when both are given. E_INVALIDARG otherwise and for fewer than two
// values; E_FAIL for a singular system, with the curve untouched.
HRESULT FitCubicSpline1D(SampleArray* values, NurbsCurveRecord* curve, ULONG* poleCount, ULONG* knotCount);
HRESULT FitCubicSpline2D(SampleArray* values, NurbsCurveRecord* curve, ULONG* poleCount, ULONG* knotCount);
HRESULT FitCubicSpline3D(SampleArray* values, NurbsCurveRecord* curve, ULONG* poleCount, ULONG* knotCount);

// Evaluates the curve at count evenly spaced parameters over its range, the
// first entry at the start, the last at the end. An order below 3 copies the
// poles (E_FAIL unless the window has one entry per pole). E_INVALIDARG when
// the knot count does not fit the pole count and order (p + k .. p + 2k), or
// a pointer that the evaluation needs is NULL.
HRESULT EvaluateCurve1D(const NurbsCurveRecord* curve, SampleArray* window);
HRESULT EvaluateCurve2D(const NurbsCurveRecord* curve, SampleArray* window);
HRESULT EvaluateCurve3D(const NurbsCurveRecord* curve, SampleArray* window);
