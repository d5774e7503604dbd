/*
 * Names the two served classes, each with its registry updater and instance creator, ended by an
 * all-null entry.
 */
#include "server/object_map.h"

#include "server/facet_reader.h"
#include "server/style_library.h"
#include "server/vnfacet_ids.h"

const ObjectMapEntry ObjectMap[] = {
    {&CLSID_FacetReader, FacetReader::UpdateRegistry, CreateComInstance<FacetReader>},
    {&CLSID_StyleLibrary, StyleLibrary::UpdateRegistry, CreateComInstance<StyleLibrary>},
    {nullptr, nullptr, nullptr},
};
