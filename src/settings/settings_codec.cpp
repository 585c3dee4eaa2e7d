#include "src/settings/settings_codec.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace halvoran {
namespace {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      const uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (c < min || c > max) return false;
    }
    i += len;
  }
  return true;
}

// A strict reader of one JSON text (RFC 8259) in the settings file's shape: the top value
// is an object or an array; a field's value must be a boolean; anything under another key
// is checked for well-formedness and skipped. Skipping keeps its own stack, so deep nesting
// needs no recursion.
class SettingsReader {
 public:
  explicit SettingsReader(std::string_view text) : t_(text) {}

  std::optional<DesktopSettings> read() {
    skip_ws();
    bool ok = false;
    if (peek('{')) {
      ok = object();
    } else if (peek('[')) {
      ok = array();
    }
    if (!ok) return std::nullopt;
    skip_ws();
    if (i_ != t_.size()) return std::nullopt;
    return settings_;
  }

 private:
  bool object() {
    ++i_;
    skip_ws();
    if (eat('}')) return true;
    unsigned seen = 0;
    for (;;) {
      std::string key;
      if (!string(&key)) return false;
      skip_ws();
      if (!eat(':')) return false;
      skip_ws();
      if (bool* field = setting_field(settings_, key)) {
        const auto bit = 1u << static_cast<unsigned>(field - &settings_.autostart);
        if (seen & bit) return false;  // a repeated field name fails the whole read
        seen |= bit;
        if (!boolean(field)) return false;
      } else if (!skip_value()) {
        return false;
      }
      skip_ws();
      if (eat('}')) return true;
      if (!eat(',')) return false;
      skip_ws();
    }
  }

  bool array() {
    ++i_;
    skip_ws();
    if (eat(']')) return true;
    for (size_t index = 0;; ++index) {
      if (index == kSettingKeys.size()) return false;
      if (!boolean(setting_field(settings_, kSettingKeys[index]))) return false;
      skip_ws();
      if (eat(']')) return true;
      if (!eat(',')) return false;
      skip_ws();
    }
  }

  bool boolean(bool* out) {
    if (literal("true")) {
      *out = true;
    } else if (literal("false")) {
      *out = false;
    } else {
      return false;
    }
    return true;
  }

  // Any well-formed value, not kept.
  bool skip_value() {
    std::vector<char> open;  // the closing bracket of each container we are inside
    for (;;) {
      skip_ws();
      bool done = false;  // a whole value was read at this level
      if (eat('{')) {
        skip_ws();
        if (eat('}')) {
          done = true;
        } else {
          open.push_back('}');
          if (!member_key()) return false;
        }
      } else if (eat('[')) {
        skip_ws();
        if (eat(']')) {
          done = true;
        } else {
          open.push_back(']');
        }
      } else if (!scalar()) {
        return false;
      } else {
        done = true;
      }
      if (!done) continue;
      // After a value: close finished containers, or step to the next element.
      for (;;) {
        if (open.empty()) return true;
        skip_ws();
        if (eat(open.back())) {
          open.pop_back();
          continue;
        }
        if (!eat(',')) return false;
        if (open.back() == '}') {
          skip_ws();
          if (!member_key()) return false;
        }
        break;
      }
    }
  }

  bool member_key() {
    if (!string(nullptr)) return false;
    skip_ws();
    return eat(':');
  }

  bool scalar() {
    if (peek('"')) return string(nullptr);
    if (literal("true") || literal("false") || literal("null")) return true;
    return number();
  }

  bool number() {
    eat('-');
    if (eat('0')) {
    } else if (digits() == 0) {
      return false;
    }
    if (eat('.') && digits() == 0) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (digits() == 0) return false;
    }
    return true;
  }

  size_t digits() {
    size_t n = 0;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_, ++n;
    return n;
  }

  // A string; its decoded text goes to `out` when given. A character that an escape gives
  // outside ASCII is kept as one 0xFF byte: such a key can never name a field.
  bool string(std::string* out) {
    if (!eat('"')) return false;
    while (i_ < t_.size()) {
      const char c = t_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (out) out->push_back(c);
        continue;
      }
      if (i_ == t_.size()) return false;
      const char e = t_[i_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          unsigned code = 0;
          for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ == t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[i_]))) return false;
            const char h = t_[i_];
            code = code * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          plain = code < 0x80 ? static_cast<char>(code) : '\xFF';
          break;
        }
        default:
          return false;
      }
      if (out) out->push_back(plain);
    }
    return false;
  }

  bool literal(std::string_view word) {
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  void skip_ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool peek(char c) const { return i_ < t_.size() && t_[i_] == c; }
  bool eat(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }

  std::string_view t_;
  size_t i_ = 0;
  DesktopSettings settings_;
};

}  // namespace

std::optional<DesktopSettings> parse_settings_text(std::string_view text) {
  if (!is_utf8(text)) return std::nullopt;
  return SettingsReader(text).read();
}

std::string settings_file_text(const DesktopSettings& settings) {
  std::string out = "{";
  for (size_t i = 0; i < kSettingKeys.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "  \"";
    out += kSettingKeys[i];
    out += "\": ";
    out += *setting_field(settings, kSettingKeys[i]) ? "true" : "false";
  }
  out += "\n}";
  return out;
}

}  // namespace halvoran
