#include "emit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

namespace focuscope {
namespace {

TEST(JsonLine, EscapesExactlyAndRoundTrips) {
  std::string value = "say \"hi\"\nthen\ttab / slash \\ back \x01 Grüße 東京 😀";
  std::string line = jsonLine({{"k", value}, {"flag", true}, {"off", false}});
  EXPECT_EQ(line,
            "{\"k\":\"say \\\"hi\\\"\\nthen\\ttab \\/ slash \\\\ back \\u0001 Grüße 東京 😀\","
            "\"flag\":true,\"off\":false}\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(nlohmann::json::parse(line)["k"], value);
}

// One bad byte costs its own character, not the object: each ill-formed
// sequence, in a value or a key, is written as U+FFFD and the other members
// stay.
TEST(JsonLine, InvalidUtf8IsRepairedNotDropped) {
  std::string line = jsonLine({{"app", "Editor"},
                               {"windowTitle", std::string("Caf\xE9 \xC3")},
                               {std::string("k\xFF"), "v"},
                               {"flag", true}});
  EXPECT_EQ(line,
            "{\"app\":\"Editor\",\"windowTitle\":\"Caf\uFFFD \uFFFD\","
            "\"k\uFFFD\":\"v\",\"flag\":true}\n");
  EXPECT_EQ(nlohmann::json::parse(line)["windowTitle"], "Caf\uFFFD \uFFFD");
  EXPECT_EQ(jsonLine({}), "{}\n");
}

TEST(ResultMap, SettingAgainReplaces) {
  ResultMap map;
  map.set("a", "1");
  map.set("b", "2");
  map.set("a", "3");
  ASSERT_EQ(map.entries().size(), 2u);
  EXPECT_EQ(*map.get("a"), "3");
  EXPECT_EQ(map.get("c"), nullptr);
}

// Runs `body` in a child process and returns what it wrote on stdout and
// stderr and its exit status.
struct ChildResult {
  std::string out, err;
  int status = -1;
};

template <typename Body>
ChildResult inChild(Body body) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    body();
    _exit(99);
  }
  close(out[1]);
  close(err[1]);
  ChildResult r;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, std::size_t(n));
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, std::size_t(n));
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Endings, OutputDropsEmptyValues) {
  ChildResult r = inChild([] {
    ResultMap map;
    map.set("app", "Mail");
    map.set("windowTitle", "");
    endProcess({}, resultLine(map));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"app\":\"Mail\"}\n");
  EXPECT_EQ(r.err, "");

  r = inChild([] {
    ResultMap map;
    map.set("app", "");
    endProcess({}, resultLine(map));
  });
  EXPECT_EQ(r.out, "{}\n");
}

TEST(Endings, HardTimeoutDiscardsTheResult) {
  ChildResult r = inChild([] {
    armHardTimeout(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(5));  // a capture still at work
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(r.err, "[focuscope] hard timeout\n");
}

// Both endings racing: exactly one of them writes, whichever wins.
TEST(Endings, ExactlyOneEndingWrites) {
  int results = 0, timeouts = 0;
  for (int i = 0; i < 60; ++i) {
    ChildResult r = inChild([i] {
      armHardTimeout(std::chrono::microseconds(200 + 10 * (i % 20)));
      std::this_thread::sleep_for(std::chrono::microseconds(200 + 10 * ((i * 7) % 20)));
      ResultMap map;
      map.set("app", "Mail");
      endProcess({}, resultLine(map));
    });
    ASSERT_EQ(r.status, 0);
    if (r.out == "{}\n") {
      EXPECT_EQ(r.err, "[focuscope] hard timeout\n");
      ++timeouts;
    } else {
      EXPECT_EQ(r.out, "{\"app\":\"Mail\"}\n");
      EXPECT_EQ(r.err, "");
      ++results;
    }
  }
  EXPECT_EQ(results + timeouts, 60);
}

}  // namespace
}  // namespace focuscope
