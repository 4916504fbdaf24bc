// Whether the tests and the program under test are built with
// ThreadSanitizer, for the few cases whose mechanism its runtime changes.
#pragma once

namespace testing_support {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool UNDER_THREAD_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool UNDER_THREAD_SANITIZER = true;
#else
inline constexpr bool UNDER_THREAD_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_THREAD_SANITIZER = false;
#endif

}  // namespace testing_support
