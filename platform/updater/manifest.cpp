/*
 * Turns the body of an update response into a Manifest and picks one build's package from it. The
 * body is parsed once through callbacks that grow a Node tree, which keeps repeated members and
 * document order visible to the field readers. Those readers walk the tree and stop at the first
 * fault; a plain JSON copy is made from the same tree last. offered_package works on the finished
 * Manifest and relies on a rule read_manifest enforces: without `platforms`, both the top-level
 * url and signature are set.
 */
#include "platform/updater/manifest.h"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/util/rfc3339.h"

namespace platform::updater {
namespace {

// A JSON value whose objects keep every member, duplicates included, in document order.
// Nesting is capped at kMaxJsonDepth, so building, reading, converting and destroying a tree
// never recurse deeper than that.
struct Member;
// `type` says which part counts: a container leaves `scalar` null, and any other value leaves both
// vectors empty.
struct Node {
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  nlohmann::json scalar;        // the value of a null, boolean, number or string
  std::vector<Node> items;      // an array's values
  std::vector<Member> members;  // an object's members
};
struct Member {
  std::string first;  // the name
  Node second;        // its value
};

// Receives the parser's events and builds the tree in `root`. A callback that returns false ends
// the parse, and each one that does so sets `error` first, because read_update_response reports
// that text.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Node root;
  std::string error;

  bool null() override { return add(Node::Type::null, nullptr); }
  bool boolean(bool val) override { return add(Node::Type::boolean, val); }
  bool number_integer(number_integer_t val) override { return add(Node::Type::number, val); }
  bool number_unsigned(number_unsigned_t val) override { return add(Node::Type::number, val); }
  bool number_float(number_float_t val, const string_t&) override { return add(Node::Type::number, val); }
  bool string(string_t& val) override { return add(Node::Type::string, std::move(val)); }
  bool binary(binary_t&) override {  // never produced by the text parser
    error = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open(Node::Type::object); }
  bool key(string_t& val) override {
    // Held until the value's event arrives. add_slot moves it out for a nested container too,
    // before that container's own keys can overwrite it.
    pending_key_ = std::move(val);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Type::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  // The open arrays and objects, outermost first. The pointers lead into the parents' vectors and
  // survive their growth, because a container gets a new element only while it is on top, when no
  // pointer to one of its earlier elements is left here.
  std::vector<Node*> stack_;
  std::string pending_key_;

  // Places a value in the tree and returns its address: as `root` when nothing is open, otherwise
  // at the end of the innermost open container. For {"a":[1]} the object becomes the root, the
  // array its member "a", and 1 the array's first item.
  Node* add_slot(Node node) {
    if (stack_.empty()) {
      root = std::move(node);
      return &root;
    }
    Node& parent = *stack_.back();
    if (parent.type == Node::Type::array) {
      parent.items.push_back(std::move(node));
      return &parent.items.back();
    }
    parent.members.push_back(Member{std::move(pending_key_), std::move(node)});
    return &parent.members.back().second;
  }
  bool add(Node::Type type, nlohmann::json scalar) {
    add_slot(Node{type, std::move(scalar), {}, {}});
    return true;
  }
  bool open(Node::Type type) {
    // Tested before the push, so 128 nested containers are accepted and the 129th ends the parse.
    if (stack_.size() >= kMaxJsonDepth) {
      error = fmt::format("nesting deeper than {} levels", kMaxJsonDepth);
      return false;
    }
    stack_.push_back(add_slot(Node{type, nullptr, {}, {}}));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

// The tree as plain JSON; its depth is capped by the builder.
nlohmann::json to_json(const Node& node) {
  switch (node.type) {
    case Node::Type::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& item : node.items) out.push_back(to_json(item));
      return out;
    }
    case Node::Type::object: {
      nlohmann::json out = nlohmann::json::object();
      // Assigning by name lets a later duplicate replace an earlier one: {"a":1,"a":2} becomes
      // {"a":2}.
      for (const auto& [name, value] : node.members) out[name] = to_json(value);
      return out;
    }
    default: return node.scalar;
  }
}

// The wording for invalid_type: a number where a string is due reads "invalid type: a number,
// expected a string".
std::string_view type_name(const Node& node) {
  switch (node.type) {
    case Node::Type::null: return "null";
    case Node::Type::boolean: return "a boolean";
    case Node::Type::number: return "a number";
    case Node::Type::string: return "a string";
    case Node::Type::array: return "an array";
    case Node::Type::object: return "an object";
  }
  return "";
}

std::unexpected<std::string> invalid_type(const Node& node, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", type_name(node), expected));
}

// Nothing is converted: a number or null is a fault. The type test comes first because get would
// throw on a non-string, and the caller would then report the body as not being JSON.
std::expected<std::string, std::string> read_string(const Node& node) {
  if (node.type != Node::Type::string) return invalid_type(node, "a string");
  return node.scalar.get<std::string>();
}

// Null succeeds with an empty optional, while an empty string counts as a present value.
std::expected<std::optional<std::string>, std::string> read_optional_string(const Node& node) {
  if (node.type == Node::Type::null) return std::nullopt;
  return read_string(node);
}

std::expected<url::Url, std::string> read_url(const Node& node) {
  auto text = read_string(node);
  if (!text) return std::unexpected(text.error());
  return url::Url::parse(*text);
}

std::expected<util::SemVer, std::string> read_version(const Node& node) {
  auto text = read_string(node);
  if (!text) return std::unexpected(text.error());
  // A view into `text`, which therefore has to outlive the parse. Each leading lower-case "v" is
  // dropped, so "vv1.2.0" is parsed as "1.2.0", while "V1.2.0" reaches the parser unchanged.
  std::string_view v = *text;
  while (v.starts_with('v')) v.remove_prefix(1);
  return util::SemVer::parse(v);
}

// Reads the fields of a record in document order, from the object form (member names; `alias`
// counts as the field it stands for) or the array form (by position), handing each value to
// `read(index, value)`. The first fault met ends the walk; then a required field not seen is
// "missing".
template <size_t N, typename Reader>
std::expected<void, std::string> read_fields(const Node& node, const std::array<std::string_view, N>& names,
                                             size_t required, std::string_view what, Reader read,
                                             std::pair<std::string_view, std::string_view> alias = {}) {
  std::array<bool, N> seen{};
  if (node.type == Node::Type::array) {
    // The array form has no optional positions: all N values must be there, with null standing for
    // an absent one, so `required` plays no part in it.
    if (node.items.size() != N) {
      return std::unexpected(fmt::format("invalid length {}, expected {} with {} elements", node.items.size(), what, N));
    }
    for (size_t i = 0; i < N; ++i) {
      if (auto ok = read(i, node.items[i]); !ok) return ok;
    }
    return {};
  }
  if (node.type != Node::Type::object) return invalid_type(node, what);
  for (const auto& [raw_name, value] : node.members) {
    // The alias is replaced before the lookup, so both names share one `seen` flag: "name" and
    // "version" in one manifest give "duplicate field `version`".
    const std::string_view name = !alias.first.empty() && raw_name == alias.first ? alias.second : raw_name;
    for (size_t i = 0; i < N; ++i) {
      // An unknown name matches no index, so its value is never looked at and repeating it is no
      // fault.
      if (names[i] != name) continue;
      if (seen[i]) return std::unexpected(fmt::format("duplicate field `{}`", name));
      seen[i] = true;
      if (auto ok = read(i, value); !ok) return ok;
    }
  }
  // The required fields are the first `required` names, which makes the order of `names` matter:
  // with 1, read_manifest insists on "version" alone.
  for (size_t i = 0; i < required; ++i) {
    if (!seen[i]) return std::unexpected(fmt::format("missing field `{}`", names[i]));
  }
  return {};
}

// Stores a read value into `slot`, or passes the fault on.
template <typename T, typename U>
std::expected<void, std::string> store(T& slot, std::expected<U, std::string> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  slot = std::move(*value);
  return {};
}

// Both fields are required, and the index handed to the reader is the position in kNames: 0 is the
// url, 1 the signature.
std::expected<ReleasePackage, std::string> read_entry(const Node& node) {
  static constexpr std::array<std::string_view, 2> kNames{"url", "signature"};
  ReleasePackage entry;
  auto ok = read_fields(node, kNames, 2, "a platform entry", [&](size_t i, const Node& value) {
    return i == 0 ? store(entry.url, read_url(value)) : store(entry.signature, read_string(value));
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return entry;
}

// Null gives nullopt, but an empty object gives a present, empty map, and read_manifest then asks
// for no top-level url or signature. Each entry is read, whichever platform it is for, so one bad
// entry fails the whole manifest even when a later duplicate of its key is good.
std::expected<std::optional<std::map<std::string, ReleasePackage>>, std::string> read_platforms(const Node& node) {
  if (node.type == Node::Type::null) return std::nullopt;
  if (node.type != Node::Type::object) return invalid_type(node, "an object of platform entries");
  std::map<std::string, ReleasePackage> platforms;
  for (const auto& [key, value] : node.members) {
    auto entry = read_entry(value);
    if (!entry) return std::unexpected(entry.error());
    platforms.insert_or_assign(key, std::move(*entry));  // a repeated key: the last one counts
  }
  return platforms;
}

std::expected<std::optional<url::Url>, std::string> read_optional_url(const Node& node) {
  if (node.type == Node::Type::null) return std::nullopt;
  return read_url(node);
}

std::expected<std::optional<std::string>, std::string> read_optional_date(const Node& node) {
  auto date = read_optional_string(node);
  // The first test is for a fault and the second for null, so only an actual string reaches the
  // date check; a fault is returned below as it came.
  if (date && *date) {
    if (auto ok = util::check_rfc3339(**date); !ok) return std::unexpected(ok.error());
  }
  return date;
}

std::expected<Manifest, std::string> read_manifest(const Node& root) {
  // This order is both the array form's layout and the numbering of the switch below, so a change
  // here must be made there too.
  static constexpr std::array<std::string_view, 6> kNames{"version", "notes", "pub_date",
                                                          "platforms", "url", "signature"};
  Manifest m;
  auto ok = read_fields(
      root, kNames, 1, "an update manifest",
      [&](size_t i, const Node& value) -> std::expected<void, std::string> {
        switch (i) {
          case 0: return store(m.version, read_version(value));
          case 1: return store(m.notes, read_optional_string(value));
          case 2: return store(m.pub_date, read_optional_date(value));
          case 3: return store(m.platforms, read_platforms(value));
          case 4: return store(m.url, read_optional_url(value));
          default: return store(m.signature, read_optional_string(value));
        }
      },
      {"name", "version"});
  if (!ok) return std::unexpected(std::move(ok.error()));
  // Has to wait until all fields are read, since `platforms` may follow `url` in the document.
  // offered_package dereferences both optionals on the strength of this check.
  if (!m.platforms) {
    if (!m.url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
    if (!m.signature) return std::unexpected(std::string("the `signature` field was not set on the updater response"));
  }
  return m;
}

}  // namespace

std::expected<ManifestResponse, ResponseError> read_update_response(std::string_view body) {
  const auto not_json = [](std::string_view text) {
    return std::unexpected(ResponseError{fmt::format("error decoding response body: {}", text), true});
  };
  try {
    TreeBuilder tree;
    // The parse is strict: anything but whitespace after the first value is a syntax error too.
    if (!nlohmann::json::sax_parse(body, &tree)) return not_json(tree.error);
    auto manifest = read_manifest(tree.root);
    if (!manifest) return std::unexpected(ResponseError{std::move(manifest.error()), false});
    // The readers only copied from the tree, so it is still whole for to_json.
    return ManifestResponse{std::move(*manifest), to_json(tree.root)};
  } catch (const std::exception& e) {  // the JSON library's own faults and allocation failures
    return not_json(e.what());
  }
}

std::expected<std::optional<ReleasePackage>, std::string> offered_package(const Manifest& manifest,
                                                                          const util::SemVer& current,
                                                                          std::span<const std::string> platform_keys) {
  const bool newer = manifest.version > current;
  // The platform keys play no part here, even when the list is empty.
  if (!manifest.platforms) {
    if (!newer) return std::nullopt;
    return ReleasePackage{*manifest.url, *manifest.signature};
  }
  // The order of the keys is the order of preference: with entries for both "a" and "b", the keys
  // "b", "a" pick the entry of "b".
  for (const auto& key : platform_keys) {
    if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
      if (!newer) return std::nullopt;
      return it->second;
    }
  }
  // Lists the keys for the message: a and b give ["a", "b"], and no keys give [].
  std::string list = "[";
  for (size_t i = 0; i < platform_keys.size(); ++i) {
    list += fmt::format("{}\"{}\"", i ? ", " : "", platform_keys[i]);
  }
  list += "]";
  return std::unexpected(fmt::format(
      "None of the fallback platforms `{}` were found in the response `platforms` object", list));
}

}  // namespace platform::updater
