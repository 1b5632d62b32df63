// One installer window per user and display: users double-click twice. The
// first copy listens on an abstract Unix socket named for the user and the
// display; a later copy that reaches it asks it to bring its window to the
// front and then ends. Linux backend only (GLib main loop).
#pragma once

#include <functional>
#include <memory>

namespace quellmar::shell {

class SingleInstance {
 public:
  enum class Role { first, forwarded };

  // Forwards to a running first copy (Role::forwarded: this copy should end
  // with status 0), or becomes the first copy: then `show` runs on the main
  // loop whenever a later copy starts. When neither works (a socket of that
  // name belongs to another user, say) this copy simply runs as first.
  static std::pair<Role, std::unique_ptr<SingleInstance>> claim(std::function<void()> show);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(int listener, std::function<void()> show);
  static int on_connection(int fd, unsigned condition, void* data);

  int listener_ = -1;
  unsigned source_ = 0;
  std::function<void()> show_;
};

}  // namespace quellmar::shell
