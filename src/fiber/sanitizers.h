#pragma once
// The sanitizers follow one stack per thread unless each switch of stacks is announced to them. Every switch
// between the loop and its fibers goes through these; outside sanitizer builds they are empty.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define BM_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BM_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define BM_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BM_FIBER_TSAN 1
#endif
#endif

#ifdef BM_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef BM_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace bm::fiber::sanitizers {

struct Stack {
  const void* bottom = nullptr;
  std::size_t size = 0;
};

// Just before switching to the stack `to`; `save` keeps the leaving side's state, nullptr when it is ending.
inline void leaving([[maybe_unused]] void** save, [[maybe_unused]] Stack to) {
#ifdef BM_FIBER_ASAN
  __sanitizer_start_switch_fiber(save, to.bottom, to.size);
#endif
}

// Just after a switch, on the new stack: `saved` is what leaving() kept when this side last left (nullptr on a
// fiber's first entry); `from` receives the stack just left.
inline void arrived([[maybe_unused]] void* saved, [[maybe_unused]] Stack* from) {
#ifdef BM_FIBER_ASAN
  __sanitizer_finish_switch_fiber(saved, from ? &from->bottom : nullptr, from ? &from->size : nullptr);
#endif
}

// A stack given to a new fiber starts clean: frames that a fiber left without returning (its entry, and any
// whose marks outlived a switch) would otherwise be reported as overflows by the next frames there. A stack
// mapped afresh may lie where an earlier one lay, marks and all.
inline void reused([[maybe_unused]] Stack s) {
#ifdef BM_FIBER_ASAN
  __asan_unpoison_memory_region(s.bottom, s.size);
#endif
}

// Thread-checker identities: one per fiber, and the loop's own.
inline void* newFiber() {
#ifdef BM_FIBER_TSAN
  return __tsan_create_fiber(0);
#else
  return nullptr;
#endif
}
inline void* currentFiber() {
#ifdef BM_FIBER_TSAN
  return __tsan_get_current_fiber();
#else
  return nullptr;
#endif
}
inline void switchTo([[maybe_unused]] void* fiber) {
#ifdef BM_FIBER_TSAN
  __tsan_switch_to_fiber(fiber, 0);
#endif
}
inline void destroyFiber([[maybe_unused]] void* fiber) {
#ifdef BM_FIBER_TSAN
  __tsan_destroy_fiber(fiber);
#endif
}

}  // namespace bm::fiber::sanitizers
