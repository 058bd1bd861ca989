#include "engine/models/hub.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "engine/models/place.h"
#include "engine/models/testing/http_server.h"

namespace speech::models {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LocalHttpServer;

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A model of three files in a temporary store, and the server paths that
// answer for them.
class HubInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hub-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    store_ = dir_ / "data" / "orvane-speech";
    model_.repo = "owner/model.en";
    model_.commit = std::string(40, 'a');
    for (auto [name, size] :
         {std::pair{"config.json", 300}, {"model.safetensors", 3000000}, {"vocab.json", 20000}}) {
      bytes_[name] = randomBytes(size, static_cast<unsigned>(bytes_.size() + 1));
      model_.files.push_back({name, size, sha256Hex(bytes_[name])});
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The server's files: the model's bytes, with `changes` applied by name.
  std::map<std::string, std::string> served(std::map<std::string, std::string> changes = {}) {
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : bytes_) {
      files["/" + model_.repo + "/resolve/" + model_.commit + "/" + name] =
          changes.contains(name) ? changes[name] : bytes;
    }
    return files;
  }
  fs::path models() const { return store_ / "models"; }
  fs::path target() const { return models() / "owner--model.en"; }
  fs::path partial() const { return models() / (".partial-owner--model.en-" + model_.commit); }
  void expectInstalled() {
    for (const auto& [name, bytes] : bytes_)
      EXPECT_EQ(testing::readFile(target() / name), bytes) << name;
    EXPECT_FALSE(fs::exists(partial()));
  }

  fs::path dir_, store_;
  HubModel model_;
  std::map<std::string, std::string> bytes_;
};

TEST_F(HubInstallTest, InstallsEveryFileWithProgressOverTheWholeModel) {
  LocalHttpServer server(served(), true, 64 * 1024, 1ms);
  DownloadState state;
  std::vector<std::int64_t> seen;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done) {
      seen.push_back(state.receivedBytes.load());
      std::this_thread::sleep_for(2ms);
    }
  });
  installHubModel(model_, server.origin(), store_, state);
  done = true;
  watcher.join();
  expectInstalled();
  EXPECT_EQ(state.receivedBytes.load(), model_.totalSize());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Seen in the middle of the weights, past the first file's bytes.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](std::int64_t b) {
    return b > 300 + 100000 && b < model_.totalSize() - 100000;
  }));
  // Installed already: nothing is fetched again.
  const std::size_t requests = server.requests().size();
  DownloadState again;
  installHubModel(model_, server.origin(), store_, again);
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(again.receivedBytes.load(), model_.totalSize());
}

TEST_F(HubInstallTest, ALostConnectionResumesFromWhatArrived) {
  for (bool honourRanges : {true, false}) {
    SCOPED_TRACE(honourRanges ? "ranges" : "no ranges");
    fs::remove_all(store_);
    LocalHttpServer server(served(), honourRanges);
    DownloadState first;
    // The config arrived whole before; the weights' connection is cut after
    // 1 MB.
    fs::create_directories(partial());
    std::ofstream(partial() / "config.json", std::ios::binary) << bytes_["config.json"];
    server.cutNextAnswerAfter(1000000);
    try {
      installHubModel(model_, server.origin(), store_, first);
      ADD_FAILURE() << "a cut download installed";
    } catch (const InstallError& e) {
      EXPECT_NE(std::string(e.what()).find("download failed"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_EQ(fs::file_size(partial() / "model.safetensors"), 1000000u);

    DownloadState second;
    installHubModel(model_, server.origin(), store_, second);
    expectInstalled();
    std::vector<std::string> log = server.requests();
    const std::string weights =
        "/" + model_.repo + "/resolve/" + model_.commit + "/model.safetensors";
    EXPECT_NE(std::find(log.begin(), log.end(), weights + " 1000000"), log.end());
    EXPECT_EQ(log.front(), weights + " 0");  // the whole config was not asked for
  }
}

TEST_F(HubInstallTest, RefusesFilesOfAnotherSizeOrChecksumAndKeepsNothingOfThem) {
  std::string flipped = bytes_["model.safetensors"];
  flipped[1234] ^= 1;
  const std::string& weights = bytes_["model.safetensors"];
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"longer", weights + "x", "larger than the catalogue says"},
      {"shorter", weights.substr(0, weights.size() - 1), "smaller than the catalogue says"},
      {"flipped", flipped, "does not match its checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(served({{"model.safetensors", c.bytes}}));
    DownloadState state;
    try {
      installHubModel(model_, server.origin(), store_, state);
      ADD_FAILURE() << "installed";
    } catch (const InstallError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_FALSE(fs::exists(partial() / "model.safetensors"));
  }
  // Kept bytes past the end of the server's file: they are dropped, and the
  // next install finds the file too short.
  {
    fs::create_directories(partial());
    std::ofstream(partial() / "model.safetensors", std::ios::binary) << weights.substr(0, 2000);
    LocalHttpServer server(served({{"model.safetensors", weights.substr(0, 1000)}}));
    DownloadState state;
    EXPECT_THROW(installHubModel(model_, server.origin(), store_, state), InstallError);
    EXPECT_FALSE(fs::exists(partial() / "model.safetensors"));
    try {
      installHubModel(model_, server.origin(), store_, state);
      ADD_FAILURE() << "installed";
    } catch (const InstallError& e) {
      EXPECT_NE(std::string(e.what()).find("smaller than"), std::string::npos) << e.what();
    }
  }
  // Damaged bytes kept from before are fetched afresh, once.
  fs::create_directories(partial());
  std::ofstream(partial() / "model.safetensors", std::ios::binary) << flipped;
  LocalHttpServer server(served());
  DownloadState state;
  installHubModel(model_, server.origin(), store_, state);
  expectInstalled();
}

TEST_F(HubInstallTest, CancelStopsBetweenBlocksAndTheNextInstallContinues) {
  LocalHttpServer slow(served(), true, 16 * 1024, 5ms);
  DownloadState state;
  std::optional<std::string> error;
  std::thread installer([&] {
    try {
      installHubModel(model_, slow.origin(), store_, state);
    } catch (const InstallError& e) {
      error = e.what();
    }
  });
  while (state.receivedBytes.load() < 200000) std::this_thread::sleep_for(1ms);
  const auto cancelledAt = std::chrono::steady_clock::now();
  state.cancelled = true;
  installer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "The model download was cancelled.");
  EXPECT_FALSE(fs::exists(target()));
  const auto kept = fs::file_size(partial() / "model.safetensors");
  EXPECT_GT(kept, 0u);

  LocalHttpServer server(served());
  DownloadState next;
  installHubModel(model_, server.origin(), store_, next);
  expectInstalled();
}

TEST_F(HubInstallTest, PartialDownloadsLeftForAMonthAreGivenUp) {
  LocalHttpServer server(served());
  server.cutNextAnswerAfter(0);
  DownloadState state;
  EXPECT_THROW(installHubModel(model_, server.origin(), store_, state), InstallError);
  ASSERT_TRUE(fs::exists(partial()));
  sweepStalePartials(store_);
  EXPECT_TRUE(fs::exists(partial())) << "a recent one stays for its resume";

  const auto old = fs::file_time_type::clock::now() - kPartialLifetime - std::chrono::hours(1);
  for (const auto& file : fs::directory_iterator(partial())) fs::last_write_time(file.path(), old);
  fs::last_write_time(partial(), old);
  {
    // Not while an install of the model runs.
    std::atomic<bool> never{false};
    ModelLock installing(models(), "owner--model.en", never);
    sweepStalePartials(store_);
    EXPECT_TRUE(fs::exists(partial()));
  }
  sweepStalePartials(store_);
  EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(HubInstallTest, ReplacesAnIncompleteDirectoryInOneStep) {
  fs::create_directories(target());
  std::ofstream(target() / "config.json") << "{}";
  LocalHttpServer server(served());
  DownloadState state;
  installHubModel(model_, server.origin(), store_, state);
  expectInstalled();
  EXPECT_FALSE(fs::exists(models() / (partial().filename().string() + ".replaced")));
}

TEST_F(HubInstallTest, RefusesUnsafeNamesAndAddresses) {
  HubModel escaping = model_;
  escaping.files[0].name = "../config.json";
  DownloadState state;
  EXPECT_THROW(installHubModel(escaping, "http://127.0.0.1:1", store_, state), InstallError);
  EXPECT_THROW(installHubModel(model_, "file:///etc", store_, state), InstallError);
  EXPECT_FALSE(fs::exists(store_));
}

TEST(HubEndpoint, IsTheMirrorWhenOneIsSet) {
  struct Case {
    std::optional<std::string> value;
    std::string endpoint;
  } cases[] = {
      {std::nullopt, "https://huggingface.co"},
      {"", "https://huggingface.co"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://mirror.example/hub//", "https://mirror.example/hub"},
  };
  for (const Case& c : cases) {
    if (c.value) {
      setenv("HF_ENDPOINT", c.value->c_str(), 1);
    } else {
      unsetenv("HF_ENDPOINT");
    }
    EXPECT_EQ(hubEndpoint(), c.endpoint) << c.value.value_or("(unset)");
  }
  unsetenv("HF_ENDPOINT");
  HubModel model{"openai/whisper-tiny.en", "abc", {{"config.json", 1, ""}}};
  EXPECT_EQ(hubFileUrl("http://m", model, model.files[0]),
            "http://m/openai/whisper-tiny.en/resolve/abc/config.json");
  EXPECT_EQ(model.directoryName(), "openai--whisper-tiny.en");
}

}  // namespace
}  // namespace speech::models
