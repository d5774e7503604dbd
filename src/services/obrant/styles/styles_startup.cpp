#include "services/obrant/styles/styles_startup.h"

#include <iterator>

#include "services/obrant/styles/search_path_text.h"

namespace {

const StartupStep kStylesSteps[] = {
    {"image search path", ReadImageSearchPath, FreeImageSearchPath},
};

}  // namespace

const StartupStepList kStylesStartup = {"styles", kStylesSteps, std::size(kStylesSteps)};
