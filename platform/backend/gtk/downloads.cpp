#include "platform/backend/gtk/downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform/backend/gtk/webview_log_target.h"
#include "platform/log/log.h"
#include "platform/util/download_name.h"

namespace platform::gtk {
namespace {

// Past this many taken names a download is given up rather than tried further.
constexpr unsigned kMaxNumber = 10000;

// One download on its way: the folder and name it is saved under, and the hidden temporary
// folder the engine writes it into.
struct Saving {
  std::string folder;
  std::string name;
  std::string scratch;
  bool failed = false;
};

std::string downloads_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

// Removes the temporary folder with what the engine left in it.
void remove_scratch(Saving& saving) {
  if (saving.scratch.empty()) return;
  if (GDir* dir = g_dir_open(saving.scratch.c_str(), 0, nullptr)) {
    while (const char* entry = g_dir_read_name(dir)) {
      std::unique_ptr<char, decltype(&g_free)> path(g_build_filename(saving.scratch.c_str(), entry, nullptr), &g_free);
      unlink(path.get());
    }
    g_dir_close(dir);
  }
  rmdir(saving.scratch.c_str());
  saving.scratch.clear();
}

// Moves the finished file to the first free name in the folder. The new name is created by the
// move itself, which fails on a name that exists; where the file system cannot refuse a
// replacing rename, a hard link does the same.
std::expected<std::string, std::string> move_to_free_name(const std::string& from, const Saving& saving) {
  for (unsigned number = 0; number < kMaxNumber; ++number) {
    std::string to = saving.folder + "/" + util::numbered_file_name(saving.name, number);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
      if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return to;
      }
      error = errno;
    }
    if (error != EEXIST) return std::unexpected(std::strerror(error));
  }
  return std::unexpected(fmt::format("{} names taken", kMaxNumber));
}

gboolean on_decide_destination(WebKitDownload* download, char* suggested, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  saving->folder = downloads_folder();
  saving->name = util::download_file_name(suggested ? suggested : "");
  std::string scratch = fmt::format("{}/.{}.XXXXXX", saving->folder, saving->name);
  if (g_mkdir_with_parents(saving->folder.c_str(), 0755) != 0 || !mkdtemp(scratch.data())) {
    HLOG_WARN(kWebviewLogTarget, "download {} failed: cannot write in {}: {}", saving->name, saving->folder,
              std::strerror(errno));
    saving->failed = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  saving->scratch = scratch;
  webkit_download_set_destination(download, (scratch + "/" + saving->name).c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  if (!saving->failed) {
    HLOG_WARN(kWebviewLogTarget, "download {} failed: {}", saving->name, error ? error->message : "");
  }
  saving->failed = true;
  remove_scratch(*saving);
}

void on_finished(WebKitDownload*, gpointer data) {  // after "failed" too
  auto* saving = static_cast<Saving*>(data);
  if (saving->failed || saving->scratch.empty()) return;
  auto saved = move_to_free_name(saving->scratch + "/" + saving->name, *saving);
  if (saved) HLOG_INFO(kWebviewLogTarget, "download saved as {}", *saved);
  else HLOG_WARN(kWebviewLogTarget, "download {} failed: cannot save it in {}: {}", saving->name, saving->folder, saved.error());
  remove_scratch(*saving);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* saving = new Saving;
  g_object_set_data_full(G_OBJECT(download), "saving", saving, [](gpointer data) {
    auto* saving = static_cast<Saving*>(data);
    remove_scratch(*saving);
    delete saving;
  });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), saving);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), saving);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), saving);
}

bool is_web_page(const char* mime_type) {
  return mime_type && (g_ascii_strcasecmp(mime_type, "text/html") == 0 ||
                       g_ascii_strcasecmp(mime_type, "application/xhtml+xml") == 0);
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  char* disposition = nullptr;
  if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

}  // namespace

void save_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

bool download_instead_of_showing(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  guint status = webkit_uri_response_get_status_code(response);
  // No content (204, 205) leaves the page as it is anyway.
  if (status < 200 || status > 299 || status == 204 || status == 205) return false;
  if (is_web_page(webkit_uri_response_get_mime_type(response)) && !is_attachment(response)) return false;
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return true;
}

}  // namespace platform::gtk
