// The smart reference of the platform's COM interfaces: one reference owned,
// released on scope exit. Clients of the module hold its objects with it as
// the system's own code does.
#pragma once

#include <utility>

#include "platform/com.h"

// Owns one reference: released on scope exit, on Reset and before Out hands
// its slot to a call that fills it.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller holds.
  explicit ComRef(T* p) : p_(p) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    Reset();
    p_ = std::exchange(other.p_, nullptr);
    return *this;
  }
  ~ComRef() { Reset(); }

  // A new reference to p (AddRef'd).
  static ComRef Share(T* p) {
    if (p != nullptr) p->AddRef();
    return ComRef(p);
  }

  // The slot is empty before the release runs, so that code the release
  // reaches finds nothing held here.
  void Reset() {
    T* held = std::exchange(p_, nullptr);
    if (held != nullptr) held->Release();
  }
  // For out-parameters: releases what is held and hands out the slot.
  T** Out() {
    Reset();
    return &p_;
  }
  // The same slot as a void** for QueryInterface-style calls.
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  // Gives up the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
