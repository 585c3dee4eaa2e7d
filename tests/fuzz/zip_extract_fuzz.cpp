// The ZIP extraction step on any archive, into a folder three levels below a private temporary
// folder: no crash, nothing written beside the folder or above it, nothing but plain files and
// folders inside it, nothing written at all when a name is refused, a failure reading as the
// archive reader's text ("invalid Zip archive: ...") or a file's ("... at path ..."), and on
// success every name of the archive (as libzip reads it here) staying inside the folder and the
// installer found being the first top-level "exe" or "msi" file the folder lists. An input that
// starts like an archive ("PK") is one; any other input lists entries as NUL-separated name and
// content pairs, and libzip writes the archive, so that the entry names themselves get fuzzed.
// The extraction runs under small limits (1 MiB, 64 entries): an archive past them fails with
// the limit's text, one with too many entries writes nothing, and a success stays within both.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "platform/updater/installer_files.h"
#include "platform/updater/zip_extract.h"
#include "platform/url/utf8.h"
#include "support/zip_maker.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

const halvoran::fuzz::TempFolder root("zip");
constexpr platform::updater::ExtractLimits kLimits{.total_bytes = 1 << 20, .entries = 64};

// The only child of `folder`, or an empty path when it has none or several.
fs::path only_child(const fs::path& folder) {
  fs::path found;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found = entry.path();
    ++count;
  }
  return count == 1 ? found : fs::path();
}

bool inside(const fs::path& folder, std::string_view name) {
  const fs::path target = (folder / fs::path(std::string(name)).relative_path()).lexically_normal();
  const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  return end == folder.end() && rest != target.end();
}

// The entry names as libzip reads them, or nothing when it cannot open the archive.
std::optional<std::vector<std::string>> entry_names(std::span<const unsigned char> archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* raw = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!raw) {
    if (source) zip_source_free(source);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(raw, &zip_discard);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip.get(), 0); ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) return std::nullopt;
    names.emplace_back(name);
  }
  return names;
}

// True when libzip writes the name as UTF-8: not empty, well-formed, no control character but
// tab, CR and LF. Raw archives bring the other names.
bool writable_name(std::string_view name) {
  const bool controls = std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n';
  });
  return !name.empty() && !controls && platform::url::utf8::repair(name) == name;
}

// The archive the input stands for (see the top of this file); a repeated name or one that libzip
// does not write is left out.
std::string archive_of(std::string_view text) {
  if (text.starts_with("PK")) return std::string(text);
  std::vector<std::pair<std::string, std::string>> entries;
  std::set<std::string_view> names;
  while (!text.empty()) {
    const auto pair = halvoran::fuzz::split_parts(text, 3);
    const std::string_view content = pair.size() > 1 ? pair[1] : std::string_view();
    if (writable_name(pair[0]) && names.insert(pair[0]).second) entries.emplace_back(pair[0], content);
    text = pair.size() == 3 ? pair[2] : std::string_view();
  }
  return halvoran::test::make_zip(entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using halvoran::fuzz::check;
  const fs::path level1 = root.path() / "a", level2 = level1 / "b", folder = level2 / "into";
  fs::remove_all(level1);
  fs::create_directories(folder);

  const std::string bytes = archive_of(halvoran::fuzz::as_text(data, size));
  const std::span<const unsigned char> archive(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const auto extracted = platform::updater::extract_zip(archive, folder, kLimits);

  check(only_child(root.path()) == level1 && only_child(level1) == level2 && only_child(level2) == folder,
        "nothing beside or above the folder");
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    check(!entry.is_symlink() && (entry.is_regular_file() || entry.is_directory()), "plain files and folders only");
  }
  if (!extracted) {
    const std::string& error = extracted.error();
    check(error.starts_with("invalid Zip archive: ") || error.find(" at path ") != std::string::npos ||
              error == "the update archive unpacks to more than 1048576 bytes" ||
              error == "the update archive has more than 64 entries",
          "a failure reads as the reader's or the limit's text");
    if (error == "invalid Zip archive: Invalid file path" || error == "the update archive has more than 64 entries") {
      check(fs::is_empty(folder), "a refused name or count writes nothing");
    }
    return 0;
  }
  uint64_t unpacked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) unpacked += entry.file_size();
  }
  check(unpacked <= kLimits.total_bytes, "no more unpacked than the limit");
  const auto names = entry_names(archive);
  check(names.has_value(), "an extracted archive opens");
  for (const std::string& name : *names) check(inside(folder, name), "every name stays inside");

  fs::path first_listed;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".exe" || ext == ".msi")) {
      first_listed = entry.path();
      break;
    }
  }
  const auto installer = platform::updater::find_installer(folder);
  check(installer ? installer->path == first_listed : first_listed.empty(), "the first listed installer is found");
  return 0;
}
