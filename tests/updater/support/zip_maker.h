// ZIP archives for the updater's tests: written by libzip from (name, content) pairs (names
// stored exactly as given, "../" included), or laid out byte by byte for one entry whose
// headers may claim any unpacked size (Zip64 fields past 4 GiB - 1), such as a deflate bomb.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace halvoran::test {

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// One deflated entry holding `content`, whose headers claim `claimed_size` unpacked bytes.
std::string make_zip_claiming(const std::string& name, const std::string& content, uint64_t claimed_size);

// One deflated entry of `unpacked_size` zero bytes (made in pieces, never held whole), whose
// headers claim its true size, or `claimed_size` when given.
std::string make_deflate_bomb(const std::string& name, uint64_t unpacked_size, uint64_t claimed_size = 0);

}  // namespace halvoran::test
