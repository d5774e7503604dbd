#include "services/obrant/styles/styles_startup.h"

#include <iterator>

#include "services/obrant/styles/search_path_text.h"
#include "services/obrant/styles/style_description_text.h"
#include "services/obrant/styles/style_descriptions.h"
#include "services/obrant/styles/style_vocabulary.h"

namespace {

// The threads' own texts and records of the style queries, made with the
// base services' thread state, before every other step.
const StartupStep kStylesThreadStateSteps[] = {
    ThreadSlotStep<ThreadFormatRings>("format rings"),
    ThreadSlotStep<ThreadDescriptionRings>("description rings"),
    ThreadSlotStep<ThreadDescriptorRecords>("descriptor records"),
};

const StartupStep kStylesSteps[] = {
    {"image search path", ReadImageSearchPath, FreeImageSearchPath},
    {"property name map", InitPropertyNameMap, FreePropertyNameMap, PropertyNameMapMade},
    {"resource module", InitResourceModule, nullptr},
};

}  // namespace

const StartupStepList kStylesThreadStateStartup = {"styles thread state", kStylesThreadStateSteps,
                                                  std::size(kStylesThreadStateSteps)};
const StartupStepList kStylesStartup = {"styles", kStylesSteps, std::size(kStylesSteps)};
