/*
 * Makes the reasons for refusing a file usable as std::error_code values, so they travel the same
 * way as system errors. make_error_code pairs a Refusal with the one category object, and
 * IsRefusal recognises it by that category alone.
 */
#include "os/FileSystem.h"

namespace os {

namespace {

class RefusalCategory : public std::error_category {
public:
  const char* name() const noexcept override { return "vorn.refusal"; }
  std::string message(int value) const override {
    switch (static_cast<Refusal>(value)) {
      case Refusal::foreign_owner: return "it belongs to another user";
      case Refusal::open_to_others: return "other users may write to it";
      case Refusal::too_large: return "it is larger than any file of its kind";
      case Refusal::not_a_plain_file: return "it is not a plain file";
    }
    return "refused";
  }
};

const RefusalCategory& TheRefusalCategory() {
  // Categories compare by address, so every code must refer to this single object; a second one
  // would make IsRefusal fail.
  static const RefusalCategory category;
  return category;
}

}  // namespace

std::error_code make_error_code(Refusal refusal) { return {static_cast<int>(refusal), TheRefusalCategory()}; }

bool IsRefusal(std::error_code error) { return error.category() == TheRefusalCategory(); }

}  // namespace os
