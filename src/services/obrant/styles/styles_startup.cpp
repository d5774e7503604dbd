#include "services/obrant/styles/styles_startup.h"

#include <iterator>

#include "services/obrant/styles/search_path_text.h"
#include "services/obrant/styles/style_vocabulary.h"

namespace {

const StartupStep kStylesSteps[] = {
    {"image search path", ReadImageSearchPath, FreeImageSearchPath},
    {"property name map", InitPropertyNameMap, FreePropertyNameMap, PropertyNameMapMade},
    {"resource module", InitResourceModule, nullptr},
};

}  // namespace

const StartupStepList kStylesStartup = {"styles", kStylesSteps, std::size(kStylesSteps)};
