// The minisign check against signatures made by the real minisign command: both algorithms,
// tampered data, another key, broken Base64, text that is not UTF-8, malformed files; and the
// verify_probe's verdicts compared with `minisign -V` on the same files.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/updater/minisign_verify.h"
#include "platform/util/base64.h"
#include "support/minisign_tool.h"
#include "support/test_tools.h"

namespace {

using namespace halvoran::test;
using platform::updater::verify_minisign;

constexpr const char* kFailed = "The signature verification failed";
constexpr const char* kOtherKey = "The signature was created with a different key than the one provided";
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";

// The result is dereferenced unchecked, so b64 must be valid Base64. Text that is meant to be
// broken goes straight to verify() instead.
std::string decode(const std::string& b64) { return *platform::util::base64_decode(b64); }

// The lines of a decoded minisign file.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // A final newline adds no empty last element: "a\nb\n" gives {"a", "b"}. Without one, end is
  // npos, the count becomes huge and substr stops at the end of the text.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\n";
  return out;
}

// Re-encodes a Base64 line after changing one byte of its content.
std::string with_bytes(const std::string& b64_line, size_t at, std::string_view bytes) {
  std::string raw = decode(b64_line);
  // As many bytes are replaced as are put in, so the content keeps its length and the test meets
  // the check of the changed value, not the length check.
  raw.replace(at, bytes.size(), bytes);
  return base64_encode(raw);
}

// The keys and the package are made once and shared by the suite's tests, so a test alters a copy
// or writes another file and leaves package.bin as it is.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(fresh_folder("minisign"));
    key_ = new MinisignKey(make_minisign_key(*folder_, "k"));
    other_ = new MinisignKey(make_minisign_key(*folder_, "other"));
    std::string data;
    // The product wraps in unsigned arithmetic and its bits 13 to 20 become the byte, so the
    // content is binary but the same in each run: i = 1 gives 324027 after the shift, whose low
    // byte is 187.
    for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>((i * 2654435761u) >> 13));
    write_file(file(), data);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete key_;
    delete other_;
    delete folder_;
  }
  static std::filesystem::path file() { return *folder_ / "package.bin"; }
  static std::vector<unsigned char> data() {
    const std::string s = read_file(file());
    return {s.begin(), s.end()};
  }
  static std::string verify(const std::string& pub, const std::string& sig) {
    auto ok = verify_minisign(pub, sig, data());
    return ok ? "ok" : ok.error();
  }

  static std::filesystem::path* folder_;
  static MinisignKey* key_;
  static MinisignKey* other_;
};
std::filesystem::path* Minisign::folder_;
MinisignKey* Minisign::key_;
MinisignKey* Minisign::other_;

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  EXPECT_EQ(verify(key_->pubkey_base64, minisign_sign(*key_, file())), "ok");
  EXPECT_EQ(verify(key_->pubkey_base64, minisign_sign(*key_, file(), true)), "ok");
}

TEST_F(Minisign, RefusesTamperedPackagesAndComments) {
  for (bool legacy : {false, true}) {
    const std::string sig = minisign_sign(*key_, file(), legacy);
    auto tampered = data();
    // One flipped bit, in byte 100000 of 200000, keeps the length; the zero byte appended further
    // down changes the length and leaves the signed bytes alone.
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_EQ(verify_minisign(key_->pubkey_base64, sig, tampered).error(), kFailed);
    tampered = data();
    tampered.push_back(0);
    EXPECT_EQ(verify_minisign(key_->pubkey_base64, sig, tampered).error(), kFailed);

    auto ls = lines(decode(sig));
    ls[2] += " changed";  // the global signature covers the trusted comment
    EXPECT_EQ(verify(key_->pubkey_base64, base64_encode(join(ls))), kFailed);
    ls = lines(decode(sig));
    const char first = decode(ls[1])[10];  // the package signature itself: one bit flipped
    // The decoded line is two bytes of algorithm, eight of key id, then the signature, so byte 10
    // is the signature's first. A change before it would end in the algorithm or key id error
    // instead.
    ls[1] = with_bytes(ls[1], 10, std::string(1, char(first ^ 1)));
    EXPECT_EQ(verify(key_->pubkey_base64, base64_encode(join(ls))), kFailed);
  }
}

TEST_F(Minisign, RefusesASignatureOfAnotherKey) {
  EXPECT_EQ(verify(key_->pubkey_base64, minisign_sign(*other_, file())), kOtherKey);
  EXPECT_EQ(verify(other_->pubkey_base64, minisign_sign(*key_, file(), true)), kOtherKey);
}

TEST_F(Minisign, BadBase64GivesItsTextAndTheKeyComesFirst) {
  const std::string sig = minisign_sign(*key_, file());
  // 33 is '!' and 82 is 'R'. In "QR==" the R has the value 17, binary 010001, but the single
  // output byte takes only its upper two bits, and the leftover 0001 would have to be zero. Five
  // characters leave a lone one after a group of four, and "QQ" lacks its "==".
  const std::pair<std::string, std::string> bad[] = {
      {"QU!D", "Invalid symbol 33, offset 2."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJDR", "Invalid input length: 5"},
      {"QQ", "Invalid padding"},
  };
  for (const auto& [text, error] : bad) {
    EXPECT_EQ(verify(text, sig), error);
    EXPECT_EQ(verify(key_->pubkey_base64, text), error);
    EXPECT_EQ(verify(text, "!!!!"), error);  // a bad key is reported before a bad signature
  }
  // The key's length follows its comment, whose key id minisign prints without leading zeros.
  EXPECT_EQ(verify(key_->pubkey_base64 + "\n", sig),
            "Invalid symbol 10, offset " + std::to_string(key_->pubkey_base64.size()) + ".");
}

TEST_F(Minisign, DecodedTextThatIsNotUtf8) {
  // The bytes ff and fe never occur in UTF-8, while their Base64 is valid, so the input passes the
  // first decoding and fails as text.
  const std::string not_text = base64_encode("untrusted comment: \xff\xfe\n");
  const std::string sig = minisign_sign(*key_, file());
  for (const auto& error : {verify(not_text, sig), verify(key_->pubkey_base64, not_text)}) {
    EXPECT_TRUE(error.starts_with("The signature could not be read as UTF-8 text")) << error;
    EXPECT_NE(error.find("valid Base64"), std::string::npos);
    EXPECT_NE(error.find("signature file, as a string"), std::string::npos);
  }
}

TEST_F(Minisign, MalformedFiles) {
  const auto key_lines = lines(decode(key_->pubkey_base64));
  const auto sig_lines = lines(decode(minisign_sign(*key_, file())));
  const std::string good_sig = base64_encode(join(sig_lines));
  const std::string good_key = key_->pubkey_base64;
  // Each of the two helpers spoils one input and passes the other intact, so the error can only
  // come from the changed one.
  auto key = [&](std::vector<std::string> ls) { return verify(base64_encode(join(ls)), good_sig); };
  auto sig = [&](std::vector<std::string> ls) { return verify(good_key, base64_encode(join(ls))); };

  EXPECT_EQ(key({key_lines[0]}), kInvalidEncoding);
  EXPECT_EQ(key({"comment: x", key_lines[1]}), kInvalidEncoding);
  // 40 characters are valid Base64 for 30 bytes, while a key line holds 42: 2 of algorithm, 8 of
  // key id, 32 of key. The next line makes 45, so too long is refused like too short.
  EXPECT_EQ(key({key_lines[0], key_lines[1].substr(0, 40)}), kInvalidEncoding);
  EXPECT_EQ(key({key_lines[0], key_lines[1] + "AAAA"}), kInvalidEncoding);
  EXPECT_EQ(key({key_lines[0], "not base64!"}), kInvalidEncoding);
  EXPECT_EQ(key({key_lines[0], with_bytes(key_lines[1], 0, "Ex")}), "Unexpected signature algorithm");
  // "ED" marks a prehashed signature, but a key is marked "Ed", so this otherwise known pair is
  // refused here.
  EXPECT_EQ(key({key_lines[0], with_bytes(key_lines[1], 0, "ED")}), "Unexpected signature algorithm");

  EXPECT_EQ(sig({sig_lines[0], sig_lines[1], sig_lines[2]}), kInvalidEncoding);
  EXPECT_EQ(sig({sig_lines[0], sig_lines[1], "comment: x", sig_lines[3]}), kInvalidEncoding);
  EXPECT_EQ(sig({"comment", sig_lines[1], sig_lines[2], sig_lines[3]}), kInvalidEncoding);
  EXPECT_EQ(sig({sig_lines[0], sig_lines[1].substr(0, 60), sig_lines[2], sig_lines[3]}), kInvalidEncoding);
  EXPECT_EQ(sig({sig_lines[0], sig_lines[1], sig_lines[2], sig_lines[3].substr(0, 40)}), kInvalidEncoding);
  EXPECT_EQ(sig({sig_lines[0], with_bytes(sig_lines[1], 0, "EX"), sig_lines[2], sig_lines[3]}),
            "This signature algorithm is not supported by this implementation");
  EXPECT_EQ(verify(good_key, ""), kInvalidEncoding);
  // Windows line ends are read as well.
  std::string crlf;
  // The global signature covers the trusted comment, so "ok" also shows that the carriage return
  // is not counted as part of it.
  for (const auto& l : sig_lines) crlf += l + "\r\n";
  EXPECT_EQ(verify(good_key, base64_encode(crlf)), "ok");
}

TEST_F(Minisign, ProbeAgreesWithMinisignCommand) {
  const std::string probe = VERIFY_PROBE;
  const auto tampered = *folder_ / "tampered.bin";
  std::string bytes = read_file(file());
  bytes[7] ^= 0x20;
  write_file(tampered, bytes);
  // No expected verdict is listed, because the minisign command decides it. The key here is the
  // one to check with; the signing below is done with key_ in each case, so the last case has the
  // wrong key.
  struct Case {
    const MinisignKey* key;
    std::filesystem::path signed_file, checked_file;
    bool legacy;
  } cases[] = {{key_, file(), file(), false}, {key_, file(), file(), true}, {key_, file(), tampered, false},
               {key_, file(), tampered, true}, {other_, file(), file(), false}};
  for (const auto& c : cases) {
    const std::string sig_b64 = minisign_sign(*key_, c.signed_file, c.legacy);
    const auto sig_file = c.signed_file.string() + (c.legacy ? ".legacy.minisig" : ".minisig");
    // Only the exit status counts here, zero for accepted. The printed text is dropped and checked
    // once after the loop.
    const bool ours_ok = std::system((probe + " " + c.key->pubkey_base64 + " " + sig_b64 + " " +
                                      c.checked_file.string() + " >/dev/null").c_str()) == 0;
    EXPECT_EQ(ours_ok, minisign_accepts(*c.key, c.checked_file, sig_file)) << c.checked_file << " legacy=" << c.legacy;
  }
  EXPECT_EQ(run_command(probe + " " + key_->pubkey_base64 + " " + minisign_sign(*key_, file()) + " " + file().string()),
            "ok\n");
}

}  // namespace
