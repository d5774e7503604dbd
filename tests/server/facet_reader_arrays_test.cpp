// How GetBodyFaceStrip and GetBodyFaceStripVertex hand out a strip's
// arrays: which VARIANTs ask for what, the caller's own arrays, and the
// pointer rules.
#include "tests/server/facet_fixture.h"
#include "tests/support/allocation_faults.h"

namespace vnf_facet_test {
namespace {

// One body: face 1 holds strips of 3 and 4 vertices, face 2 one of 2.
DocumentSpec OneBody() {
  DocumentSpec spec;
  BodySpec body;
  body.id = 1;
  // Faces are addressed by their place, 1 and 2, in every test below, not by the node numbers 7
  // and 8.
  body.nodes = {MakeNode(7, {MakeStrip(1, 3), MakeStrip(2, 4)}, 5), MakeNode(8, {MakeStrip(3, 2)}, 6)};
  spec.bodies = {body};
  return spec;
}

// Opens the OneBody document before each test and keeps the values that document should yield, so
// each test compares reads against them without hard-coding any coordinates.
class FacetReaderArraysTest : public FacetTest {
 protected:
  void SetUp() override {
    FacetTest::SetUp();
    const DocumentSpec spec = OneBody();
    // Derived from the same spec that Open writes, so expected and stored values cannot drift
    // apart.
    expected_ = ExpectedFaces(spec.bodies[0]);
    ASSERT_EQ(Open("one.vnd", spec), S_OK);
  }

  // Takes the reader's 1-based face and strip numbers and turns them into 0-based indices; only
  // the pairs (1,1), (1,2) and (2,1) exist here, and no other pair may be passed.
  const StripRead& Expected(LONG face, LONG strip) const { return expected_[face - 1].strips[strip - 1]; }

  // One FaceRead per face, in face order.
  std::vector<FaceRead> expected_;
};

// A caller's one-dimensional array of doubles.
SAFEARRAY* DoubleArray(ULONG elements, LONG lower = 0, double fill = -7.0) {
  // Every element gets the fill value, so a test can tell which elements a call wrote and which it
  // left alone; for example, DoubleArray(9, 5) holds -7.0 at indices 5 to 13.
  SAFEARRAYBOUND bound = {elements, lower};
  SAFEARRAY* array = SafeArrayCreate(VT_R8, 1, &bound);
  for (ULONG k = 0; k < elements; ++k) {
    // Indices count from the lower bound, not from zero.
    LONG index = lower + LONG(k);
    SafeArrayPutElement(array, &index, &fill);
  }
  return array;
}

// Copies the raw data block, element size times the count of every dimension, so arrays of any
// element type can be compared byte for byte; a 3 by 4 array of doubles gives 8 * 12 = 96 bytes.
std::vector<uint8_t> DataBytes(SAFEARRAY* array) {
  size_t size = SafeArrayGetElemsize(array);
  for (USHORT d = 0; d < array->cDims; ++d) size *= array->rgsabound[d].cElements;
  const uint8_t* data = static_cast<const uint8_t*>(array->pvData);
  return std::vector<uint8_t>(data, data + size);
}

// Length of the first dimension only; if both bound calls fail, lower 0 and upper -1 give a count
// of 0.
ULONG ElementCount(SAFEARRAY* array) {
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  return ULONG(upper - lower + 1);
}

TEST_F(FacetReaderArraysTest, TheVariantsSayWhichArraysAreWanted) {
  struct Case {
    const char* what;
    VARTYPE normals;  // the VARIANT's type; kNone for a NULL VARIANT*
    VARTYPE params;
    HRESULT expected;
  };
  // Marks a case that passes a null VARIANT* rather than a VARIANT of some type.
  constexpr VARTYPE kNone = 0xFFFF;
  const Case cases[] = {
      {"no VARIANTs", kNone, kNone, S_OK},
      {"VT_EMPTY", VT_EMPTY, VT_EMPTY, S_OK},
      {"VT_ERROR, for an omitted argument", VT_ERROR, VT_ERROR, S_OK},
      {"normals only", VT_ARRAY | VT_R8, VT_EMPTY, S_OK},
      {"parameters only", kNone, VT_ARRAY | VT_R8, S_OK},
      {"both", VT_ARRAY | VT_R8, VT_ARRAY | VT_R8, S_OK},
      {"VT_I4 normals", VT_I4, VT_ARRAY | VT_R8, E_INVALIDARG},
      {"VT_I4 parameters", VT_ARRAY | VT_R8, VT_I4, E_INVALIDARG},
      {"an array of another type", VT_ARRAY | VT_I4, VT_EMPTY, E_INVALIDARG},
      {"a double", VT_R8, VT_EMPTY, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT normals, params;
    VariantInit(&normals);
    VariantInit(&params);
    // A null-pointer case still gets a VT_EMPTY VARIANT, so the checks after the call can read it.
    normals.vt = c.normals == kNone ? VARTYPE(VT_EMPTY) : c.normals;
    // Cleared so that a non-null parray after the call can only be an array the reader stored.
    normals.parray = nullptr;
    params.vt = c.params == kNone ? VARTYPE(VT_EMPTY) : c.params;
    params.parray = nullptr;
    SAFEARRAY* positions = nullptr;
    LONG n = -1;
    // Strip 2 of face 1 has 4 vertices: 12 position values, 12 normal values and 8 parameter
    // values.
    HRESULT hr = reader_->GetBodyFaceStrip(1, 1, 2, &n, &positions, c.normals == kNone ? nullptr : &normals,
                                           c.params == kNone ? nullptr : &params);
    EXPECT_EQ(hr, c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(n, 4);
      EXPECT_EQ(Elements(positions, 12), Expected(1, 2).positions);
      EXPECT_EQ(ElementCount(positions), 12u);
    } else {
      // Refused before anything else: nothing is written.
      EXPECT_EQ(n, -1);
      // A refused call leaves the count at its -1 and hands out no positions array.
      EXPECT_EQ(positions, nullptr);
    }
    // The VARIANTs keep their types; an array arrives only where one was asked for.
    EXPECT_EQ(normals.vt, c.normals == kNone ? VARTYPE(VT_EMPTY) : c.normals);
    EXPECT_EQ(params.vt, c.params == kNone ? VARTYPE(VT_EMPTY) : c.params);
    // Only VT_ARRAY | VT_R8 asks for an array; VT_EMPTY, VT_ERROR and a null pointer all mean the
    // array is not wanted, and a refused call stores nothing.
    const bool normalsWanted = c.normals == (VT_ARRAY | VT_R8) && hr == S_OK;
    const bool paramsWanted = c.params == (VT_ARRAY | VT_R8) && hr == S_OK;
    EXPECT_EQ(normals.parray != nullptr, normalsWanted);
    EXPECT_EQ(params.parray != nullptr, paramsWanted);
    if (normalsWanted) {
      LONG lower = -1;
      EXPECT_EQ(SafeArrayGetLBound(normals.parray, 1, &lower), S_OK);
      // An array the reader creates starts at index 0.
      EXPECT_EQ(lower, 0);
      EXPECT_EQ(ElementCount(normals.parray), 12u);
      EXPECT_EQ(Elements(normals.parray, 12), Expected(1, 2).normals);
    }
    if (paramsWanted) {
      // Two parameters per vertex, so 4 vertices give 8.
      EXPECT_EQ(ElementCount(params.parray), 8u);
      EXPECT_EQ(Elements(params.parray, 8), Expected(1, 2).parameters);
    }
    // The caller owns every array handed out; only the arrays that were actually created are
    // destroyed.
    SafeArrayDestroy(positions);
    if (normalsWanted) SafeArrayDestroy(normals.parray);
    if (paramsWanted) SafeArrayDestroy(params.parray);
  }
}

// An unusable VARIANT wins over numbers out of range.
TEST_F(FacetReaderArraysTest, AVariantOfAnotherTypeIsRefusedFirst) {
  VARIANT wrong;
  VariantInit(&wrong);
  wrong.vt = VT_I4;
  wrong.lVal = 3;
  SAFEARRAY* positions = nullptr;
  LONG n = -1;
  // All three numbers are out of range, yet the VT_I4 VARIANT is what the reader reports.
  EXPECT_EQ(reader_->GetBodyFaceStrip(0, 0, 0, &n, &positions, &wrong, nullptr), E_INVALIDARG);
  // A null count pointer gives E_POINTER even with the wrong VARIANT, so the pointer test comes
  // before the VARIANT test.
  EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, nullptr, &positions, &wrong, nullptr), E_POINTER);
  EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, nullptr, nullptr, nullptr), E_POINTER);
  ASSERT_EQ(reader_->Close(), S_OK);
  // Once closed, E_FAIL comes before both the pointer test and the VARIANT test.
  EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, nullptr, nullptr, &wrong, nullptr), E_FAIL);
}

TEST_F(FacetReaderArraysTest, ArraysByReferenceGoWhereTheVariantPoints) {
  // A null array behind the reference: the reader creates one and stores it here.
  SAFEARRAY* normalsArray = nullptr;
  // Two elements, too few for the six parameters of a 3-vertex strip.
  SAFEARRAY* paramsArray = DoubleArray(2);
  VARIANT normals, params;
  VariantInit(&normals);
  VariantInit(&params);
  // With VT_BYREF the reader writes through pparray into the caller's own SAFEARRAY* variable.
  normals.vt = VT_BYREF | VT_ARRAY | VT_R8;
  normals.pparray = &normalsArray;
  params.vt = VT_BYREF | VT_ARRAY | VT_R8;
  params.pparray = &paramsArray;
  SAFEARRAY* positions = nullptr;
  LONG n = 0;
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, &normals, &params), S_OK);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(Elements(normalsArray, 9), Expected(1, 1).normals);
  // The caller's array grows to the six parameters.
  EXPECT_EQ(ElementCount(paramsArray), 6u);
  EXPECT_EQ(Elements(paramsArray, 6), Expected(1, 1).parameters);
  // The VARIANT still points at the caller's variable; only the array behind it changed.
  EXPECT_EQ(normals.pparray, &normalsArray);
  SafeArrayDestroy(positions);
  SafeArrayDestroy(normalsArray);
  SafeArrayDestroy(paramsArray);

  // A reference that points nowhere cannot receive an array.
  normals.pparray = nullptr;
  positions = nullptr;
  n = -1;
  // Refused before anything is written, just as with a VARIANT of the wrong type.
  EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, &normals, nullptr), E_INVALIDARG);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(positions, nullptr);
}

TEST_F(FacetReaderArraysTest, ACallersArrayIsFilledAndOnlyEverEnlarged) {
  // Ten elements of -7.0: more than the 9 values that strip (1,1) needs, fewer than the 12 that
  // strip (1,2) needs.
  SAFEARRAY* positions = DoubleArray(10);
  LONG n = 0;
  // 3 vertices: 9 values; the tenth element keeps its value.
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, nullptr, nullptr), S_OK);
  EXPECT_EQ(n, 3);
  // A longer array is not shrunk to the 9 values written.
  EXPECT_EQ(ElementCount(positions), 10u);
  std::vector<double> expected = Expected(1, 1).positions;
  expected.push_back(-7.0);
  EXPECT_EQ(Elements(positions, 10), expected);
  // 4 vertices: 12 values; the array grows.
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 2, &n, &positions, nullptr, nullptr), S_OK);
  EXPECT_EQ(n, 4);
  // Grown to exactly the 12 values needed, not beyond.
  EXPECT_EQ(ElementCount(positions), 12u);
  EXPECT_EQ(Elements(positions, 12), Expected(1, 2).positions);
  // 2 vertices: 6 values into the array of 12, which keeps its length.
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 2, 1, &n, &positions, nullptr, nullptr), S_OK);
  // Elements 0 to 5 now hold strip (2,1); elements 6 to 11 still hold the last six values of strip
  // (1,2).
  EXPECT_EQ(ElementCount(positions), 12u);
  expected = Expected(2, 1).positions;
  const std::vector<double> rest = Elements(positions, 12);
  EXPECT_EQ(std::vector<double>(rest.begin(), rest.begin() + 6), expected);
  EXPECT_EQ(std::vector<double>(rest.begin() + 6, rest.end()),
            std::vector<double>(Expected(1, 2).positions.begin() + 6, Expected(1, 2).positions.end()));
  SafeArrayDestroy(positions);

  // The values start at the array's own lower bound.
  positions = DoubleArray(9, 5);
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, nullptr, nullptr), S_OK);
  LONG lower = 0;
  SafeArrayGetLBound(positions, 1, &lower);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(Elements(positions, 9), Expected(1, 1).positions);
  SafeArrayDestroy(positions);
}

// Arrays that cannot take the values keep their contents, and the call
// still succeeds.
TEST_F(FacetReaderArraysTest, ArraysThatCannotTakeTheValuesAreLeftAlone) {
  struct Case {
    const char* what;
    // Each case builds a fresh array, so no case sees what an earlier case did to its array.
    SAFEARRAY* (*make)();
  };
  const Case cases[] = {
      {"a fixed-size array too small",
       [] {
         SAFEARRAY* array = DoubleArray(4);
         // The strip needs 12 values; this array holds 4 and may not be resized.
         array->fFeatures |= FADF_FIXEDSIZE;
         return array;
       }},
      {"an array of 4-byte elements",
       [] {
         // Twenty elements are enough room, but each is 4 bytes wide, not a double.
         SAFEARRAYBOUND bound = {20, 0};
         return SafeArrayCreate(VT_I4, 1, &bound);
       }},
      {"an array of two dimensions",
       [] {
         // Twelve elements in all, exactly the count needed, but spread over two dimensions.
         SAFEARRAYBOUND bounds[2] = {{3, 0}, {4, 0}};
         return SafeArrayCreate(VT_R8, 2, bounds);
       }},
      {"an array of strings, 8-byte pointers",
       [] {
         // Left alone even though, on a 64-bit build, each element is as wide as a double.
         SAFEARRAYBOUND bound = {20, 0};
         return SafeArrayCreate(VT_BSTR, 1, &bound);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SAFEARRAY* array = c.make();
    ASSERT_NE(array, nullptr);
    const USHORT dims = array->cDims;
    // Snapshot of the shape and the bytes, to show below that the call changed neither.
    const std::vector<uint8_t> before = DataBytes(array);
    const ULONG firstBound = array->rgsabound[0].cElements;
    SAFEARRAY* positions = array;
    ArrayVariant normals;
    LONG n = 0;
    // Normals are requested too, to show that a refused positions array does not stop the arrays
    // after it.
    EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 2, &n, &positions, normals.get(), nullptr), S_OK);
    EXPECT_EQ(n, 4);
    // The reader neither replaces the caller's pointer nor frees the array behind it.
    EXPECT_EQ(positions, array);
    EXPECT_EQ(array->cDims, dims);
    EXPECT_EQ(array->rgsabound[0].cElements, firstBound);
    EXPECT_EQ(DataBytes(array), before);
    // The arrays after it are filled all the same.
    EXPECT_EQ(Elements(normals.array(), 12), Expected(1, 2).normals);
    // Puts the features word back as SafeArrayCreate made it before the array is destroyed.
    array->fFeatures &= USHORT(~FADF_FIXEDSIZE);
    SafeArrayDestroy(array);
  }
}

TEST_F(FacetReaderArraysTest, NormalsAskedForLaterArriveOnTheLaterCall) {
  SAFEARRAY* positions = nullptr;
  LONG n = 0;
  // Positions only: the reader is on this strip but has handed out no normals or parameters yet.
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 2, &n, &positions, nullptr, nullptr), S_OK);
  ASSERT_EQ(n, 4);
  ArrayVariant normals, params;
  // Normals requested for the strip already read, with the 12-value positions array passed back
  // in.
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 2, &n, &positions, normals.get(), nullptr), S_OK);
  EXPECT_EQ(Elements(normals.array(), 12), Expected(1, 2).normals);
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 2, &n, &positions, nullptr, params.get()), S_OK);
  EXPECT_EQ(Elements(params.array(), 8), Expected(1, 2).parameters);
  // After three calls the positions array still holds this strip's values.
  EXPECT_EQ(Elements(positions, 12), Expected(1, 2).positions);
  SafeArrayDestroy(positions);
}

// Whichever of the two calls reads a strip first, and with whichever
// arrays, every later call gives the strip's own values: from the arrays
// the reader holds, from the enumerator still on the strip, or from a walk
// of the body started over.
// A caller that reads every strip into the same arrays, once they are long
// enough, makes the reader allocate nothing: not for the strip, not for the
// arrays, not for the call. Read in order and out of order, twice.
TEST_F(FacetReaderArraysTest, StripsReadIntoArraysLongEnoughAllocateNothing) {
  SAFEARRAY* positions = nullptr;
  ArrayVariant normals, parameters;
  // Goes forward, back to earlier strips, and repeats the last strip, so every route from one
  // strip to another comes up.
  const LONG order[][2] = {{1, 1}, {1, 2}, {2, 1}, {1, 2}, {1, 1}, {2, 1}, {2, 1}};
  // By the end of pass 0 the arrays hold the 4-vertex strip: 12 positions, 12 normals and 8
  // parameters, enough for every strip after that.
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& at : order) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << ", face " << at[0] << " strip " << at[1]);
      LONG n = -1;
      // The first pass sizes the arrays; in the others every allocation
      // would fail.
      vnf_test::AllocationShortage shortage(pass == 0 ? -1 : 0);
      const HRESULT hr = shortage.Run(
          [&] { return reader_->GetBodyFaceStrip(1, at[0], at[1], &n, &positions, normals.get(), parameters.get()); });
      // No allocation was even attempted, not just none that failed.
      EXPECT_FALSE(shortage.Spent());
      ASSERT_EQ(hr, S_OK);
      const StripRead& expected = Expected(at[0], at[1]);
      // Longer arrays keep old values past the end of the strip, so only the first 3n and 2n
      // values are compared.
      EXPECT_EQ(Elements(positions, 3 * n), expected.positions);
      EXPECT_EQ(Elements(normals.array(), 3 * n), expected.normals);
      EXPECT_EQ(Elements(parameters.array(), 2 * n), expected.parameters);
    }
  }
  SafeArrayDestroy(positions);
}

TEST_F(FacetReaderArraysTest, EveryCallGivesTheStripWhateverCameBefore) {
  struct Step {
    bool byVertex;  // GetBodyFaceStripVertex for each vertex, else GetBodyFaceStrip
    LONG face, strip;
    bool normals, params;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"whole, then by vertex", {{false, 1, 2, true, true}, {true, 1, 2, true, true}}},
      {"positions whole, then all by vertex", {{false, 1, 2, false, false}, {true, 1, 2, true, true}}},
      {"by vertex, then whole", {{true, 1, 2, true, true}, {false, 1, 2, true, true}}},
      {"positions by vertex, then all whole", {{true, 1, 2, false, false}, {false, 1, 2, true, true}}},
      {"normals by vertex, then parameters whole", {{true, 1, 2, true, false}, {false, 1, 2, false, true}}},
      {"whole twice, the second with more arrays", {{false, 1, 2, true, false}, {false, 1, 2, true, true}}},
      {"whole, an earlier strip, then by vertex",
       {{false, 1, 2, true, true}, {false, 1, 1, true, true}, {true, 1, 2, true, true}}},
      {"by vertex, a later strip whole, then whole again",
       {{true, 1, 1, true, true}, {false, 2, 1, true, true}, {false, 1, 1, true, true}}},
      {"the last strip whole, then the first by vertex", {{false, 2, 1, true, true}, {true, 1, 1, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened afresh for each case, so every case starts with no strip read and no arrays held by
    // the reader.
    ASSERT_EQ(Open("one.vnd", OneBody()), S_OK);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "step " << k);
      const Step& step = c.steps[k];
      const StripRead& expected = Expected(step.face, step.strip);
      // Vertex count from the expected positions: 12 values give 4 vertices.
      const LONG n = LONG(expected.positions.size() / 3);
      StripRead read;
      if (step.byVertex) {
        for (LONG vertex = 1; vertex <= n; ++vertex) {
          // Outputs that are not requested stay 0 in read and are compared only when requested.
          double x, y, z, nx = 0, ny = 0, nz = 0, u = 0, v = 0;
          ASSERT_EQ(reader_->GetBodyFaceStripVertex(1, step.face, step.strip, vertex, &x, &y, &z,
                                                    step.normals ? &nx : nullptr, step.normals ? &ny : nullptr,
                                                    step.normals ? &nz : nullptr, step.params ? &u : nullptr,
                                                    step.params ? &v : nullptr),
                    S_OK);
          read.positions.insert(read.positions.end(), {x, y, z});
          read.normals.insert(read.normals.end(), {nx, ny, nz});
          read.parameters.insert(read.parameters.end(), {u, v});
        }
      } else {
        SAFEARRAY* positions = nullptr;
        ArrayVariant normals, params;
        LONG count = -1;
        ASSERT_EQ(
            reader_->GetBodyFaceStrip(1, step.face, step.strip, &count, &positions,
                                      step.normals ? normals.get() : nullptr, step.params ? params.get() : nullptr),
            S_OK);
        ASSERT_EQ(count, n);
        read.positions = Elements(positions, 3 * n);
        read.normals = Elements(normals.array(), 3 * n);
        read.parameters = Elements(params.array(), 2 * n);
        // An array is handed out for exactly the VARIANTs the step asked for.
        EXPECT_EQ(normals.array() != nullptr, step.normals);
        EXPECT_EQ(params.array() != nullptr, step.params);
        SafeArrayDestroy(positions);
      }
      EXPECT_EQ(read.positions, expected.positions);
      if (step.normals) {
        EXPECT_EQ(read.normals, expected.normals);
      }
      if (step.params) {
        EXPECT_EQ(read.parameters, expected.parameters);
      }
    }
  }
}

TEST_F(FacetReaderArraysTest, ParametersInterleaveUAndV) {
  // MakeStrip's u steps by 1/16 per vertex; its v is one value per strip.
  ArrayVariant params;
  SAFEARRAY* positions = nullptr;
  LONG n = 0;
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 2, &n, &positions, nullptr, params.get()), S_OK);
  // Strip (1,2) comes from MakeStrip(2, 4), so v = 1 - 0.03125 * 2 = 0.9375, and u is 0, 0.0625,
  // 0.125, 0.1875 for the four vertices.
  const double v = 1.0 - 0.03125 * 2;
  EXPECT_EQ(Elements(params.array(), 8), (std::vector<double>{0, v, 0.0625, v, 0.125, v, 0.1875, v}));
  for (LONG vertex = 1; vertex <= n; ++vertex) {
    double x, y, z, u = -1, w = -1;
    ASSERT_EQ(reader_->GetBodyFaceStripVertex(1, 1, 2, vertex, &x, &y, &z, nullptr, nullptr, nullptr, &u, &w), S_OK);
    // Vertex 3, for example, gives u = 0.0625 * 2 = 0.125.
    EXPECT_EQ(u, 0.0625 * (vertex - 1));
    EXPECT_EQ(w, v);
  }
  SafeArrayDestroy(positions);
}

TEST_F(FacetReaderArraysTest, VertexPointersComeAsThreeAndTwo) {
  // Any output left at this value shows the call did not write it.
  const double kUntouched = -99.0;
  struct Case {
    const char* what;
    bool x, y, z, nx, ny, nz, u, v;
    HRESULT expected;
  };
  // The three positions must all be given, or the call returns E_POINTER; the normals come as all
  // three or none and u and v as both or neither, or the call returns E_INVALIDARG.
  const Case cases[] = {
      {"positions only", true, true, true, false, false, false, false, false, S_OK},
      {"all", true, true, true, true, true, true, true, true, S_OK},
      {"normals, no parameters", true, true, true, true, true, true, false, false, S_OK},
      {"parameters, no normals", true, true, true, false, false, false, true, true, S_OK},
      {"two of the normals", true, true, true, true, true, false, false, false, E_INVALIDARG},
      {"one normal", true, true, true, false, false, true, false, false, E_INVALIDARG},
      {"u without v", true, true, true, false, false, false, true, false, E_INVALIDARG},
      {"v without u", true, true, true, true, true, true, false, true, E_INVALIDARG},
      {"no x", false, true, true, true, true, true, true, true, E_POINTER},
      {"no z", true, true, false, false, false, false, false, false, E_POINTER},
  };
  const StripRead& strip = Expected(1, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double out[8];
    std::fill(std::begin(out), std::end(out), kUntouched);
    const bool given[8] = {c.x, c.y, c.z, c.nx, c.ny, c.nz, c.u, c.v};
    double* p[8];
    for (int k = 0; k < 8; ++k) p[k] = given[k] ? &out[k] : nullptr;
    // Vertex 3 of strip (1,2); vertex numbers start at 1.
    EXPECT_EQ(reader_->GetBodyFaceStripVertex(1, 1, 2, 3, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]), c.expected);
    // Vertex 3 starts at position index 3 * (3 - 1) = 6 and at parameter index 2 * (3 - 1) = 4.
    const double values[8] = {strip.positions[6], strip.positions[7], strip.positions[8], strip.normals[6],
                              strip.normals[7],   strip.normals[8],   strip.parameters[4], strip.parameters[5]};
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(out[k], c.expected == S_OK && given[k] ? values[k] : kUntouched) << "output " << k;
  }
  double x, y, z;
  // Vertex numbers run from 1 to the strip's 4 vertices, so 0 and 5 are both refused.
  EXPECT_EQ(reader_->GetBodyFaceStripVertex(1, 1, 2, 0, &x, &y, &z, nullptr, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(reader_->GetBodyFaceStripVertex(1, 1, 2, 5, &x, &y, &z, nullptr, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

}  // namespace
}  // namespace vnf_facet_test
