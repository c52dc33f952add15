// A Lua error seen from C++: the Lua error message and the Lua traceback of
// the place where it was raised. what() gives both, message first.
#pragma once

#include <stdexcept>
#include <string>

namespace luabind {

class LuaException : public std::runtime_error {
 public:
  LuaException(std::string message, std::string traceback)
      : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
        message_(std::move(message)),
        traceback_(std::move(traceback)) {}
  const std::string& message() const { return message_; }
  const std::string& traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

}  // namespace luabind
