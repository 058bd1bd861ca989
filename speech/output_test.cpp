#include "output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace speech {
namespace {

// Everything written to a temporary file.
class Written {
 public:
  Written() : file_(std::tmpfile()) {}
  ~Written() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  std::string text() const {
    std::string out;
    char buf[65536];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd(), buf, sizeof buf, at)) > 0; at += n) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  std::FILE* file_;
};

// An error reply whose encoding is exactly `bytes` long.
Response replyOfSize(std::size_t bytes) {
  Response r{"a", std::nullopt, std::nullopt, ErrorResponse{"X", ""}};
  std::size_t base = encodeResponse(r)->size();
  r.error->message.assign(bytes - base, 'm');
  EXPECT_EQ(encodeResponse(r)->size(), bytes);
  return r;
}

TEST(Output, WritesUpToTheReplyLimitAndWithholdsLonger) {
  Written out;
  Output output(out.fd());
  output.send(replyOfSize(kMaxReplyBytes));
  EXPECT_EQ(out.text().size(), kMaxReplyBytes + 1);
  output.send(replyOfSize(kMaxReplyBytes + 1));
  Status nan;
  nan.progress = std::nan("");
  output.send({"b", nan, "progress", std::nullopt});
  EXPECT_EQ(out.text().size(), kMaxReplyBytes + 1);
}

TEST(Output, LinesFromSeveralThreadsNeverInterleave) {
  Written out;
  Output output(out.fd());
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) output.send(replyOfSize(1000 + 5000 * static_cast<std::size_t>(t)));
      });
    }
  }
  std::string text = out.text();
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    ASSERT_NE(lf, std::string::npos);
    std::size_t length = lf - at;
    EXPECT_TRUE(length == 1000 || length == 6000 || length == 11000 || length == 16000) << length;
    at = lf + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

TEST(Output, NothingIsWrittenAfterClose) {
  Written out;
  Output output(out.fd());
  output.send(replyOfSize(100));
  output.close();
  output.send(replyOfSize(100));
  EXPECT_EQ(out.text().size(), 101u);
}

}  // namespace
}  // namespace speech
