// ZIP archives for the updater's tests, written by libzip from (name, content) pairs; names are
// stored exactly as given, "../" included.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace halvoran::test {

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace halvoran::test
