// What the platform library exports: the declarations of its public headers
// (src/platform/*.h) and nothing else. vnplatform is built with hidden
// visibility; each public header opens its declarations with
// VNF_PLATFORM_BEGIN_EXPORTS and closes them with VNF_PLATFORM_END_EXPORTS,
// so that a name added to a public header is exported without more ado.
#pragma once

#define VNF_PLATFORM_BEGIN_EXPORTS _Pragma("GCC visibility push(default)")
#define VNF_PLATFORM_END_EXPORTS _Pragma("GCC visibility pop")
