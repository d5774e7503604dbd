// The pieces the description writers are made of: separators, property
// texts, colour values and the openings and closings of groups, each made
// with FormatTemp and appended to the text being built.
#pragma once

#include "services/obrant/graphics/color_rgba.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/styles/style_vocabulary.h"

// What precedes every property but the first of a text or group.
const char* DescriptionSeparator(DescriptionMode mode);
// The property text of row id for the value text: its frame with the value.
const char* PropertyText(DescriptionMode mode, ULONG id, const char* value);
// separator, then the property text.
void AppendProperty(GWideString* out, DescriptionMode mode, const char* separator, ULONG id, const char* value);
// "r,g,b" with "%0.2g" (alpha is never written); a component within 1e-6 of
// 0 is written 0.
const char* ColourValueText(float r, float g, float b);
inline const char* ColourValueText(const ColorRGBA& colour) { return ColourValueText(colour.r, colour.g, colour.b); }
// Name [ in one-line mode; <Key> on a line of its own, or <Key attribute>
// when an attribute text is given, in tagged mode.
void OpenGroup(GWideString* out, DescriptionMode mode, const char* separator, const char* name,
               const char* attribute = nullptr);
// " ]", or "</Key>" on a line of its own.
void CloseGroup(GWideString* out, DescriptionMode mode, const char* name);
