/*
 * Keeps process-wide tallies of allocations and frees, fed by replaced global operator new and
 * delete or, under AddressSanitizer, by hooks on its allocator. Both routes end in CountAllocation
 * and CountFree and skip null pointers, so a failed allocation changes no tally. A further tally
 * runs between BeginAllocationWatch and EndAllocationWatch, and WVAllocationPause suspends it for
 * a scope.
 */
#include "alloc_count.h"

#include "host/core/platform.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace wvhost::validate {
namespace {

// Constant-initialised, so the tallies are ready even for an operator new that runs in another
// static initialiser before main.
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_frees{0};
std::atomic<bool> g_watching{false};
std::atomic<std::uint64_t> g_watched{0};

// Runs inside operator new, so it must not allocate: that would recurse. Relaxed order is enough,
// since no other data is published through these counters.
inline void CountAllocation() {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (g_watching.load(std::memory_order_relaxed)) {
    g_watched.fetch_add(1, std::memory_order_relaxed);
  }
}

inline void CountFree() {
  g_frees.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

std::int64_t LiveAllocations() {
  // Subtracted as signed values: 5 allocations and 7 frees give -2 instead of wrapping to a huge
  // number.
  return static_cast<std::int64_t>(g_allocations.load()) -
         static_cast<std::int64_t>(g_frees.load());
}

void BeginAllocationWatch() {
  // Cleared before the flag goes up, so nothing counted by the new watch is wiped.
  g_watched.store(0);
  g_watching.store(true);
}

std::uint64_t EndAllocationWatch() {
  g_watching.store(false);
  return g_watched.load();
}

// Takes the old state and switches the watch off in one step. An inner pause saves false and
// restores false, so counting resumes only when the outermost one ends; the overall tallies go on
// meanwhile.
WVAllocationPause::WVAllocationPause() : m_was_watching(g_watching.exchange(false)) {}
WVAllocationPause::~WVAllocationPause() {
  g_watching.store(m_was_watching);
}

// Uses the one shared watch for its probe, so calling it during another watch would reset that
// count and leave watching off.
std::string AllocationCountingProblem() {
  InstallAllocationCounting();
  BeginAllocationWatch();
  platform::AllocateInDrawingLayer();
  const std::uint64_t seen = EndAllocationWatch();
  if (seen == 0) {
    return "allocations inside shared libraries are not seen: the executable does not export the "
           "counting operator new (link it with wv_validate's dynamic list)";
  }
  return {};
}

} // namespace wvhost::validate

#if WV_ADDRESS_SANITIZER

// The sanitizer's allocator stays in place; its hooks see every block, operator new included.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace wvhost::validate {
namespace {
void MallocHook(const volatile void* p, std::size_t) {
  if (p != nullptr) {
    CountAllocation();
  }
}
void FreeHook(const volatile void* p) {
  if (p != nullptr) {
    CountFree();
  }
}
} // namespace

void InstallAllocationCounting() {
  // A function-local static registers the hooks on the first call only; a second registration
  // could count each block twice.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&MallocHook, &FreeHook);
  static_cast<void>(installed);
}
} // namespace wvhost::validate

#else

namespace wvhost::validate {
// Nothing to install here: the operators below take effect by being linked in. Plain malloc calls
// are not counted in this build.
void InstallAllocationCounting() {}
} // namespace wvhost::validate

namespace {

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which operator new would take for a failure.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) {
    wvhost::validate::CountAllocation();
  }
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  const auto alignment = static_cast<std::size_t>(align);
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: size 20 at alignment 16
  // gives 35 / 16 * 16 = 32, and size 0 gives 16.
  const std::size_t rounded = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;
  void* p = std::aligned_alloc(alignment, rounded);
  if (p != nullptr) {
    wvhost::validate::CountAllocation();
  }
  return p;
}

// Serves plain and aligned blocks alike, as free releases both.
void Free(void* p) {
  if (p != nullptr) {
    wvhost::validate::CountFree();
    std::free(p);
  }
}

} // namespace

// The replaceable global allocation functions, every form.
void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void* operator new[](std::size_t size) {
  // Forwards to the single-object form, which counts the block once and throws on failure.
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  void* p = AllocateAligned(size, align);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return operator new(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}

void operator delete(void* p) noexcept {
  Free(p);
}
void operator delete[](void* p) noexcept {
  Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Free(p);
}

#endif
