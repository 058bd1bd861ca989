// The service's rules for a command that a "cancel" reaches at the last
// moment, on an engine that stops where the test says.
#include "service.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <nlohmann/json.hpp>

namespace speech {
namespace {

using nlohmann::json;

// A point where an engine call waits until the test lets it go on.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void awaitReached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reached_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false, open_ = false;
};

class OneSecond final : public AudioFile {
 public:
  std::int64_t frames() const override { return 16000; }
  double sampleRate() const override { return 16000; }
  int channels() const override { return 1; }
  std::int64_t read(std::vector<float>& out, std::int64_t) override {
    out.clear();
    return 0;
  }
};

// Delivers one result, then ends when finished; finalizing may wait at a gate.
class GatedAnalyzer final : public Analyzer {
 public:
  explicit GatedAnalyzer(Gate* finalizeGate) : finalizeGate_(finalizeGate) {}
  std::optional<AudioFormat> bestAvailableAudioFormat(const AudioFormat& input) override {
    return input;
  }
  void prepareToAnalyze(const AudioFormat&) override {}
  std::optional<double> analyzeSequence(AudioFile&) override { return 1.0; }
  void finalizeAndFinish(double) override {
    if (finalizeGate_) finalizeGate_->pass();
    end();
  }
  // Ignored on purpose: the work below completes although it was cancelled.
  void cancelAndFinishNow() override {}
  std::optional<std::string> nextResult() override {
    std::unique_lock lock(mutex_);
    if (!delivered_) {
      delivered_ = true;
      return "All of it.";
    }
    changed_.wait(lock, [&] { return ended_; });
    return std::nullopt;
  }

 private:
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  Gate* finalizeGate_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool delivered_ = false, ended_ = false;
};

// en-US only, installed; the reservation check and finalizing may wait at
// gates, and a reservation may be refused.
class GatedEngine final : public Engine {
 public:
  Gate* reservedGate = nullptr;
  Gate* finalizeGate = nullptr;
  bool grantReserve = true;

  OsVersion operatingSystemVersion() override { return {26, 0, 0}; }
  bool isAvailable() override { return true; }
  std::vector<std::string> supportedLocales() override { return {"en-US"}; }
  std::vector<std::string> installedLocales() override { return {"en-US"}; }
  std::optional<std::string> supportedLocaleEquivalent(const std::string& text) override {
    return text == "en-US" ? std::optional<std::string>(text) : std::nullopt;
  }
  AssetStatus assetStatus(const std::string&) override { return AssetStatus::installed; }
  std::unique_ptr<InstallationRequest> installationRequest(const std::string&) override {
    return nullptr;
  }
  std::vector<std::string> reservedLocales() override {
    if (reservedGate) reservedGate->pass();
    return {};
  }
  bool reserve(const std::string&, std::stop_token) override { return grantReserve; }
  bool release(const std::string&, std::stop_token) override { return true; }
  std::unique_ptr<AudioFile> openAudioFile(const std::string&) override {
    return std::make_unique<OneSecond>();
  }
  std::shared_ptr<Analyzer> makeAnalyzer(const std::string&) override {
    return std::make_shared<GatedAnalyzer>(finalizeGate);
  }
};

// The service writing into a pipe that the test reads line by line.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    service_.reset();
    close(fds_[0]);
    close(fds_[1]);
  }
  SpeechService& service() {
    if (!output_) output_ = std::make_unique<Output>(fds_[1]);
    if (!service_) service_ = std::make_unique<SpeechService>(engine_, *output_);
    return *service_;
  }
  std::optional<json> nextReply(int timeoutMs = 5000) {
    for (;;) {
      if (auto lf = pending_.find('\n'); lf != std::string::npos) {
        json reply = json::parse(pending_.substr(0, lf));
        pending_.erase(0, lf + 1);
        return reply;
      }
      pollfd p{fds_[0], POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = read(fds_[0], buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  GatedEngine engine_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<Output> output_;
  std::unique_ptr<SpeechService> service_;
  std::string pending_;
};

const json kCancelled = {{"code", "CANCELLED"}, {"message", "Native speech was cancelled."}};

TEST_F(ServiceTest, WorkCompletedAfterAnAcceptedCancelAnswersCancelled) {
  Gate finalize;
  engine_.finalizeGate = &finalize;
  service().receive(
      {"job", "transcribe", std::vector<std::string>{"en-US"}, "/audio.wav", std::nullopt});
  finalize.awaitReached();
  service().receive({"c", "cancel", std::nullopt, std::nullopt, "job"});
  finalize.open();
  EXPECT_EQ(nextReply(), json({{"id", "job"}, {"error", kCancelled}}));
  EXPECT_FALSE(nextReply(200));
}

TEST_F(ServiceTest, FailureAfterTheCommandWasCancelledAnswersCancelled) {
  Gate reserved;
  engine_.reservedGate = &reserved;
  engine_.grantReserve = false;  // would be RESERVATION_FAILED
  service().receive(
      {"job", "transcribe", std::vector<std::string>{"en-US"}, "/audio.wav", std::nullopt});
  reserved.awaitReached();
  service().receive({"c", "cancel", std::nullopt, std::nullopt, "job"});
  reserved.open();
  EXPECT_EQ(nextReply(), json({{"id", "job"}, {"error", kCancelled}}));
}

TEST_F(ServiceTest, UncancelledCommandAnswersWithItsResultOnce) {
  Gate finalize;
  engine_.finalizeGate = &finalize;
  service().receive(
      {"job", "transcribe", std::vector<std::string>{"en-US"}, "/audio.wav", std::nullopt});
  finalize.awaitReached();
  service().receive({"c", "cancel", std::nullopt, std::nullopt, "someone-else"});
  finalize.open();
  std::optional<json> reply = nextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["result"]["text"], "All of it.");
  EXPECT_FALSE(nextReply(200));
}

}  // namespace
}  // namespace speech
