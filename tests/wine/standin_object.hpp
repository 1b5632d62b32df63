// The COM plumbing of the test runtime's objects: a counted base that never
// frees an object (so that a release too many is seen, not a crash), an
// owner of one reference, and the object template that answers
// QueryInterface for one generated interface chain, counts references and
// guards each method: a call from another thread than the runtime's, or on
// an object already released, is refused and recorded as a fault.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "standin_runtime.hpp"

namespace quellmar::standin {

class Counted {
 public:
  explicit Counted(const char* kind) : kind_(kind) { Runtime::get().track(this); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  virtual ~Counted() = default;

  ULONG add_ref() {
    if (references_ <= 0) Runtime::get().fault(std::string("AddRef on a released ") + kind_);
    return static_cast<ULONG>(++references_);
  }
  ULONG release() {
    const long left = --references_;
    if (left < 0) {
      Runtime::get().fault(std::string("Release once too often on ") + kind_);
      return 0;
    }
    if (left == 0) released();
    return static_cast<ULONG>(left);
  }
  long references() const { return references_; }
  const char* kind() const { return kind_; }

 protected:
  // The object's last reference went: it lets go of what it holds. Never
  // freed, so that a late call on it is recorded rather than undefined.
  virtual void released() {}

 private:
  const char* kind_;
  std::atomic<long> references_{1};
};

// Owns one reference to a COM interface.
template <class T>
class Ref {
 public:
  Ref() = default;
  static Ref adopt(T* owned) {
    Ref ref;
    ref.object_ = owned;
    return ref;
  }
  static Ref share(T* borrowed) {
    if (borrowed != nullptr) borrowed->AddRef();
    return adopt(borrowed);
  }
  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // A new reference for an out-parameter.
  T* hand_out() const {
    if (object_ != nullptr) object_->AddRef();
    return object_;
  }

 private:
  T* object_ = nullptr;
};

// A runtime object implementing the generated base `Generated` (every
// method refused) whose interface chain is `iids`.
template <class Generated, const auto& iids>
class Object : public Generated, public Counted {
 public:
  explicit Object(const char* kind) : Counted(kind) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* iid : iids) known = known || IsEqualIID(riid, *iid);
    // A runtime scripted to be older lacks the newer interfaces.
    if (!known || !Runtime::get().answers(riid)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    add_ref();
    *object = static_cast<Generated*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

 protected:
  void unimplemented(const char* method) override {
    Runtime::get().record("unimplemented", method);
    (void)enter(method);
  }
  // Each method's first step: an error to answer with, or none.
  std::optional<HRESULT> enter(std::string_view method) {
    if (!Runtime::get().on_runtime_thread(method)) return RPC_E_WRONG_THREAD;
    if (references() <= 0) {
      Runtime::get().fault("call on a released " + std::string(kind()) + ": " +
                           std::string(method));
      return E_UNEXPECTED;
    }
    return std::nullopt;
  }
};

// A copy of `text` in CoTaskMem, as callers of a COM getter free it.
inline LPWSTR co_task_copy(std::wstring_view text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}

}  // namespace quellmar::standin
