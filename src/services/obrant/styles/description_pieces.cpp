/*
 * Builds the text pieces of a style description in either one-line or tagged mode: separators,
 * property texts, colour values, and group openings and closings. Each piece is formatted with
 * FormatTemp and is either returned or appended to the output string.
 */
#include "services/obrant/styles/description_pieces.h"

#include <cmath>

const char* DescriptionSeparator(DescriptionMode mode) { return mode == DescriptionMode::OneLine ? " + " : "\n"; }

const char* PropertyText(DescriptionMode mode, ULONG id, const char* value) {
  return FormatTemp(PropertyPattern(mode, id), value);
}

void AppendProperty(GWideString* out, DescriptionMode mode, const char* separator, ULONG id, const char* value) {
  out->Append(FormatTemp("%s%s", separator, PropertyText(mode, id, value)));
}

namespace {

// Rounding noise of a computed colour is written as 0, not as 1e-007.
double ColourComponent(float value) { return std::fabs(value) < 1e-6 ? 0.0 : double(value); }

}  // namespace

const char* ColourValueText(float r, float g, float b) {
  // For example, r = 5e-7, g = 0.5, b = 1 gives "0,0.5,1". %0.2g keeps two significant digits, so
  // 0.333 prints as 0.33.
  return FormatTemp("%0.2g,%0.2g,%0.2g", ColourComponent(r), ColourComponent(g), ColourComponent(b));
}

void OpenGroup(GWideString* out, DescriptionMode mode, const char* separator, const char* name,
               const char* attribute) {
  if (mode == DescriptionMode::OneLine)
    out->Append(FormatTemp("%s%s [ ", separator, name));
  else if (attribute == nullptr)
    out->Append(FormatTemp("%s<%s>\n", separator, name));
  else
    out->Append(FormatTemp("%s<%s %s>\n", separator, name, attribute));
}

void CloseGroup(GWideString* out, DescriptionMode mode, const char* name) {
  // One-line mode ignores the name, because " ]" only has to match the " [ " that OpenGroup wrote.
  out->Append(mode == DescriptionMode::OneLine ? " ]" : FormatTemp("\n</%s>", name));
}
