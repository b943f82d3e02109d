// Whether this test program is built with AddressSanitizer (gcc and clang say so differently).
// Under it freed memory stays in quarantine and every block carries guard zones, so a process's
// memory figures (VmRSS, VmHWM) say nothing about the program's own use.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define FIDORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FIDORA_ADDRESS_SANITIZER 1
#endif
#endif

namespace fidora::test {

#ifdef FIDORA_ADDRESS_SANITIZER
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace fidora::test
