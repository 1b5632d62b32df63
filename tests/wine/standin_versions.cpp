// How old the test runtime makes itself when the script asks: the version it
// reports and the interfaces it answers, as the runtime of that release
// has them. Each interface is listed with the build of the release that
// brought it (Microsoft's reference, "Applies to"); a release answers those
// of its build and before. Interfaces not listed are older than any runtime
// the script can ask for.
#include <WebView2.h>

#include <array>
#include <string>

#include "standin_runtime.hpp"

namespace quellmar::standin {

namespace {

struct Release {
  const wchar_t* version;
  unsigned build;
};

// "runtime=109": the last release for Windows 7, 8 and 8.1; "runtime=110":
// the first with custom scheme registration. Otherwise a current one.
Release scripted_release() {
  const std::string asked = Runtime::get().script("runtime").value_or("");
  if (asked == "109") return {L"109.0.1518.78", 1518};
  if (asked == "110") return {L"110.0.1587.40", 1587};
  return {L"130.0.2849.80", 2849};
}

struct Introduced {
  const IID* iid;
  unsigned build;
};

constexpr std::array introduced{
    Introduced{&IID_ICoreWebView2EnvironmentOptions4, 1587},
    Introduced{&IID_ICoreWebView2Environment11, 1518},
    Introduced{&IID_ICoreWebView2Environment12, 1661},
    Introduced{&IID_ICoreWebView2Environment13, 2151},
    Introduced{&IID_ICoreWebView2Environment14, 2210},
    Introduced{&IID_ICoreWebView2_16, 1518},
    Introduced{&IID_ICoreWebView2_17, 1661},
    Introduced{&IID_ICoreWebView2_18, 1722},
    Introduced{&IID_ICoreWebView2_19, 1774},
    Introduced{&IID_ICoreWebView2_20, 1823},
    Introduced{&IID_ICoreWebView2_21, 2045},
    Introduced{&IID_ICoreWebView2_22, 2210},
    Introduced{&IID_ICoreWebView2_23, 2277},
    Introduced{&IID_ICoreWebView2_24, 2420},
    Introduced{&IID_ICoreWebView2_25, 2478},
    Introduced{&IID_ICoreWebView2_26, 2478},
    Introduced{&IID_ICoreWebView2_27, 2651},
    Introduced{&IID_ICoreWebView2Settings8, 1722},
    Introduced{&IID_ICoreWebView2Settings9, 2420},
};

}  // namespace

std::wstring Runtime::browser_version() const {
  return scripted_release().version;
}

bool Runtime::answers(REFIID iid) const {
  const unsigned build = scripted_release().build;
  for (const Introduced& entry : introduced) {
    if (IsEqualIID(iid, *entry.iid)) return entry.build <= build;
  }
  return true;
}

}  // namespace quellmar::standin
