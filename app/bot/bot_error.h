#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace mrimbot {

// An error a handler raises to end itself; the handler's edge shows Message
// (Windows-1251) in the error box.
class EBotError : public std::runtime_error {
 public:
  explicit EBotError(std::string MessageCp1251)
      : std::runtime_error(MessageCp1251), FMessage(std::move(MessageCp1251)) {}
  const std::string& Message() const { return FMessage; }

 private:
  std::string FMessage;
};

}  // namespace mrimbot
