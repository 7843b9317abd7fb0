#pragma once

// MURV_SANITIZER_OWNS_HEAP is defined when AddressSanitizer or ThreadSanitizer
// is built in. Both must see every heap block through their own malloc and
// operator new: AddressSanitizer to check accesses, ThreadSanitizer to know
// that a freed block handed out again starts a fresh history instead of racing
// with its previous owner. The replacement of operator new then steps aside.
// MURV_THREAD_SANITIZER is defined under ThreadSanitizer alone.

#if defined(__SANITIZE_THREAD__)
#define MURV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MURV_THREAD_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(MURV_THREAD_SANITIZER)
#define MURV_SANITIZER_OWNS_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MURV_SANITIZER_OWNS_HEAP 1
#endif
#endif
