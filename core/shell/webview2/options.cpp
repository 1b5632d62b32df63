// See options.hpp. The runtime reads these objects, through the
// getters, while it creates the environment; the setters exist because the
// interfaces have them.
#ifdef _WIN32

#include "shell/webview2/options.hpp"

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "shell/shell.hpp"

#ifndef QUELLMAR_WEBVIEW2_TARGET_VERSION
#error "QUELLMAR_WEBVIEW2_TARGET_VERSION (the SDK's target runtime version) is set by CMake"
#endif

namespace quellmar::shell::webview2 {

namespace {

using text::to_wide;

// Shared reference counting of the two classes below.
class RefCounted {
 protected:
  // The destructor is virtual because `delete this` below runs in this base class: without it, the
  // strings and vectors of the derived object would not be destroyed.
  virtual ~RefCounted() = default;
  ULONG add_reference() { return ++references_; }
  // The decision rests on the value the decrement itself returned. Reading references_ a second
  // time could see another thread's change, so that two callers, or none, would find zero. Nothing
  // may touch the object after the delete, which is why the count is returned from a local.
  ULONG release_reference() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at one, so whoever calls `new` already holds a reference. make_environment_options
  // passes that one to adopt; an extra AddRef there would keep the object alive for good.
  std::atomic<ULONG> references_{1};
};

// Gives the caller its own copy in COM task memory, to be freed with CoTaskMemFree, so the member
// can change later without affecting it. A failed copy leaves null in *value along with
// E_OUTOFMEMORY.
HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = co_task_copy(text);
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration, RefCounted {
 public:
  SchemeRegistration(std::wstring scheme, std::vector<std::wstring> origins)
      : scheme_(std::move(scheme)), origins_(std::move(origins)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, IID_ICoreWebView2CustomSchemeRegistration)) {
      // The reference is counted before the pointer goes out, since COM has the caller release
      // what QueryInterface returns. An unknown interface gets null and no reference.
      AddRef();
      *object = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return copy_out(scheme_, name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = treat_as_secure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    treat_as_secure_ = value;
    return S_OK;
  }
  // Returns an array of copied strings; both the array and each string then belong to the caller.
  // The array has one slot more than needed, so that an empty list still asks for a non-zero size
  // and null can only mean that memory ran out. With two origins and 8-byte pointers that is 24
  // bytes, of which 16 are used.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR) * (origins_.size() + 1)));
    if (*origins == nullptr) return E_OUTOFMEMORY;
    // *count is also the number of copies made so far. If the third copy fails it is 2, so the
    // clean-up frees entries 0 and 1 and never reads an unfilled slot; the caller is then left
    // with a null array and a count of zero.
    for (const auto& origin : origins_) {
      LPWSTR copy = co_task_copy(origin);
      if (copy == nullptr) {
        for (UINT32 i = 0; i < *count; ++i) ::CoTaskMemFree((*origins)[i]);
        ::CoTaskMemFree(std::exchange(*origins, nullptr));
        *count = 0;
        return E_OUTOFMEMORY;
      }
      (*origins)[(*count)++] = copy;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count > 0 && origins == nullptr) return E_POINTER;
    // Builds a wstring from each pointer, so the caller may free its array afterwards; each entry
    // must be a null-terminated string. A count of zero, even with a null array, is an empty range
    // and clears the list.
    origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = has_authority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    has_authority_ = value;
    return S_OK;
  }

 private:
  std::wstring scheme_;
  std::vector<std::wstring> origins_;
  BOOL treat_as_secure_ = FALSE;
  BOOL has_authority_ = FALSE;
};

// Both interfaces derive from IUnknown, so the object holds two such bases at different addresses.
// The one AddRef and the one Release override both, and every pointer to the object therefore
// shares a single count.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4,
                                 RefCounted {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IUnknown is answered with the same base each time, because COM compares IUnknown pointers to
    // tell whether two interfaces belong to one object. The casts matter: each one adjusts the
    // address to the base whose method table the caller will use.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // Reached only when an interface was matched; the unknown case has returned already without
    // taking a reference.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null is stored as an empty string, as a wstring cannot be built from a null pointer. The
    // getter then returns an allocated empty string, not null. Language and target version follow
    // the same rule.
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value;
    return S_OK;
  }

  // Lends out the registrations themselves, not copies: the caller frees the array and releases
  // each entry. As in GetAllowedOrigins, the spare slot keeps the size above zero for an empty
  // list. No roll-back is needed, since nothing in the loop allocates.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *count = 0;
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*) * (schemes_.size() + 1)));
    if (*registrations == nullptr) return E_OUTOFMEMORY;
    for (const auto& scheme : schemes_) {
      // This reference is for the caller's entry; schemes_ keeps its own. Without it, the caller's
      // Release would take away the one the vector relies on.
      scheme->AddRef();
      (*registrations)[(*count)++] = scheme.get();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count > 0 && registrations == nullptr) return E_POINTER;
    // The new list replaces the old one instead of adding to it, so a count of zero leaves no
    // schemes registered.
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i)
      schemes_.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::share(registrations[i]));
    return S_OK;
  }

 private:
  std::wstring arguments_;
  std::wstring language_;
  // Holds unless the setter replaces it, so make_environment_options has no need to set a version.
  std::wstring target_version_ = QUELLMAR_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  // The scheme is set up completely before the options receive it. Both flags start as FALSE, so
  // leaving out either call would register the scheme without an authority or without secure
  // treatment.
  auto scheme = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
      new SchemeRegistration(to_wide(page_scheme), {to_wide(page_origin)}));
  // Our own objects, whose setters cannot fail.
  (void)scheme->put_HasAuthorityComponent(TRUE);
  (void)scheme->put_TreatAsSecure(TRUE);

  auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
  // The scheme setter belongs to the fourth interface, which the base pointer held in `options`
  // does not offer. The query goes through QueryInterface and yields another pointer to the same
  // object, so what is set here is seen through `options` too.
  auto with_schemes =
      options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  // An array of one raw pointer, only borrowed: `scheme` keeps the registration alive during the
  // call, and the options' vector holds it after this function returns.
  std::array registrations{scheme.get()};
  (void)with_schemes->SetCustomSchemeRegistrations(static_cast<UINT32>(registrations.size()),
                                                   registrations.data());
  return options;
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
