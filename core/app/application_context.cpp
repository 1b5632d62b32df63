// See application_context.hpp.
#include "app/application_context.hpp"

#include <string>
#include <vector>

#include "app/embedded_assets.hpp"
#include "app_config_data.hpp"
#include "build_config.hpp"

namespace quellmar::app {

// Builds the shell's application context from tables compiled into the program, so no text is
// parsed at start. This assertion runs the grant check during the build, which lets
// build_application_context copy the grants without looking at them again. That function combines
// the identity, window and grant tables with the result of content_policy, the build's version and
// the embedded assets.
static_assert(grants_only_shell_operations(config_data::granted),
              "config/permissions.json grants a name that is not one of the shell's operations");

namespace {

// Copies each directive's name and sources into owned strings, keeping the table's order.
shell::ContentPolicy content_policy() {
  shell::ContentPolicy policy;
  for (const auto& directive : config_data::content_policy) {
    policy.directives.emplace_back(
        std::string(directive.name),
        std::vector<std::string>(directive.sources.begin(), directive.sources.end()));
  }
  return policy;
}

}  // namespace

shell::ApplicationContext build_application_context() {
  const auto& identity = config_data::identity;
  const auto& window = config_data::window;
  // Designated initialisers must follow the order in which the members are declared, so reordering
  // a shell type means reordering here. The permissions reuse the window's own label, so renaming
  // the window in the configuration carries its grants along.
  return {
      .identity = {.product_name = std::string(identity.product_name),
                   .identifier = std::string(identity.identifier),
                   .version = std::string(build::version),
                   .package_name = std::string(identity.package_name)},
      .window = {.label = std::string(window.label),
                 .title = std::string(window.title),
                 .content = std::string(window.content),
                 .width = window.width,
                 .height = window.height,
                 .resizable = window.resizable,
                 .minimizable = window.minimizable,
                 .closable = window.closable,
                 .decorations = window.decorations,
                 .centered = window.centered,
                 .visible = window.visible,
                 .focused = window.focused},
      .policy = content_policy(),
      // The grants hold for the one window and the page's own origin.
      .permissions = {.window = std::string(window.label),
                      .origin = std::string(shell::page_origin),
                      .granted = {config_data::granted.begin(), config_data::granted.end()}},
      .assets = embedded_page_assets(),
      .icons = embedded_icons(),
  };
}

}  // namespace quellmar::app
