#include "facetdump_document.h"

#include "facetdump_source.h"
#include "facetdump_styles.h"

#include <cstdio>

#include "platform/automation.h"
#include "platform/com_object.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "server/facet_reader.h"
#include "services/obrant/platform_helpers.h"

namespace {

// NULL when the text is not UTF-8 or memory runs out.
BSTR Utf8ToBstr(const char* text) {
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (units <= 0) return nullptr;
  BSTR result = SysAllocStringLen(nullptr, UINT(units - 1));
  if (result == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, result, units) != units) {
    SysFreeString(result);
    return nullptr;
  }
  return result;
}

const char* Plural(LONG count) { return count == 1 ? "" : "s"; }

struct Totals {
  LONG bodies = 0;
  LONG faces = 0;
  LONG strips = 0;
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

  HRESULT Read(IFacetReader* reader, LONG body, LONG face, LONG strip, LONG* vertices) {
    return reader->GetBodyFaceStrip(body, face, strip, vertices, &positions_, &normals_, &parameters_);
  }

  // Element i of an array, 0 when the reader did not fill it that far.
  static double At(SAFEARRAY* array, LONG i) {
    LONG lower = 0, upper = -1;
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || i > upper - lower)
      return 0.0;
    LONG index = lower + i;
    double value = 0.0;
    SafeArrayGetElement(array, &index, &value);
    return value;
  }

  void Print(LONG vertices) const {
    for (LONG v = 0; v < vertices; ++v) {
      std::printf("        %d: position (%g, %g, %g) normal (%g, %g, %g) parameters (%g, %g)\n", int(v + 1),
                  At(positions_, 3 * v), At(positions_, 3 * v + 1), At(positions_, 3 * v + 2),
                  At(normals_.parray, 3 * v), At(normals_.parray, 3 * v + 1), At(normals_.parray, 3 * v + 2),
                  At(parameters_.parray, 2 * v), At(parameters_.parray, 2 * v + 1));
    }
  }

 private:
  SAFEARRAY* positions_ = nullptr;
  VARIANT normals_;
  VARIANT parameters_;
};

bool DumpBody(IFacetReader* reader, const FacetReader* direct, LONG body, bool vertices, StripArrays& arrays, Totals& totals, StyleIdList& styles,
              Failure& failure) {
  ULONG id = 0, style = 0, construction = 0;
  LONG faces = 0;
  // The id is no interface method: a reader from the module shows none.
  if ((direct != nullptr && !failure.Check("GetBodyId", direct->GetBodyId(body, &id))) ||
      !failure.Check("BodyStyle", reader->get_BodyStyle(body, &style)) ||
      !failure.Check("BodyConstructionStyle", reader->get_BodyConstructionStyle(body, &construction)) ||
      !failure.Check("BodyFaceCount", reader->get_BodyFaceCount(body, &faces)))
    return false;
  styles.Add(style);
  styles.Add(construction);
  char idText[16] = "-";
  if (direct != nullptr) std::snprintf(idText, sizeof idText, "%u", unsigned(id));
  std::printf("  Body %d: id %s, style %u, construction style %u, %d face%s\n", int(body), idText, unsigned(style),
              unsigned(construction), int(faces), Plural(faces));
  totals.faces += faces;
  for (LONG face = 1; face <= faces; ++face) {
    ULONG faceStyle = 0;
    LONG strips = 0;
    if (!failure.Check("BodyFaceStyle", reader->get_BodyFaceStyle(body, face, &faceStyle)) ||
        !failure.Check("BodyFaceStripCount", reader->get_BodyFaceStripCount(body, face, &strips)))
      return false;
    styles.Add(faceStyle);
    std::printf("    Face %d: style %u, %d strip%s\n", int(face), unsigned(faceStyle), int(strips), Plural(strips));
    totals.strips += strips;
    for (LONG strip = 1; strip <= strips; ++strip) {
      LONG count = 0;
      const bool read = vertices ? failure.Check("GetBodyFaceStrip", arrays.Read(reader, body, face, strip, &count))
                                 : failure.Check("BodyFaceStripVertCount",
                                                 reader->get_BodyFaceStripVertCount(body, face, strip, &count));
      if (!read) return false;
      std::printf("      Strip %d: %d vert%s\n", int(strip), int(count), count == 1 ? "ex" : "ices");
      if (vertices) arrays.Print(count);
      totals.vertices += count;
    }
  }
  return true;
}

double Seconds(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart > 0 ? double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) : 0.0;
}

}  // namespace

int DumpDocument(const char* path, bool vertices) {
  BSTR name = Utf8ToBstr(path);
  if (name == nullptr) {
    std::fprintf(stderr, "facetdump: the file name '%s' is not UTF-8 text\n", path);
    return 1;
  }
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  Failure failure;
  Totals totals;
  ComRef<IFacetReader> reader;
  bool ok = failure.Check("create the reader", CreateReader(reader.Out()));
  const FacetReader* direct = UsingModule() ? nullptr : static_cast<const FacetReader*>(reader.Get());
  ok = ok && failure.Check("Open", reader->Open(name)) &&
       failure.Check("BodyCount", reader->get_BodyCount(&totals.bodies));
  StyleIdList styles;
  if (ok) {
    std::printf("Document: %s\n", path);
    StripArrays arrays;
    for (LONG body = 1; ok && body <= totals.bodies; ++body)
      ok = DumpBody(reader.Get(), direct, body, vertices, arrays, totals, styles, failure);
  }
  if (ok) ok = failure.Check("Close", reader->Close());
  reader.Reset();
  if (ok) ok = DumpStyles(name, styles, failure);
  SysFreeString(name);
  if (!ok) {
    std::fprintf(stderr, "facetdump: '%s': %s failed: 0x%08X %s\n", path, failure.what, unsigned(failure.hr),
                 Win32ErrorText(DWORD(failure.hr)));
    return 1;
  }
  std::printf("Summary: %d bod%s, %d face%s, %d strip%s, %lld vert%s in %.3f ms\n", int(totals.bodies),
              totals.bodies == 1 ? "y" : "ies", int(totals.faces), Plural(totals.faces), int(totals.strips),
              Plural(totals.strips), static_cast<long long>(totals.vertices), totals.vertices == 1 ? "ex" : "ices", 1000.0 * Seconds(start));
  return 0;
}
