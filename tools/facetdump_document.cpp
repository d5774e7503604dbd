/*
 * Reads one document through an IFacetReader and prints its bodies, faces, strips and, when asked,
 * every vertex; then its styles; then a summary line. DumpDocument creates and opens the reader
 * and walks the bodies through DumpBodies and DumpBody, which share one StripArrays and one
 * Totals. It closes and releases the reader before DumpStyles reads the style ids collected along
 * the way plus those from --style. Each call's result goes through a Failure, which keeps the
 * first failing step and its HRESULT and stops the && chain. DocumentLayout reads the same file
 * separately for body ids and cache presence.
 */
#include "facetdump_document.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "facetdump_layout.h"
#include "facetdump_output.h"
#include "facetdump_reason.h"
#include "facetdump_source.h"
#include "facetdump_styles.h"
#include "facetdump_text.h"
#include "platform/com_ref.h"

namespace {

// A count of 0 takes the plural too, as in "0 faces".
const char* Plural(LONG count) { return count == 1 ? "" : "s"; }

struct Totals {
  LONG bodies = 0;
  LONG faces = 0;
  LONG strips = 0;
  // The vertex total sums every strip of every body and may pass a LONG, so it is 64-bit.
  LONGLONG vertices = 0;
};

// The arrays that GetBodyFaceStrip fills, reused from strip to strip: the
// reader enlarges them as needed and never shortens them.
class StripArrays {
 public:
  StripArrays() {
    VariantInit(&normals_);
    VariantInit(&parameters_);
    // Arrays of doubles wanted, made by the reader on the first strip.
    normals_.vt = VT_ARRAY | VT_R8;
    normals_.parray = nullptr;
    parameters_.vt = VT_ARRAY | VT_R8;
    parameters_.parray = nullptr;
  }
  ~StripArrays() {
    SafeArrayDestroy(positions_);
    VariantClear(&normals_);
    VariantClear(&parameters_);
  }
  StripArrays(const StripArrays&) = delete;
  StripArrays& operator=(const StripArrays&) = delete;

  // The same three arrays are passed for every strip, so they may hold more elements than this
  // strip's count.
  HRESULT Read(IFacetReader* reader, LONG body, LONG face, LONG strip, LONG* vertices) {
    return reader->GetBodyFaceStrip(body, face, strip, vertices, &positions_, &normals_, &parameters_);
  }

  // Vertices print from 1. Vertex v takes positions and normals 3v to 3v+2 and parameters 2v to
  // 2v+1; for the second vertex (v = 1), that is positions 3 to 5 and parameters 2 to 3.
  void Print(LONG vertices) const {
    for (LONG v = 0; v < vertices; ++v) {
      ::Print("        %d: position (%s) normal (%s) parameters (%s)\n", int(v + 1),
              Elements(positions_, 3 * v, 3).c_str(), Elements(normals_.parray, 3 * v, 3).c_str(),
              Elements(parameters_.parray, 2 * v, 2).c_str());
    }
  }

 private:
  // Element i of an array, 0 when the reader did not fill it that far.
  static double At(SAFEARRAY* array, LONG i) {
    LONG lower = 0, upper = -1;
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || i > upper - lower)
      return 0.0;
    LONG index = lower + i;
    double value = 0.0;
    // The result is not checked; a failed read leaves value at 0.0.
    SafeArrayGetElement(array, &index, &value);
    return value;
  }

  // count elements from first, separated by ", ".
  static std::string Elements(SAFEARRAY* array, LONG first, LONG count) {
    std::string text;
    for (LONG i = first; i < first + count; ++i) text += (i == first ? "" : ", ") + NumberText(At(array, i));
    return text;
  }

  SAFEARRAY* positions_ = nullptr;
  VARIANT normals_;
  VARIANT parameters_;
};

// What a body without faces lacks, as the document shows it; "" when it
// holds a render cache (an empty one) or the document does not tell.
std::string MissingCache(const DocumentLayout& layout, LONG body) {
  ULONG id = 0;
  // Only the two cases where the document shows a missing cache get a note. A cache that is
  // present but empty, or an unknown layout, prints nothing.
  switch (layout.BodyCache(body)) {
    case DocumentLayout::Cache::kNoDisplay:
      return " (no render cache: the document has no storage Display)";
    case DocumentLayout::Cache::kMissing:
      layout.BodyId(body, &id);
      return " (no render cache: the document has no storage Display/Cache" + std::to_string(id) + ")";
    default:
      return "";
  }
}

// Bodies, faces and strips are numbered from 1. Body, construction and face styles go into styles
// for the style step. The first failing call returns false, with that call left in failure.
bool DumpBody(IFacetReader* reader, const DocumentLayout& layout, LONG body, bool vertices, StripArrays& arrays,
              Totals& totals, StyleIdList& styles, Failure& failure) {
  ULONG style = 0, construction = 0;
  LONG faces = 0;
  if (!failure.Check("BodyStyle", reader->get_BodyStyle(body, &style)) ||
      !failure.Check("BodyConstructionStyle", reader->get_BodyConstructionStyle(body, &construction)) ||
      !failure.Check("BodyFaceCount", reader->get_BodyFaceCount(body, &faces)))
    return false;
  styles.Add(style);
  styles.Add(construction);
  ULONG id = 0;
  // "-" when the layout does not give this body's id.
  const std::string idText = layout.BodyId(body, &id) ? std::to_string(id) : "-";
  Print("  Body %d: id %s, style %u, construction style %u, %d face%s%s\n", int(body), idText.c_str(),
        unsigned(style), unsigned(construction), int(faces), Plural(faces),
        faces == 0 ? MissingCache(layout, body).c_str() : "");
  totals.faces += faces;
  for (LONG face = 1; face <= faces; ++face) {
    ULONG faceStyle = 0;
    LONG strips = 0;
    if (!failure.Check("BodyFaceStyle", reader->get_BodyFaceStyle(body, face, &faceStyle)) ||
        !failure.Check("BodyFaceStripCount", reader->get_BodyFaceStripCount(body, face, &strips)))
      return false;
    styles.Add(faceStyle);
    Print("    Face %d: style %u, %d strip%s\n", int(face), unsigned(faceStyle), int(strips), Plural(strips));
    totals.strips += strips;
    for (LONG strip = 1; strip <= strips; ++strip) {
      LONG count = 0;
      // With vertices, GetBodyFaceStrip gives the count and fills the arrays in one call.
      // Otherwise only the count is asked.
      const bool read = vertices ? failure.Check("GetBodyFaceStrip", arrays.Read(reader, body, face, strip, &count))
                                 : failure.Check("BodyFaceStripVertCount",
                                                 reader->get_BodyFaceStripVertCount(body, face, strip, &count));
      if (!read) return false;
      Print("      Strip %d: %d vert%s\n", int(strip), int(count), count == 1 ? "ex" : "ices");
      if (vertices) arrays.Print(count);
      totals.vertices += count;
    }
  }
  return true;
}

// The bodies of the document that reader opens; false with the failing call
// in failure.
bool DumpBodies(IFacetReader* reader, BSTR name, const char* path, bool vertices, Totals& totals,
                StyleIdList& styles, Failure& failure) {
  // The count goes straight into totals.bodies, so the summary reports what the reader said.
  if (!failure.Check("BodyCount", reader->get_BodyCount(&totals.bodies))) return false;
  const DocumentLayout layout(name, totals.bodies);
  // A layout failure is reported under the layout's own step name and result.
  if (!failure.Check(layout.failedStep(), layout.result())) return false;
  Print("Document: %s\n", path);
  StripArrays arrays;
  for (LONG body = 1; body <= totals.bodies; ++body)
    if (!DumpBody(reader, layout, body, vertices, arrays, totals, styles, failure)) return false;
  return true;
}

}  // namespace

int DumpDocument(const char* path, const DumpOptions& options) {
  // Utf8ToBstr gives null for text that is not UTF-8. Nothing is opened then, and the status is 1.
  BSTR name = Utf8ToBstr(path);
  if (name == nullptr) {
    std::fprintf(stderr, "facetdump: the file name '%s' is not UTF-8 text\n", path);
    return 1;
  }
  // Said before the bodies, which the reader does read; the style library's
  // Open then fails, and so does the run.
  if (!StyleLibraryTakesName(path))
    std::fprintf(stderr,
                 "facetdump: '%s': its styles cannot be read: the style library takes a file name through the ANSI "
                 "code page (Windows-1252), which lacks characters of this one\n",
                 path);
  const auto start = std::chrono::steady_clock::now();
  Failure failure;
  Totals totals;
  StyleIdList styles;
  ComRef<IFacetReader> reader;
  // Each step runs only if every one before it succeeded. CheckOpen marks an Open failure, so the
  // file's own reason is added below.
  bool ok = failure.Check("create the reader", CreateReader(reader.Out())) &&
            failure.CheckOpen("Open", reader->Open(name)) &&
            DumpBodies(reader.Get(), name, path, options.vertices, totals, styles, failure) &&
            failure.Check("Close", reader->Close());
  reader.Reset();
  // --style ids are added even when the bodies failed. Those ids are used only if DumpStyles runs,
  // which needs every earlier step to have succeeded.
  for (ULONG id : options.styles) styles.Ask(id);
  if (ok) ok = DumpStyles(name, styles, failure);
  SysFreeString(name);
  if (!ok) {
    // A memory shortage gets its own message and no open reason, since the file is not to blame.
    if (IsShortage(failure.hr)) {
      std::fprintf(stderr, "facetdump: '%s': %s failed: out of memory (%s)\n", path, failure.what,
                   ResultText(failure.hr).c_str());
      return 1;
    }
    // Open says E_FAIL for every file it cannot read: the file tells why.
    const std::string reason = failure.open ? "; " + OpenFailureReason(path) : std::string();
    std::fprintf(stderr, "facetdump: '%s': %s failed: %s%s\n", path, failure.what, ResultText(failure.hr).c_str(),
                 reason.c_str());
    return 1;
  }
  Print("Summary: %d bod%s, %d face%s, %d strip%s, %lld vert%s\n", int(totals.bodies),
        totals.bodies == 1 ? "y" : "ies", int(totals.faces), Plural(totals.faces), int(totals.strips),
        Plural(totals.strips), static_cast<long long>(totals.vertices), totals.vertices == 1 ? "ex" : "ices");
  if (options.time) {
    // Timed from before the reader is created to after the styles, so the printing is included.
    const std::chrono::duration<double, std::milli> taken = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "facetdump: read in %.3f ms\n", taken.count());
  }
  return 0;
}
