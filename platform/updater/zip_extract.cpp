/*
 * Unpacks a ZIP archive from memory in two passes over the same open archive. The first pass looks
 * at names, entry count and claimed sizes without touching the disk; the second creates folders
 * and streams the files out. Since claimed sizes need not be true, the second pass counts the real
 * bytes against a budget shared by all entries. Inner functions return failures as texts, and
 * extract_zip turns exceptions into texts too.
 */
#include "platform/updater/zip_extract.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "platform/updater/installer_files.h"

namespace platform::updater {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;

std::unexpected<std::string> invalid_zip(std::string_view why) {
  return std::unexpected("invalid Zip archive: " + std::string(why));
}

std::unexpected<std::string> too_large(uint64_t total_bytes) {
  return std::unexpected(fmt::format("the update archive unpacks to more than {} bytes", total_bytes));
}

using Zip = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// The returned handle reads straight from `archive`, which libzip neither copies nor frees (the 0
// argument), so those bytes must outlive it. zip_discard closes the handle without writing
// anything back.
std::expected<Zip, std::string> open_archive(std::span<const unsigned char> archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    // The text belongs to `error`, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return invalid_zip(text);
  }
  zip_t* raw = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!raw) {
    // libzip takes over the source only when the open succeeds; after a failure it is still ours
    // to free.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return invalid_zip(text);
  }
  zip_error_fini(&error);
  return Zip(raw, &zip_discard);
}

// Both separators count, as in is_enclosed_entry_name.
bool is_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

// Every name, the number of entries and the sizes they claim, before anything is written.
std::expected<void, std::string> check_entries(zip_t* zip, zip_uint64_t count, const ExtractLimits& limits) {
  if (count > limits.entries) {
    return std::unexpected(fmt::format("the update archive has more than {} entries", limits.entries));
  }
  uint64_t claimed = 0;
  for (zip_uint64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &st) != 0) return invalid_zip(zip_strerror(zip));
    if (!(st.valid & ZIP_STAT_NAME)) return invalid_zip(zip_strerror(zip));
    if (!is_enclosed_entry_name(st.name)) return invalid_zip("Invalid file path");
    // Folders hold no data, and an entry without a stated size cannot be added up here;
    // extract_entry still counts its real bytes.
    if (is_folder_name(st.name) || !(st.valid & ZIP_STAT_SIZE)) continue;
    // Subtracting instead of adding avoids overflow: `claimed` never exceeds the limit, so the
    // difference cannot wrap. With a limit of 100 and 70 claimed, an entry of 30 passes and one of
    // 31 is refused.
    if (st.size > limits.total_bytes - claimed) return too_large(limits.total_bytes);
    claimed += st.size;
  }
  return {};
}

// Streams one entry into `target`; `budget` is what the whole archive may still unpack to.
std::expected<void, std::string> extract_entry(zip_t* zip, zip_uint64_t index, const std::filesystem::path& target,
                                               std::vector<unsigned char>& buffer, uint64_t& budget,
                                               uint64_t total_bytes) {
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(zip, index, 0), &zip_fclose);
  if (!entry) return invalid_zip(zip_strerror(zip));
  auto file = NewFile::create(target);
  if (!file) return std::unexpected(file.error());
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) return invalid_zip(zip_file_strerror(entry.get()));
    if (n == 0) break;
    const auto length = static_cast<uint64_t>(n);
    // Tested before the write, so the chunk that would pass the limit never reaches the file.
    if (length > budget) return too_large(total_bytes);
    budget -= length;
    if (auto ok = file->write({buffer.data(), static_cast<size_t>(n)}); !ok) return ok;
  }
  // The result of close() is the entry's result, so an error reported only at closing is not lost.
  return file->close();
}

// Stops at the first failure and does not remove entries already unpacked; that is left to the
// owner of `folder`.
std::expected<void, std::string> extract_all(std::span<const unsigned char> archive, const std::filesystem::path& folder,
                                             const ExtractLimits& limits) {
  auto zip = open_archive(archive);
  if (!zip) return std::unexpected(zip.error());
  const zip_int64_t entries = zip_get_num_entries(zip->get(), 0);
  if (entries < 0) return invalid_zip(zip_strerror(zip->get()));
  const auto count = static_cast<zip_uint64_t>(entries);
  if (auto ok = check_entries(zip->get(), count, limits); !ok) return ok;

  std::vector<unsigned char> buffer(kChunkBytes);
  uint64_t budget = limits.total_bytes;
  for (zip_uint64_t i = 0; i < count; ++i) {
    // Asks for the raw name, as check_entries does, so the name used here is the one that was
    // checked.
    const char* name = zip_get_name(zip->get(), i, ZIP_FL_ENC_RAW);
    if (!name) return invalid_zip(zip_strerror(zip->get()));
    const auto target = folder / std::filesystem::path(name).relative_path();
    std::error_code ec;
    if (is_folder_name(name)) {
      std::filesystem::create_directories(target, ec);
      if (ec) return std::unexpected(ec.message() + " at path " + target.string());
      continue;
    }
    // An archive need not list a folder before the files in it, or at all, so the parents are made
    // here; existing ones are no error.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message() + " at path " + target.parent_path().string());
    if (auto ok = extract_entry(zip->get(), i, target, buffer, budget, limits.total_bytes); !ok) return ok;
  }
  return {};
}

}  // namespace

bool is_enclosed_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:..." names a drive
  size_t start = 0;
  // Looks at each step between separators. "a/../b" gives "a", then "..", and is refused even
  // though it would end up inside the folder; "a..b" is a single step and passes. `<=` lets the
  // last step be empty, as in "a/".
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::expected<void, std::string> extract_zip(std::span<const unsigned char> archive,
                                             const std::filesystem::path& folder, const ExtractLimits& limits) {
  try {
    return extract_all(archive, folder, limits);
  } catch (const std::exception& e) {  // paths and texts that could not be allocated
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace platform::updater
