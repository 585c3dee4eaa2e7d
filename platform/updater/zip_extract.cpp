#include "platform/updater/zip_extract.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <zip.h>

#include "platform/updater/installer_files.h"

namespace platform::updater {
namespace {

std::unexpected<std::string> invalid_zip(std::string_view why) {
  return std::unexpected("invalid Zip archive: " + std::string(why));
}

}  // namespace

bool is_enclosed_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:..." names a drive
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::expected<void, std::string> extract_zip(std::span<const unsigned char> archive,
                                             const std::filesystem::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return invalid_zip(text);
  }
  zip_t* raw = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!raw) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return invalid_zip(text);
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(raw, &zip_discard);

  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  // Every name is checked before anything is written.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) return invalid_zip(zip_strerror(zip.get()));
    if (!is_enclosed_entry_name(name)) return invalid_zip("Invalid file path");
  }

  std::vector<unsigned char> buffer;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) {
      return invalid_zip(zip_strerror(zip.get()));
    }
    const std::string_view name = st.name;
    const auto target = folder / std::filesystem::path(std::string(name)).relative_path();
    std::error_code ec;
    if (name.ends_with('/') || name.ends_with('\\')) {
      std::filesystem::create_directories(target, ec);
      if (ec) return std::unexpected(ec.message() + " at path " + target.string());
      continue;
    }
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message() + " at path " + target.parent_path().string());

    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0),
                                                            &zip_fclose);
    if (!file) return invalid_zip(zip_strerror(zip.get()));
    buffer.resize(static_cast<size_t>(st.size));
    if (st.size > 0 && zip_fread(file.get(), buffer.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
      return invalid_zip(zip_file_strerror(file.get()));
    }
    if (auto ok = write_new_file(target, buffer); !ok) return ok;
  }
  return {};
}

}  // namespace platform::updater
