/*
 * Hands out path memory from the block lent to the thread by the innermost ArenaScope, else from
 * the heap when no scope is active or the block is full. Each piece is marked with its origin so
 * that freePath gives back heap pieces one by one and leaves block pieces to their block.
 */
#include "planning/path_memory.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace zemo {
namespace planning {

namespace {

// Innermost lent arena of this thread; each ArenaScope saves the previous one and puts it back
// when it ends, so scopes nest.
thread_local PathArena* t_arena = nullptr;

// Every piece carries a header just before it: where it came from.
constexpr std::size_t kHeader = alignof(std::max_align_t);
enum Origin : std::uintptr_t { kHeap = 0x5a17, kArena = 0xa7e4 };

std::size_t headerFor(std::size_t align) {
  return std::max(kHeader, align);
}

void* mark(void* piece, std::size_t header, Origin origin) {
  auto* p = static_cast<std::byte*>(piece) + header;
  reinterpret_cast<std::uintptr_t*>(p)[-1] = origin;
  reinterpret_cast<std::uintptr_t*>(p)[-2] = header;
  return p;
}

}  // namespace

PathArena::PathArena(std::size_t bytes)
    : block_(bytes ? new std::byte[bytes] : nullptr), capacity_(bytes) {}

void* PathArena::allocate(std::size_t bytes, std::size_t align) {
  const std::size_t header = headerFor(align);
  wanted_ += bytes + header + align;
  const auto base = reinterpret_cast<std::uintptr_t>(block_.get());
  // Rounds up so that the returned piece, start + header, is aligned to align with header bytes
  // free before it; with align 8, header 16, an aligned block and used_ 0, start is the block
  // itself and the piece begins 16 bytes in.
  const std::uintptr_t start = (base + used_ + header + align - 1) / align * align - header;
  const std::size_t end = start - base + header + bytes;
  if (!block_ || end > capacity_) return nullptr;
  used_ = end;
  return mark(reinterpret_cast<void*>(start), header, kArena);
}

ArenaScope::ArenaScope(PathArena& arena) : outer_(t_arena) {
  t_arena = &arena;
}

ArenaScope::~ArenaScope() {
  t_arena = outer_;
}

void* allocatePath(std::size_t bytes, std::size_t align) {
  if (t_arena)
    if (void* p = t_arena->allocate(bytes, align)) return p;
  const std::size_t header = headerFor(align);
  void* piece = ::operator new(header + bytes, std::align_val_t(std::max(kHeader, align)));
  return mark(piece, header, kHeap);
}

void freePath(void* p) noexcept {
  if (!p) return;
  const auto* words = static_cast<const std::uintptr_t*>(p);
  if (words[-1] != kHeap) return;  // in a block, freed with it
  const std::size_t header = words[-2];
  ::operator delete(static_cast<std::byte*>(p) - header, std::align_val_t(header));
}

}  // namespace planning
}  // namespace zemo
