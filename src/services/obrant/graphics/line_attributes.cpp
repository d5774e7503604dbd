/*
 * Sets the default edge-line attributes and moves them to and from a stream field by field in
 * struct order, each step running only while the ones before returned S_OK.
 */
#include "services/obrant/graphics/line_attributes.h"

#include "services/obrant/graphics/record_io.h"

void LineAttributes::SetDefaults() {
  width = 1.0f;
  secondWidth = 1.0f;
  patternScale = 1;
  pattern = 0xFFFF;
  const float grey = 128.0f / 255.0f;
  color = ColorRGBA(grey, grey, grey, 1.0f);
}

// Any result other than S_OK ends the chain and is returned; the fields not yet reached keep their
// old values.
HRESULT ReadLineAttributes(IStream* stream, LineAttributes* value) {
  HRESULT hr = ReadF32(stream, &value->width);
  if (hr == S_OK) hr = ReadF32(stream, &value->secondWidth);
  if (hr == S_OK) hr = ReadU16(stream, &value->patternScale);
  if (hr == S_OK) hr = ReadU16(stream, &value->pattern);
  if (hr == S_OK) hr = ReadColorRGBA(stream, &value->color);
  return hr;
}

HRESULT WriteLineAttributes(IStream* stream, const LineAttributes& value) {
  HRESULT hr = WriteF32(stream, value.width);
  if (hr == S_OK) hr = WriteF32(stream, value.secondWidth);
  if (hr == S_OK) hr = WriteU16(stream, value.patternScale);
  if (hr == S_OK) hr = WriteU16(stream, value.pattern);
  if (hr == S_OK) hr = WriteColorRGBA(stream, value.color);
  return hr;
}
