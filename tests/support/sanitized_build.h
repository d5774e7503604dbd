// Whether the test program is built with a sanitizer, whose checks make every
// call many times slower: a sweep over thousands of cases then takes an even
// sample of them, so that the sanitizer stages keep their time.
#pragma once

namespace vnf_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

}  // namespace vnf_test
