// Memory of ready-made paths (splines, curves, weaves, paced paths). Such a path queued behind a
// speed move is built where that move stops, during a pop, which must not touch the heap: its
// move reserves a block when it is queued (PathArena), and while the path is built the pop lends
// that block to everything the build makes (ArenaScope). Segments, their tables and the build's
// scratch take their memory here (PathAllocator, Segment's own operator new), from the block of
// the scope active on the thread, else from the heap. What came from a block is given back with
// the block as a whole, once the last path built in it is gone.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace zemo {
namespace planning {

class PathArena {
 public:
  explicit PathArena(std::size_t bytes);
  PathArena(const PathArena&) = delete;
  PathArena& operator=(const PathArena&) = delete;
  // Null when the block is full; what was asked is counted either way.
  void* allocate(std::size_t bytes, std::size_t align);
  std::size_t capacity() const { return capacity_; }
  // Bytes asked of the arena so far, whether it had them or not.
  std::size_t wanted() const { return wanted_; }

 private:
  std::unique_ptr<std::byte[]> block_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t wanted_ = 0;
};

// Lends `arena` to the path memory of this thread while it lives.
class ArenaScope {
 public:
  explicit ArenaScope(PathArena& arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  PathArena* outer_;
};

void* allocatePath(std::size_t bytes, std::size_t align);
void freePath(void* p) noexcept;

template <class T>
struct PathAllocator {
  using value_type = T;
  PathAllocator() = default;
  template <class U>
  PathAllocator(const PathAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocatePath(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, std::size_t) noexcept { freePath(p); }
  template <class U>
  bool operator==(const PathAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const PathAllocator<U>&) const {
    return false;
  }
};

template <class T>
using PathVector = std::vector<T, PathAllocator<T>>;

// A callable passed down for the length of a call, without a copy (a std::function may take one
// from the heap).
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  FunctionRef(const F& f)  // NOLINT: converts like a function argument
      : object_(&f), call_([](const void* o, Args... args) -> R {
          return (*static_cast<const F*>(o))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  const void* object_;
  R (*call_)(const void*, Args...);
};

// The allocator of a shared path's count: keeps the arena the path was built in alive until the
// count itself is given back (which happens after the path and its deleter are gone).
template <class T>
struct ArenaKeeper : PathAllocator<T> {
  ArenaKeeper(std::shared_ptr<PathArena> a) : arena(std::move(a)) {}
  template <class U>
  ArenaKeeper(const ArenaKeeper<U>& other) : arena(other.arena) {}
  template <class U>
  struct rebind {
    using other = ArenaKeeper<U>;
  };
  std::shared_ptr<PathArena> arena;
};

// Shares a built path, its count kept in path memory; `arena`, when given, lives as long as it.
template <class T>
std::shared_ptr<T> sharePath(std::unique_ptr<T> path, std::shared_ptr<PathArena> arena = nullptr) {
  return std::shared_ptr<T>(path.release(), std::default_delete<T>(),
                            ArenaKeeper<char>(std::move(arena)));
}

}  // namespace planning
}  // namespace zemo
