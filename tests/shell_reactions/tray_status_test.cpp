/*
 * Tests the tray status command in two layers. The decoder is called directly with JSON texts and
 * its exact error details are compared; the command is called as a page would call it and judged
 * by the menu texts the backend shows and by the arrival stored behind `last_update`. There are
 * two kinds of refusal: arguments that do not decode give an "invalid args" message, while decoded
 * values beyond the limits give "bad payload". Neither changes the texts.
 */
#include <gtest/gtest.h>

#include "platform/core/ipc_args.h"
#include "src/commands/tray_status.h"
#include "src/tray/tray_state.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using nlohmann::json;

// The argument is kept as text because the spelling matters: 5.0, 1e2 and a 21-digit integer must
// reach the parser as written.
struct DecodeCase {
  std::string status;  // JSON text of the argument
  std::string detail;  // empty: decodes
};

// The order of the checks decides which error is reported when there are several. In
// {"warn":-5,"n_stations":"1"} the string is named, since `n_stations` is visited before `warn`. A
// bad value wins over a missing member, and of several missing ones `warn` is named before
// `updated_hhmm`. In arrays a bad element wins over a wrong length: [1,2,3,4,5] complains about
// the 4, not about five elements.
TEST(DecodeTrayStatus, ObjectAndArrayFormsAndTheirDetails) {
  // Unknown members are ignored. The count limit is that of 32 bits: 4294967295 decodes and
  // 4294967296 does not. A whole number written as 5.0 or 1e2 is still refused, because the type
  // is judged and not the value.
  const std::vector<DecodeCase> cases = {
      {R"({"n_stations":5,"crit":1,"warn":2,"updated_hhmm":"12:30"})", ""},
      {R"([5,1,2,"12:30"])", ""},
      {R"({"n_stations":5,"crit":1,"warn":2,"updated_hhmm":"12:30","x":null})", ""},
      {R"({"n_stations":5,"crit":1,"warn":2,"updated_hhmm":"12:30","a":{"b":[]},"zz":"t"})", ""},
      {R"({"n_stations":4294967295,"crit":0,"warn":4294967295,"updated_hhmm":""})", ""},
      // counts: integers from 0 to 4294967295 only
      {R"({"n_stations":5.0,"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid type: floating point `5.0`, expected u32"},
      {R"({"n_stations":-1,"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"n_stations":"5","crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid type: string \"5\", expected u32"},
      {R"({"n_stations":4294967296,"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"n_stations":100000000000000000000,"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid value: integer `100000000000000000000`, expected u32"},
      {R"({"n_stations":1,"crit":-100000000000000000000,"warn":2,"updated_hhmm":"x"})",
       "invalid value: integer `-100000000000000000000`, expected u32"},
      {R"({"n_stations":1e20,"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid type: floating point `100000000000000000000.0`, expected u32"},
      {R"({"n_stations":1,"crit":1,"warn":2,"updated_hhmm":18446744073709551616})",
       "invalid type: integer `18446744073709551616`, expected a string"},
      {R"({"n_stations":1e2,"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid type: floating point `100.0`, expected u32"},
      {R"({"n_stations":true,"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid type: boolean `true`, expected u32"},
      {R"({"n_stations":null,"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid type: null, expected u32"},
      {R"({"n_stations":[],"crit":1,"warn":2,"updated_hhmm":"x"})",
       "invalid type: sequence, expected u32"},
      {R"({"n_stations":1,"crit":1,"warn":{},"updated_hhmm":"x"})", "invalid type: map, expected u32"},
      {R"({"n_stations":1,"crit":1,"warn":2,"updated_hhmm":1230})",
       "invalid type: integer `1230`, expected a string"},
      // members are visited crit, n_stations, updated_hhmm, warn; missing ones reported after
      {R"({"n_stations":1,"crit":1,"updated_hhmm":"x"})", "missing field `warn`"},
      {R"({"n_stations":1,"crit":1})", "missing field `warn`"},
      {R"({"crit":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"warn":-5,"n_stations":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"warn":-5,"updated_hhmm":7})", "invalid type: integer `7`, expected a string"},
      {R"({"warn":-5})", "invalid value: integer `-5`, expected u32"},
      {R"({})", "missing field `n_stations`"},
      {R"({"N_stations":1,"crit":1,"warn":2,"updated_hhmm":"x"})", "missing field `n_stations`"},
      // arrays: elements in order, then the length
      {R"([])", "invalid length 0, expected struct TrayStatus with 4 elements"},
      {R"([1,2,3])", "invalid length 3, expected struct TrayStatus with 4 elements"},
      {R"([1,"2"])", "invalid type: string \"2\", expected u32"},
      {R"([1,2,3,"x",null])", "invalid length 5, expected fewer elements in array"},
      {R"([1,2,3,4,5])", "invalid type: integer `4`, expected a string"},
      {R"(["x",2,3,4,5])", "invalid type: string \"x\", expected u32"},
      // neither object nor array
      {R"("5")", "invalid type: string \"5\", expected struct TrayStatus"},
      {R"(null)", "invalid type: null, expected struct TrayStatus"},
      {R"(7)", "invalid type: integer `7`, expected struct TrayStatus"},
  };
  for (const DecodeCase& c : cases) {
    // Uses the program's own parser, since `json::parse` would turn integers beyond 64 bits into
    // floating point and the expected details name them as integers. A row that is not valid JSON
    // throws at `value()`.
    auto decoded = decode_tray_status(platform::parse_call_json(c.status).value());
    if (c.detail.empty()) {
      EXPECT_TRUE(decoded.has_value()) << c.status << ": " << decoded.error();
    } else {
      // Must be an assertion that stops the test: `error()` may not be read from a result that
      // holds a value.
      ASSERT_FALSE(decoded.has_value()) << c.status;
      EXPECT_EQ(decoded.error(), c.detail) << c.status;
    }
  }
  // Three different counts, so that elements read in the wrong order would show.
  auto full = decode_tray_status(json::parse(R"([7,1,2,"09:05"])")).value();
  EXPECT_EQ(full.n_stations, 7u);
  EXPECT_EQ(full.crit, 1u);
  EXPECT_EQ(full.warn, 2u);
  EXPECT_EQ(full.updated_hhmm, "09:05");
}

class TrayStatusTest : public ShellTest {
 protected:
  // The additional argument `other` shows that arguments the command does not know are ignored.
  platform::InvokeAnswer report(json status) {
    return call("update_tray_status", {{"status", std::move(status)}, {"other", {1, 2}}});
  }
  // The parameters are json so that refused types, such as 5.0 or "5", can be passed as well.
  json status(json n, json crit, json warn, json hhmm) {
    return {{"n_stations", n}, {"crit", crit}, {"warn", warn}, {"updated_hhmm", hhmm}};
  }
  TrayState& tray() { return app().state<TrayState>(); }
  using Texts = std::pair<std::string, std::string>;
  // Read from the menu the backend shows, not from the tray state.
  Texts texts() { return {menu_text("status"), menu_text("alerts")}; }
};

TEST_F(TrayStatusTest, AnAcceptedStatusSetsBothTextsAndRecordsItsArrival) {
  // The two readings enclose the call, so the stored arrival must lie between them; it is taken on
  // the same steady clock.
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(report(status(12, 2, 5, "14:07")), ok(nullptr));
  auto after = std::chrono::steady_clock::now();
  EXPECT_EQ(texts(), Texts("Станций: 12 · обновлено 14:07",
                                                         "Аварии: 2 крит · 5 предупр."));
  // This guard holds the lock until the test ends, so no further report may follow it here.
  auto last = tray().last_update.lock();
  ASSERT_TRUE(last->has_value());
  EXPECT_EQ((*last)->updated_hhmm, "14:07");
  EXPECT_GE((*last)->received_at, before);
  EXPECT_LE((*last)->received_at, after);
  EXPECT_TRUE(logged().empty());
}

// One report and the two menu texts it must lead to.
struct TextCase {
  json status;
  std::string status_text;  // empty: "bad payload", texts unchanged
  std::string alerts_text;
};

TEST_F(TrayStatusTest, LimitsAndTexts) {
  const std::string max = "4294967295";
  // Station counts end at 10000. The time text may have 8 bytes, not 8 characters: four Cyrillic
  // letters take 8 bytes and pass, five take 10 and are refused. The alarm counts have no such
  // limit, and the "no alarms" text needs both of them to be zero. The array form obeys the same
  // limits.
  const std::vector<TextCase> cases = {
      {status(10000, 0, 0, "23:59"), "Станций: 10000 · обновлено 23:59", "Аварий нет"},
      {status(10001, 0, 0, "23:59"), "", ""},
      {status(1, 0, 3, "12345678"), "Станций: 1 · обновлено 12345678", "Аварии: 0 крит · 3 предупр."},
      {status(1, 0, 0, "123456789"), "", ""},
      {status(2, 1, 0, "абвг"), "Станций: 2 · обновлено абвг", "Аварии: 1 крит · 0 предупр."},
      {status(2, 1, 0, "абвгд"), "", ""},
      {status(0, 0, 0, ""), "Станций: 0 · обновлено ", "Аварий нет"},
      {status(3, 4294967295u, 4294967295u, "x"), "Станций: 3 · обновлено x",
       "Аварии: " + max + " крит · " + max + " предупр."},
      {json::array({7, 1, 1, "07:00"}), "Станций: 7 · обновлено 07:00", "Аварии: 1 крит · 1 предупр."},
      {json::array({10001, 1, 1, "07:00"}), "", ""},
  };
  for (const TextCase& c : cases) {
    // The texts of the preceding row are the baseline. The first row is accepted, so a refused one
    // is compared with real values and not with the start text.
    auto before = texts();
    auto answer = report(c.status);
    if (c.status_text.empty()) {
      EXPECT_EQ(answer, err("bad payload")) << c.status.dump();
      EXPECT_EQ(texts(), before) << c.status.dump();
    } else {
      EXPECT_EQ(answer, ok(nullptr)) << c.status.dump();
      EXPECT_EQ(texts(), std::make_pair(c.status_text, c.alerts_text)) << c.status.dump();
    }
  }
  EXPECT_TRUE(logged().empty());
}

TEST_F(TrayStatusTest, RefusedArgumentsLeaveTheTextsAndTheStoredTimeAlone) {
  auto before = texts();
  // These fail while the argument is decoded, so the answer names argument and command instead of
  // "bad payload". The detail after the prefix is covered by the decoder test.
  for (json bad : {status(5.0, 0, 0, "x"), status(-1, 0, 0, "x"), status("5", 0, 0, "x")}) {
    auto answer = report(bad);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("invalid args `status` for command `update_tray_status`: "),
              std::string::npos)
        << answer.json;
  }
  EXPECT_EQ(texts(), before);
  // No status was accepted in this test, so the arrival must still be empty.
  EXPECT_FALSE(tray().last_update.lock()->has_value());
}

TEST_F(TrayStatusTest, ASecondStatusReplacesTextsAndTime) {
  ASSERT_EQ(report(status(1, 1, 1, "10:00")), ok(nullptr));
  // The guard is a temporary that is released at the end of this statement; a named one would
  // still hold the lock when the next report needs it.
  auto first = (*tray().last_update.lock())->received_at;
  ASSERT_EQ(report(json::array({2, 0, 0, "10:05"})), ok(nullptr));
  EXPECT_EQ(texts(), Texts("Станций: 2 · обновлено 10:05", "Аварий нет"));
  auto last = tray().last_update.lock();
  EXPECT_EQ((*last)->updated_hhmm, "10:05");
  // Not strictly greater, since two readings of the steady clock may be equal.
  EXPECT_GE((*last)->received_at, first);
}

TEST_F(TrayStatusTest, APoisonedLockStillSetsTheTextsButStoresNothing) {
  ASSERT_EQ(report(status(1, 1, 1, "10:00")), ok(nullptr));
  auto stored = (*tray().last_update.lock())->received_at;
  // Poisoned only after one status was stored, so that an untouched record can be told from an
  // empty one.
  poison(tray().last_update);
  EXPECT_EQ(report(status(9, 0, 0, "11:11")), ok(nullptr));
  EXPECT_EQ(texts(), Texts("Станций: 9 · обновлено 11:11", "Аварий нет"));
  auto last = tray().last_update.lock();
  EXPECT_EQ((*last)->updated_hhmm, "10:00");
  EXPECT_EQ((*last)->received_at, stored);
  // Neither the report nor the reads through `lock()` clear the poison.
  EXPECT_TRUE(tray().last_update.is_poisoned());
}

TEST_F(TrayStatusTest, AFailingMenuTextDoesNotStopTheRest) {
  backend().fail_menu_texts("menu gone");
  // The failed texts neither change the answer nor keep the arrival from being stored.
  EXPECT_EQ(report(status(4, 0, 0, "08:00")), ok(nullptr));
  auto last = tray().last_update.lock();
  ASSERT_TRUE(last->has_value());
  EXPECT_EQ((*last)->updated_hhmm, "08:00");
}

}  // namespace
}  // namespace halvoran::testing
