// See response.hpp. Depends on WebKitGTK 4.1 and libsoup 3 (response
// headers).
#include "shell/webkitgtk/response.hpp"

#include <string>
#include <utility>

#include "shell/page_response.hpp"
#include "shell/webkitgtk/gtk_handles.hpp"
#include "shell/webkitgtk/state.hpp"

namespace quellmar::shell::webkitgtk {

namespace {

using OwnedBytes = Owned<GBytes, g_bytes_unref>;

// The body stays in the string it came in until the stream lets it go.
GObjectRef<GInputStream> body_stream(std::string body) {
  auto* held = new std::string(std::move(body));
  const OwnedBytes bytes(g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      held));
  return GObjectRef<GInputStream>(g_memory_input_stream_new_from_bytes(bytes.get()));
}

}  // namespace

void answer_scheme_request(WebKitURISchemeRequest* request, gpointer state) {
  const auto& shell = *static_cast<ShellState*>(state);
  PageResponse answer = page_response(shell.context->assets, shell.policy_header,
                                      webkit_uri_scheme_request_get_uri(request));
  const auto length = static_cast<gint64>(answer.body.size());
  const GObjectRef<GInputStream> stream = body_stream(std::move(answer.body));
  const GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        answer.reason.c_str());
  // Headers set here replace the response's own, content type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // WebKit reads the type from the response itself.
    if (name == content_type_header) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace quellmar::shell::webkitgtk
