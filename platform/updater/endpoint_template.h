// Template variables of an update endpoint: "{{current_version}}", "{{target}}", "{{arch}}",
// "{{bundle_type}}" and their forms with percent-encoded braces ("%7B%7Btarget%7D%7D"), replaced
// everywhere they occur, the encoded forms first. The version is percent-encoded on the way in
// (C0 controls, "+", DEL and non-ASCII bytes).
#pragma once

#include <string>
#include <string_view>

#include "platform/updater/build_target.h"

namespace platform::updater {

std::string substitute_endpoint_variables(std::string_view url_text, std::string_view current_version,
                                          const BuildTarget& build);

}  // namespace platform::updater
