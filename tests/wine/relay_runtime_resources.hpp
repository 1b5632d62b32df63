// The relay runtime's web resource objects: the request the program's
// WebResourceRequested handler sees, the response it makes with the
// environment's CreateWebResourceResponse, and the event's arguments that
// carry both. The response keeps its headers as the one text the program
// gave, which is what travels to the browser. Windows only.
#pragma once

#include <string>

#include "relay_runtime_com.hpp"

namespace quellmar::test::relay_runtime {

// The request as text, made by WebView::on_request for each request that a filter lets through.
// The setters change this object alone: what a handler writes here is not sent back to the
// browser.
class ResourceRequest final
    : public Unknown<ICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  ResourceRequest(std::wstring uri, std::wstring method)
      : uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    // Each call allocates a fresh copy that the caller frees with CoTaskMemFree.
    return NavigationStartingArgs::copy(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    // Assigning a null pointer to a std::wstring is undefined, so null is taken as empty text.
    uri_ = uri != nullptr ? uri : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return NavigationStartingArgs::copy(method_, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    method_ = method != nullptr ? method : L"";
    return S_OK;
  }
  // The page's requests carry no body.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    // No body is a success with a null stream, so callers must test the pointer as well as the
    // result.
    if (content == nullptr) return E_POINTER;
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }

 private:
  std::wstring uri_;
  std::wstring method_;
};

// What the program answers a request with. The relay view reads it back through the ordinary
// getters, except for the headers, which it takes from headers_text because get_Headers is not
// implemented.
class ResourceResponse final
    : public Unknown<ICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  ResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(ComPtr<IStream>::share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  // Not part of the COM interface; reachable when the caller has the concrete class, as relayed
  // finds out with a dynamic_cast.
  const std::wstring& headers_text() const { return headers_; }

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (content == nullptr) return E_POINTER;
    *content = content_.get();
    // A response may have no content; the result is then S_OK with null. Otherwise the caller gets
    // its own reference to the same stream, so reading moves the position for every holder.
    if (*content != nullptr) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    // Swaps the stream as it stands, without copying or rewinding it.
    content_ = ComPtr<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return NavigationStartingArgs::copy(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = reason != nullptr ? reason : L"";
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  // Set by the constructor and by nothing else; the status, reason and content can be changed
  // later.
  std::wstring headers_;
};

// Carries one request to the handlers and their answer back. All handlers of a round get this same
// object, so if two of them set a response, the later one is used.
class ResourceRequestedArgs final : public Unknown<ICoreWebView2WebResourceRequestedEventArgs,
                                                   IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // The request must not be null: get_Request adds a reference to it without a check.
  ResourceRequestedArgs(ComPtr<ICoreWebView2WebResourceRequest> request,
                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(std::move(request)), context_(context) {}
  // Borrowed, with no reference added; null when no handler answered. It stays valid while these
  // arguments live and the response is not replaced.
  ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (request == nullptr) return E_POINTER;
    *request = request_.get();
    (*request)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = response_.get();
    // Null until a handler has set a response, which lets a later handler see whether an earlier
    // one answered.
    if (*response != nullptr) (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Takes a shared reference, so the handler can release its own as soon as it returns.
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  // Answers are given within the handler; a deferred one is not relayed.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (context == nullptr) return E_POINTER;
    *context = context_;
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

}  // namespace quellmar::test::relay_runtime
