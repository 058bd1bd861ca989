#include "protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace speech {
namespace {

struct DecodeCase {
  const char* name;
  std::string line;
  bool accepted;
};

TEST(DecodeRequest, AcceptsAndRejectsAsATable) {
  const DecodeCase cases[] = {
      {"id and command only", R"({"id":"a","command":"status"})", true},
      {"optional members null",
       R"({"id":"a","command":"status","languages":null,"filePath":null,"targetId":null})", true},
      {"all members",
       R"({"id":"a","command":"transcribe","languages":["en"],"filePath":"/x.wav","targetId":"b"})",
       true},
      {"empty id and command decode", R"({"id":"","command":""})", true},
      {"empty languages", R"({"id":"a","command":"status","languages":[]})", true},
      {"members in any order", R"({"command":"status","id":"a"})", true},
      {"stray object", R"({"id":"a","command":"status","extra":{"x":[1,{"y":null}]}})", true},
      {"stray array", R"({"id":"a","command":"status","extra":[1,"two",null,true]})", true},
      {"stray null", R"({"id":"a","command":"status","extra":null})", true},
      {"stray number, bool, string", R"({"id":"a","command":"status","n":1.5,"b":false,"s":"x"})",
       true},
      {"CR before LF is white space", "{\"id\":\"a\",\"command\":\"status\"}\r", true},
      {"white space around", " \t{\"id\":\"a\",\"command\":\"status\"} ", true},
      {"escaped and non-ASCII text", R"({"id":"\u00e9\n","command":"st\"atus"})", true},
      {"stray member twice", R"({"id":"a","command":"status","x":1,"x":2})", true},
      {"stray numbers past the doubles",
       R"({"id":"a","command":"status","x":1e400,"y":[-1e400],"z":{"w":1.7976931348623159e308}})",
       true},
      {"stray numbers past the doubles, integer and tiny",
       R"({"x":1)" + std::string(400, '0') + R"(,"id":"a","t":-1e-400,"command":"status"})", true},
      {"a string that looks like a large number", R"({"id":"1e400","command":"status"})", true},
      {"id past the doubles", R"({"id":1e400,"command":"status"})", false},
      {"languages holds a number past the doubles",
       R"({"id":"a","command":"status","languages":["en",1e400]})", false},
      {"a malformed number beside", R"({"id":"a","command":"status","x":1e})", false},
      {"a number past the doubles after the object", R"({"id":"a","command":"status"} 1e400)",
       false},
      {"numeric id", R"({"id":5,"command":"status"})", false},
      {"null id", R"({"id":null,"command":"status"})", false},
      {"missing id", R"({"command":"status"})", false},
      {"missing command", R"({"id":"a"})", false},
      {"object command", R"({"id":"a","command":{}})", false},
      {"command in other case only", R"({"id":"a","Command":"status"})", false},
      {"languages a string", R"({"id":"a","command":"status","languages":"en"})", false},
      {"languages holds a number", R"({"id":"a","command":"status","languages":["en",1]})", false},
      {"languages holds null", R"({"id":"a","command":"status","languages":[null]})", false},
      {"languages holds an array", R"({"id":"a","command":"status","languages":[["en"]]})", false},
      {"filePath a number", R"({"id":"a","command":"transcribe","filePath":1})", false},
      {"targetId a bool", R"({"id":"a","command":"cancel","targetId":true})", false},
      {"an array", R"([{"id":"a","command":"status"}])", false},
      {"a bare string", R"("status")", false},
      {"null", "null", false},
      {"empty line", "", false},
      {"spaces only", "   ", false},
      {"trailing garbage", R"({"id":"a","command":"status"}x)", false},
      {"two objects", R"({"id":"a","command":"status"}{"id":"b","command":"status"})", false},
      {"truncated", R"({"id":"a","command":"stat)", false},
      {"id twice", R"({"id":"a","id":"b","command":"status"})", false},
      {"languages twice", R"({"id":"a","command":"status","languages":[],"languages":["en"]})",
       false},
      {"invalid UTF-8 in a value", "{\"id\":\"\xff\",\"command\":\"status\"}", false},
      {"invalid UTF-8 in a stray member", "{\"id\":\"a\",\"command\":\"status\",\"x\":\"\xc3\"}",
       false},
      {"lone surrogate escape", R"({"id":"\ud800","command":"status"})", false},
      {"raw NUL after the object",
       std::string(R"({"id":"a","command":"status"})") + '\0' + " not JSON ]]]", false},
      {"raw NUL between tokens", std::string(R"({"id":"a",)") + '\0' + R"("command":"status"})",
       false},
      {"raw NUL inside a string", std::string(R"({"id":"a)") + '\0' + R"(","command":"status"})",
       false},
      {"escaped NUL inside a string", R"({"id":"a\u0000","command":"status"})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeRequest(c.line).has_value(), c.accepted) << c.name;
  }
}

TEST(DecodeRequest, FillsMembersAndTreatsNullAsAbsent) {
  auto full = decodeRequest(R"({"id":"r1","command":"transcribe","languages":["en","fr"],)"
                            R"("filePath":"/a b.wav","targetId":"t"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->id, "r1");
  EXPECT_EQ(full->command, "transcribe");
  EXPECT_EQ(full->languages, (std::vector<std::string>{"en", "fr"}));
  EXPECT_EQ(full->filePath, "/a b.wav");
  EXPECT_EQ(full->targetId, "t");

  auto bare = decodeRequest(R"({"id":"r","command":"status"})");
  auto nulls = decodeRequest(
      R"({"id":"r","command":"status","languages":null,"filePath":null,"targetId":null})");
  ASSERT_TRUE(bare && nulls);
  for (const auto* r : {&*bare, &*nulls}) {
    EXPECT_FALSE(r->languages);
    EXPECT_FALSE(r->filePath);
    EXPECT_FALSE(r->targetId);
  }
  auto stray = decodeRequest(R"({"id":"r","x":{"id":"inner","command":"no"},"command":"status"})");
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->id, "r");
  EXPECT_EQ(stray->command, "status");
}

nlohmann::json encoded(const Response& r) {
  auto text = encodeResponse(r);
  EXPECT_TRUE(text);
  EXPECT_EQ(text->find('\n'), std::string::npos);
  return nlohmann::json::parse(text.value_or("null"));
}

TEST(EncodeResponse, DefaultStatusHasExactlySixMembers) {
  EXPECT_EQ(*encodeResponse({"a", Status{}, std::nullopt, std::nullopt}),
            R"({"id":"a","result":{"available":false,"supported":false,"ready":false,)"
            R"("state":"unsupported",)"
            R"("reason":"Native speech requires macOS 26 or later.","supportedLocales":[]}})");
}

TEST(EncodeResponse, OptionalStatusMembers) {
  Status s;
  s.reason.reset();
  auto five = encoded({"a", s, std::nullopt, std::nullopt})["result"];
  EXPECT_EQ(five.size(), 5u);
  EXPECT_EQ(five["supportedLocales"], nlohmann::json::array());

  s.progress = 0.0;
  s.locale = "en-US";
  s.supportedLocales = {"de-DE", "en-US"};
  auto withProgress = encoded({"a", s, "progress", std::nullopt});
  EXPECT_EQ(withProgress["result"]["progress"], 0);
  EXPECT_EQ(withProgress["result"]["locale"], "en-US");
  EXPECT_EQ(withProgress["event"], "progress");
  EXPECT_EQ(withProgress["result"]["supportedLocales"], nlohmann::json({"de-DE", "en-US"}));

  s.progress = 0.1 + 0.2;  // reads back as the same double
  EXPECT_EQ(encoded({"a", s, std::nullopt, std::nullopt})["result"]["progress"].get<double>(),
            0.1 + 0.2);
}

TEST(EncodeResponse, TranscriptAlwaysHasBackendAndTimings) {
  auto t = encoded(
      {"a", Transcript{"hi", "en-US", Timings{1.5, 2.25, 3.75}}, std::nullopt, std::nullopt});
  EXPECT_EQ(t, nlohmann::json::parse(R"({"id":"a","result":{"text":"hi","locale":"en-US",
      "timings":{"prepareMs":1.5,"recognitionMs":2.25,"totalMs":3.75},"backend":"apple"}})"));
  EXPECT_EQ(
      *encodeResponse({"a", Transcript{"", "x", Timings{}, "other"}, std::nullopt, std::nullopt}),
      R"({"id":"a","result":{"text":"","locale":"x",)"
      R"("timings":{"prepareMs":0,"recognitionMs":0,"totalMs":0},"backend":"other"}})");
}

TEST(EncodeResponse, ErrorReplyHasExactlyIdAndError) {
  EXPECT_EQ(*encodeResponse({"a", std::nullopt, std::nullopt,
                             ErrorResponse{"BUSY", "Native speech is already working."}}),
            R"({"id":"a","error":{"code":"BUSY","message":"Native speech is already working."}})");
}

TEST(EncodeResponse, TextRoundTripsOnOneLine) {
  const std::string text =
      "line one\nline \"two\"\r\t\\ / caf\xc3\xa9 \xe2\x80\xa8 \x01 \xf0\x9f\x8e\xa4";
  auto j = encoded({text, Transcript{text, "en", Timings{}}, std::nullopt, std::nullopt});
  EXPECT_EQ(j["id"], text);
  EXPECT_EQ(j["result"]["text"], text);
}

TEST(EncodeResponse, InvalidUtf8BecomesReplacementCharacter) {
  auto j = encoded({"a", Transcript{"ok\xff\xc3(", "en", Timings{}}, std::nullopt, std::nullopt});
  EXPECT_EQ(j["result"]["text"], "ok\xef\xbf\xbd\xef\xbf\xbd(");
}

TEST(EncodeResponse, NonFiniteNumberWithholdsTheReply) {
  Status s;
  s.progress = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(encodeResponse({"a", s, "progress", std::nullopt}));
  Transcript t{"x", "en", Timings{1, std::numeric_limits<double>::infinity(), 2}};
  EXPECT_FALSE(encodeResponse({"a", t, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace speech
