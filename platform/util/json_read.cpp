/*
 * Parses JSON into a tree while limiting how deep containers may nest. read_json feeds the
 * library's event parser into a CappedTree, where each value goes through add into the innermost
 * open container, and open and close maintain the stack of those containers. A handler that
 * returns false stops the parse, and the text it left in `error` becomes the result.
 */
#include "platform/util/json_read.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace platform::util {
namespace {

using Json = nlohmann::json;

// Builds the value from the parser's events with its own stack of open containers; refuses
// to open one more container than the cap allows.
class CappedTree final : public nlohmann::json_sax<Json> {
 public:
  CappedTree(size_t max_depth, FloatValue float_value) : max_depth_(max_depth), float_value_(float_value) {}

  Json root;
  std::string error;

  bool null() override { return add(nullptr) != nullptr; }
  bool boolean(bool value) override { return add(value) != nullptr; }
  bool number_integer(number_integer_t value) override { return add(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return add(value) != nullptr; }
  bool number_float(number_float_t value, const string_t& text) override {
    // Without a float_value hook the parsed double is kept; with one, the hook also sees the
    // number as written.
    return add(float_value_ ? float_value_(value, text) : Json(value)) != nullptr;
  }
  bool string(string_t& value) override { return add(std::move(value)) != nullptr; }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))) != nullptr; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& name) override {
    // Kept until the value arrives. A nested object may overwrite it, as open has already placed
    // that object under its own key.
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  // Places a finished or newly opened value; a repeated object key keeps the last value.
  Json* add(Json value) {
    // No open container means this is the top-level value, whether a scalar or the outermost
    // container.
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool open(Json container) {
    // With a cap of 2, "[[1]]" is read and "[[[1]]]" is refused; a cap of 0 admits only scalars.
    if (open_.size() == max_depth_) {
      error = fmt::format("nested deeper than {} levels", max_depth_);
      return false;
    }
    open_.push_back(add(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  size_t max_depth_;
  FloatValue float_value_;
  // Pointers into `root`. They stay valid because a parent array gets its next element only after
  // the open child is closed, so growth never moves an open container.
  std::vector<Json*> open_;
  std::string key_;
};

}  // namespace

std::expected<Json, std::string> read_json(std::string_view text, size_t max_depth, FloatValue float_value) {
  CappedTree tree(max_depth, float_value);
  try {
    // A false result comes from parse_error or from the depth cap, and both set `error` first.
    if (!Json::sax_parse(text, &tree)) return std::unexpected(std::move(tree.error));
  } catch (const Json::exception& e) {
    // Library exceptions thrown while a value is being built bypass parse_error, so they are
    // turned into the same kind of failure here.
    return std::unexpected(std::string(e.what()));
  }
  return std::move(tree.root);
}

}  // namespace platform::util
