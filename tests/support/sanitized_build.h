#pragma once
// VELKO_TEST_SANITIZED is defined in builds with the address sanitizer (GCC says so with
// __SANITIZE_ADDRESS__, Clang through __has_feature), for the tests whose figures mean nothing
// there or whose cost the sanitizers multiply without checking anything more.

#if defined(__SANITIZE_ADDRESS__)
#define VELKO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKO_TEST_SANITIZED 1
#endif
#endif
