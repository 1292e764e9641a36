// Allocation counting for the validator.
//
// A process call must not allocate. Deliverables reach operator new through the dynamic linker,
// so the counting operators are defined in this library and exported from the executable that
// links it (the library hands the linker a dynamic list of the operator symbols). Builds with
// AddressSanitizer keep the sanitizer's allocator and count through its allocation hooks instead.
//
// Single-threaded by design: the validator drives every instance from one thread.
#pragma once

#include <cstdint>
#include <string>

// Builds under AddressSanitizer: g++ says so with __SANITIZE_ADDRESS__, clang only through
// __has_feature. Such builds must not replace the allocation functions of the sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define WV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef WV_ADDRESS_SANITIZER
#define WV_ADDRESS_SANITIZER 0
#endif

namespace wvhost::validate {

// Installs the counting where it needs installing; call once before relying on the counts.
void InstallAllocationCounting();

// Allocations minus frees so far (of blocks the counters saw allocated or freed).
std::int64_t LiveAllocations();

// Allocations made since the watch began, while no WVAllocationPause is active.
void BeginAllocationWatch();
std::uint64_t EndAllocationWatch();

// Shields the validator's own work from a watch (the host callback runs inside process calls).
class WVAllocationPause {
public:
  WVAllocationPause();
  ~WVAllocationPause();
  WVAllocationPause(const WVAllocationPause&) = delete;
  WVAllocationPause& operator=(const WVAllocationPause&) = delete;

private:
  bool m_was_watching;
};

// Empty when allocations made inside shared libraries are seen; otherwise why they are not (the
// executable does not export the counting operators). Probes by allocating in the drawing layer.
std::string AllocationCountingProblem();

} // namespace wvhost::validate
