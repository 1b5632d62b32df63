// COM pieces of the relay runtime: a reference-counted base that answers
// QueryInterface for an interface and the ones it extends, a list of event
// handlers with their registration tokens, and the small argument objects of
// the events the runtime raises. Windows only; the SDK's headers only.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "shell/webview2_com.hpp"

namespace quellmar::test::relay_runtime {

using shell::webview2::co_task_copy;
using shell::webview2::ComPtr;

// Implements IUnknown for `Interface`, reachable also as each of `iids`
// (the interfaces it extends, itself included).
template <class Interface, const IID&... iids>
class Unknown : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, iids) || ...)) {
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

 protected:
  virtual ~Unknown() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A new object of type T holding one reference, owned by the result.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// A reference to `object` that copies of a std::function can share.
template <class T>
std::shared_ptr<ComPtr<T>> keep(T* object) {
  return std::make_shared<ComPtr<T>>(ComPtr<T>::share(object));
}

// The handlers registered for one event.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = next_++;
    entries_.emplace_back(token->value, ComPtr<Handler>::share(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  bool empty() const { return entries_.empty(); }
  // Calls every handler registered now; one that registers or removes
  // handlers meanwhile does not disturb the round.
  template <class... Args>
  void raise(Args... args) {
    std::vector<Handler*> round;
    for (const auto& entry : entries_) {
      entry.second->AddRef();
      round.push_back(entry.second.get());
    }
    for (Handler* handler : round) {
      handler->Invoke(args...);
      handler->Release();
    }
  }

 private:
  std::int64_t next_ = 1;
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> entries_;
};

// --- event arguments ---------------------------------------------------------

class NavigationStartingArgs final : public Unknown<ICoreWebView2NavigationStartingEventArgs,
                                                    IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  bool cancelled() const { return cancel_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (cancel == nullptr) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

  static HRESULT copy(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = co_task_copy(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  static HRESULT no(BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  std::wstring uri_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

class NavigationCompletedArgs final
    : public Unknown<ICoreWebView2NavigationCompletedEventArgs,
                     IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool ok, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : ok_(ok), status_(status), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* ok) override {
    if (ok == nullptr) return E_POINTER;
    *ok = ok_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  bool ok_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

class WebMessageArgs final : public Unknown<ICoreWebView2WebMessageReceivedEventArgs,
                                            IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // `text` is set when the page posted a string.
  WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
      : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    return NavigationStartingArgs::copy(source_, value);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    return NavigationStartingArgs::copy(json_, value);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    if (!text_) return E_INVALIDARG;
    return NavigationStartingArgs::copy(*text_, value);
  }

 private:
  std::wstring source_;
  std::wstring json_;
  std::optional<std::wstring> text_;
};

}  // namespace quellmar::test::relay_runtime
