// The description text of a style: a material or a view style written as
// one line of name(value) pieces joined with " + ", or as XML-like elements,
// one per line, named by the property keywords. Names and frames come from
// the property vocabulary (style_vocabulary.h).
#pragma once

#include <cstddef>

#include "services/obrant/gwide_string.h"
#include "services/obrant/styles/style_vocabulary.h"
#include "services/obrant/thread_slot.h"

class GradientRecord;
class SkyboxRecord;
class StyleAttributeSet;
class StyleEntry;
class TextureMapRecord;
struct FogRecord;
struct LineAttributes;

// The entry's text in the calling thread's ring of 32,768 bytes, where it
// stays until the ring comes round to it again (the index returns to the
// start once it passes 24,576; a text that does not fit in the rest of the
// ring starts at the beginning, and one longer than the ring is cut). NULL
// for a NULL entry; an empty text for an entry that is neither a material
// nor a view style, which includes every entry whose document id lacks bit
// 31. The first call in the process loads the property names. Throws
// GMemoryException when memory runs out.
const char* DescribeStyle(StyleEntry* entry, DescriptionMode mode);
// The calling thread's ring write index, for tests.
size_t DescriptionRingIndex();
// The threads' rings, made and freed by the start-up.
ThreadSlot& ThreadDescriptionRings();

// The writers of the groups of a description. Each replaces out with its
// text, except WriteFogText for a fog type outside 0 to 2, which leaves out
// as it was.
void WriteEdgeText(GWideString* out, const LineAttributes* lines, DescriptionMode mode);
// The texture, bump map, skybox and gradient of the material components (the
// view components are not described); a component without a record writes
// nothing.
void WriteComponentsText(GWideString* out, const StyleAttributeSet* set, DescriptionMode mode);
// which: 1 texture, 2 bump map.
void WriteTextureText(GWideString* out, const TextureMapRecord* record, DescriptionMode mode, int which);
void WriteSkyboxText(GWideString* out, const SkyboxRecord* record, DescriptionMode mode);
void WriteGradientText(GWideString* out, const GradientRecord* record, DescriptionMode mode);
void WriteFogText(GWideString* out, const FogRecord* record, DescriptionMode mode);
