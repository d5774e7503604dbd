/*
 * Sets the default hidden-line style and reads and writes it in the stream form the header
 * describes.
 */
#include "services/obrant/graphics/hidden_line_attributes.h"

#include "services/obrant/graphics/record_io.h"

void HiddenLineAttributes::SetDefaults() {
  width = 1.0f;
  secondWidth = 1.0f;
  patternScale = 1;
  pattern = 0xF0F0;
  const float grey = 192.0f / 255.0f;
  color = ColorRGBA(grey, grey, grey, 1.0f);
  independenceBits = 0;
  dimFactor = 0.5f;
}

// Each field is read only after the one before it gave S_OK. Any other result, S_FALSE included,
// stops the chain and is returned. independenceBits is assigned only after its own read succeeds,
// so the fields after a failed read keep their old values.
HRESULT ReadHiddenLineAttributes(IStream* stream, HiddenLineAttributes* value) {
  HRESULT hr = ReadLineAttributes(stream, value);
  ULONG bits = 0;
  if (hr == S_OK) hr = ReadU32(stream, &bits);
  if (hr == S_OK) value->independenceBits = bits;
  if (hr == S_OK) hr = ReadF32(stream, &value->dimFactor);
  return hr;
}

// Writes in the same order and with the same stop-on-first-failure rule as the read.
HRESULT WriteHiddenLineAttributes(IStream* stream, const HiddenLineAttributes& value) {
  HRESULT hr = WriteLineAttributes(stream, value);
  if (hr == S_OK) hr = WriteU32(stream, value.independenceBits);
  if (hr == S_OK) hr = WriteF32(stream, value.dimFactor);
  return hr;
}
