// Which sanitizer the tests and the program under test are built with, for
// the few cases whose mechanism its runtime changes. Detected here alone:
// g++ says so with __SANITIZE_*__, clang++ with __has_feature.
#pragma once

#if defined(__has_feature)
#define QUELM_HAS_FEATURE(name) __has_feature(name)
#else
#define QUELM_HAS_FEATURE(name) 0
#endif

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__) || QUELM_HAS_FEATURE(address_sanitizer)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

#if defined(__SANITIZE_THREAD__) || QUELM_HAS_FEATURE(thread_sanitizer)
inline constexpr bool UNDER_THREAD_SANITIZER = true;
#else
inline constexpr bool UNDER_THREAD_SANITIZER = false;
#endif

// Either runtime: both serve the file calls themselves and keep a copy of
// the environment the process started with.
inline constexpr bool UNDER_SANITIZER = UNDER_ADDRESS_SANITIZER || UNDER_THREAD_SANITIZER;

}  // namespace testing_support
