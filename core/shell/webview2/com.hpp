// COM helpers of the WebView2 window, written for mingw-w64, which has no
// WRL: a move-only owner of one interface reference, an owner of a
// CoTaskMem string, a reference-counted object that implements one WebView2
// callback interface with a function (behind an exception barrier), and
// HRESULT texts. Windows only.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "shell/messages.hpp"
#include "shell/webview2/start_failure.hpp"
#include "text/utf16.hpp"

namespace quellmar::shell::webview2 {

// Owns one reference to a COM interface and releases it when destroyed.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller owns.
  static ComPtr adopt(T* owned) {
    ComPtr pointer;
    pointer.object_ = owned;
    return pointer;
  }
  // Adds a reference of its own to a borrowed pointer.
  static ComPtr share(T* borrowed) {
    if (borrowed != nullptr) borrowed->AddRef();
    return adopt(borrowed);
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For an out-parameter: drops what is held and hands out the slot.
  T** put() {
    reset();
    return &object_;
  }
  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  // The same object seen through interface U (its IID given explicitly:
  // mingw-w64 has no __uuidof for the WebView2 interfaces), or empty.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (object_ != nullptr) {
      object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    }
    return other;
  }

 private:
  T* object_ = nullptr;
};

// Owns a string the callee allocated with CoTaskMemAlloc.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { ::CoTaskMemFree(text_); }
  LPWSTR* put() {
    ::CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  std::string utf8() const { return text_ != nullptr ? text::to_utf8(text_) : ""; }

 private:
  LPWSTR text_ = nullptr;
};

// A copy of `text` in CoTaskMem, as the callers of a COM getter free it;
// null when out of memory.
inline LPWSTR co_task_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// A COM object implementing the callback interface `Interface` (whose IID
// is `iid`), whose one method is Invoke(Args...), by calling a function.
// WebView2 calls it on the window's thread; the count is atomic all the
// same, as COM expects. Nothing thrown may unwind into the runtime's frames:
// a fault becomes E_UNEXPECTED (at start-up the bound then ends the start).
template <class Interface, const IID& iid, class... Args>
class Callback final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // A new object holding one reference, which the ComPtr owns.
  static ComPtr<Interface> make(Function function) {
    return ComPtr<Interface>::adopt(new Callback(std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  explicit Callback(Function function) : function_(std::move(function)) {}
  Function function_;
  std::atomic<ULONG> references_{1};
};

// The first failure among the results of calls made one after the other
// (an initializer list keeps their order), else S_OK.
inline HRESULT first_failure(std::initializer_list<HRESULT> results) {
  for (const HRESULT result : results) {
    if (FAILED(result)) return result;
  }
  return S_OK;
}

// "description (0x80070002)" for an HRESULT, the description from the
// system where it has one.
inline std::string hresult_text(HRESULT result) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string description = length > 0 ? text::to_utf8(std::wstring_view(buffer, length)) : "";
  ::LocalFree(buffer);
  while (!description.empty() && std::isspace(static_cast<unsigned char>(description.back()))) {
    description.pop_back();
  }
  return hresult_detail(static_cast<std::uint32_t>(result), description);
}

// A failure with `cause` whose detail is the HRESULT's text.
inline StartFailure hresult_failure(StartCause cause, HRESULT result) {
  return {cause, hresult_text(result), static_cast<std::uint32_t>(result)};
}

// The runtime lacks an interface the program needs: it is too old.
inline StartFailure runtime_lacks(const char* interface_name) {
  return {StartCause::runtime_missing, std::string(messages::runtime_lacks) + interface_name};
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
