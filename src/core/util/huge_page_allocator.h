// An allocator of large blocks, each on the pages it asks for: transparent huge pages or small
// ones (see Pages).
//
// An index of millions of rows lives in a few large arrays. With 4 KiB pages, first touching
// them costs one page fault per 4 KiB; with huge pages one per 2 MiB, but that one can wait long.
// Blocks of 2 MiB and more are therefore mapped directly, aligned to 2 MiB and advised for the
// pages they ask for (the system default is often "madvise", where nothing else gets huge
// pages; under "always" small ones must be asked for); smaller blocks come from the ordinary
// heap. Where huge pages are unavailable the advice is ignored and the mapping behaves like any
// other.
#pragma once

#include <sys/mman.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace util {

namespace huge_pages {
inline constexpr size_t kHugePage = size_t{2} << 20;

// The pages a block asks for: huge ones for the arrays an index keeps that are made at their full
// size, which live long and are read at random, and for a cache read's rows (which the index
// keeps) and names, made at their full size and filled on several threads at once; small ones
// for the arrays of one request or one pass, and for the rows and names of a walk, which grow by
// doubling on one thread (the index keeps those rows). A
// huge page's first touch may wait for the kernel to compact memory when the page cache
// has filled it, or, on a virtual machine, for the host to find the memory (tens of
// milliseconds a page, at random); a small page's costs about the same every time.
enum class Pages { kHuge, kSmall };

// Blocks given back while a ReuseScope is open are kept, with their pages, and handed out again
// (whole or cut into 2 MiB multiples) to later blocks of the scope instead of being unmapped;
// what is left is unmapped, on a thread of its own, when the last open scope ends. A pass that
// frees a large array and then makes several smaller ones so skips their first-touch faults: on
// a virtual machine those are slow, and slower still at random when the host must find the
// memory first.
class ReuseScope {
 public:
  ReuseScope() { kept().open(); }
  ~ReuseScope() { kept().close(); }
  ReuseScope(const ReuseScope&) = delete;
  ReuseScope& operator=(const ReuseScope&) = delete;

  // Internal: the kept blocks, shared by every thread and scope.
  class Kept {
   public:
    // A kept block of at least `bytes` (a multiple of kHugePage), or nullptr.
    void* take(size_t bytes) {
      std::lock_guard lock(mutex_);
      Block* best = nullptr;
      for (Block& b : blocks_)
        if (b.bytes >= bytes && (!best || b.bytes < best->bytes)) best = &b;
      if (!best) return nullptr;
      char* const at = best->at;
      best->at += bytes;
      best->bytes -= bytes;
      if (best->bytes == 0) {
        *best = blocks_.back();
        blocks_.pop_back();
      }
      return at;
    }
    // Keeps the block when a scope is open.
    bool keep(void* at, size_t bytes) {
      std::lock_guard lock(mutex_);
      if (scopes_ == 0) return false;
      blocks_.push_back({static_cast<char*>(at), bytes});
      return true;
    }
    void open() {
      std::lock_guard lock(mutex_);
      ++scopes_;
    }
    // The blocks left when the last scope ends are unmapped on a thread of their own: tens of
    // megabytes take milliseconds to unmap, which the pass that opened the scope would wait
    // for. Where no thread can be started, here.
    void close() {
      std::vector<Block> left;
      {
        std::lock_guard lock(mutex_);
        if (--scopes_ > 0 || blocks_.empty()) return;
        left.swap(blocks_);
        ++unmapping_;
      }
      std::shared_ptr<std::vector<Block>> handed;
      try {
        handed = std::make_shared<std::vector<Block>>(std::move(left));
        std::thread([this, handed] { unmap(*handed); }).detach();
      } catch (...) {  // no thread, or no memory for one: here
        unmap(handed ? *handed : left);
      }
    }
    // Waits until the blocks of ended scopes are unmapped.
    void wait_until_unmapped() {
      std::unique_lock lock(mutex_);
      unmapped_.wait(lock, [&] { return unmapping_ == 0; });
    }

   private:
    struct Block {
      char* at;
      size_t bytes;
    };
    void unmap(const std::vector<Block>& blocks) {
      for (const Block& b : blocks) munmap(b.at, b.bytes);
      std::lock_guard lock(mutex_);
      --unmapping_;
      unmapped_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable unmapped_;
    unsigned scopes_ = 0;
    unsigned unmapping_ = 0;  // lists of blocks being unmapped
    std::vector<Block> blocks_;
  };

  // Never destroyed: a thread may still be unmapping blocks while the process exits.
  static Kept& kept() {
    static Kept* const blocks = new Kept;
    return *blocks;
  }
};

inline void advise(void* at, size_t bytes, Pages pages) {
  madvise(at, bytes, pages == Pages::kHuge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

inline void* allocate(size_t bytes, Pages pages = Pages::kHuge) {
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  if (bytes < kHugePage) {
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
  }
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  if (void* kept = ReuseScope::kept().take(rounded)) {
    advise(kept, rounded, pages);  // a kept block keeps the pages it has: this is for the rest
    return kept;
  }
  // Over-map by one huge page so an aligned start can be cut out, then return the slack.
  void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + rounded + kHugePage;
  if (end > aligned + rounded) munmap(reinterpret_cast<void*>(aligned + rounded), end - aligned - rounded);
  advise(reinterpret_cast<void*>(aligned), rounded, pages);
  return reinterpret_cast<void*>(aligned);
}

inline void deallocate(void* p, size_t bytes) {
  if (bytes < kHugePage) return std::free(p);
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  if (!ReuseScope::kept().keep(p, rounded)) munmap(p, rounded);
}
}  // namespace huge_pages

// What resize() makes of the new elements of a container: value-initialised ones, as with
// std::allocator, or none written at all, for a block that several threads fill right after
// (its pages are then first touched by them, not cleared by one thread first). Unwritten only
// for types whose construction is their default member values alone and that need no
// destructor (a row, whose elements the fillers assign whole before anything reads them); the
// others are value-initialised either way, and for those with nothing to construct (numbers)
// the choice is not even looked at, so their resize stays the plain fill it was.
enum class NewElements { kValueInitialised, kUnwritten };

// A container's allocator asks for huge pages unless it was made for small ones; the choice goes
// with the container's blocks when it is moved, swapped or copied, and so does the choice of new
// elements: a container that leaves them unwritten is moved into one made with the default
// (vector's move with an allocator takes the block over) before it goes anywhere else. Any
// allocator frees any block, so all compare equal.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::true_type;

  HugePageAllocator() = default;
  explicit HugePageAllocator(huge_pages::Pages pages, NewElements new_elements = NewElements::kValueInitialised)
      : pages(pages), new_elements(new_elements) {}
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>& other) : pages(other.pages), new_elements(other.new_elements) {}

  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    if constexpr (std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U> &&
                  !std::is_trivially_default_constructible_v<U>)
      if (new_elements == NewElements::kUnwritten) return;
    ::new (static_cast<void*>(p)) U();
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  T* allocate(size_t n) { return allocate(n, pages); }
  T* allocate(size_t n, huge_pages::Pages block_pages) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(huge_pages::allocate(n * sizeof(T), block_pages));
  }
  void deallocate(T* p, size_t n) { huge_pages::deallocate(p, n * sizeof(T)); }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const { return true; }

  huge_pages::Pages pages = huge_pages::Pages::kHuge;
  NewElements new_elements = NewElements::kValueInitialised;
};

// An allocator like HugePageAllocator under which resize() leaves the new elements
// default-initialised: bytes are not written at all, so a large block's pages are first touched
// by whoever fills them (several threads at once), not cleared by one thread first.
template <typename T>
struct UninitialisedAllocator : HugePageAllocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };

  UninitialisedAllocator() = default;
  explicit UninitialisedAllocator(huge_pages::Pages pages) : HugePageAllocator<T>(pages) {}
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>& other) : HugePageAllocator<T>(other) {}

  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Bytes that resize() does not clear, for a buffer that is written whole before it is read.
using RawBytes = std::vector<char, UninitialisedAllocator<char>>;

// The containers of large indexes.
template <typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;
using BigBytes = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

// Empty ones whose blocks take small pages.
template <typename T>
BigVector<T> small_page_vector(NewElements new_elements = NewElements::kValueInitialised) {
  return BigVector<T>(HugePageAllocator<T>(huge_pages::Pages::kSmall, new_elements));
}
inline BigBytes small_page_bytes() { return BigBytes(HugePageAllocator<char>(huge_pages::Pages::kSmall)); }
inline RawBytes small_page_raw_bytes() { return RawBytes(UninitialisedAllocator<char>(huge_pages::Pages::kSmall)); }

}  // namespace util
