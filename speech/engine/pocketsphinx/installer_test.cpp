#include "engine/pocketsphinx/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/pocketsphinx/model_store.h"
#include "engine/models/testing/http_server.h"

namespace speech::ps {
namespace {
namespace fs = std::filesystem;
using models::testing::LocalHttpServer;

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "installer-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    store_ = root_ / "store";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string manifest(const std::string& locale) const {
    return R"({"locale":")" + locale +
           R"(","acousticModel":"acoustic","dictionary":"words.dict","grammar":"words.gram"})";
  }
  std::string archive(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path path = root_ / "model.tar.gz";
    models::testing::writeTarGz(path, files);
    return models::testing::readFile(path);
  }
  std::string goodArchive(const std::string& locale = "de-DE") {
    return archive({{"de-model/manifest.json", manifest(locale)},
                    {"de-model/words.gram", "#JSGF V1.0;"},
                    {"de-model/words.dict", "hello HH AH L OW"},
                    {"de-model/acoustic/mdef", "m"}});
  }
  static CatalogueEntry entryFor(const std::string& url, const std::string& bytes) {
    return {"de-DE", url, static_cast<std::int64_t>(bytes.size()), sha256Hex(bytes)};
  }
  // The store holds nothing but finished models (no scratch directory).
  std::vector<std::string> storeEntries() const {
    std::vector<std::string> names;
    if (!fs::exists(store_)) return names;
    for (const auto& e : fs::directory_iterator(store_))
      names.push_back(e.path().filename().string());
    return names;
  }
  bool installed() const { return usableModels(store_).contains("de-DE"); }

  fs::path root_, store_;
};

TEST_F(InstallerTest, InstallsFromAnHttpServerWithByteProgress) {
  const std::string bytes = goodArchive();
  LocalHttpServer server(bytes);
  DownloadState state;
  installModel(entryFor(server.url("/de.tar.gz"), bytes), store_, state);
  EXPECT_TRUE(installed());
  EXPECT_EQ(state.receivedBytes.load(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(storeEntries(), std::vector<std::string>{"models"});
}

TEST_F(InstallerTest, InstallsFromAFileWithTheModelAtTheArchiveRoot) {
  const std::string bytes = archive({{"manifest.json", manifest("de-DE")},
                                     {"words.gram", "#JSGF V1.0;"},
                                     {"words.dict", "hello HH AH L OW"},
                                     {"acoustic/mdef", "m"}});
  DownloadState state;
  installModel(entryFor("file://" + (root_ / "model.tar.gz").string(), bytes), store_, state);
  EXPECT_TRUE(installed());
}

TEST_F(InstallerTest, ReplacesABrokenModelOfTheSameLocale) {
  fs::create_directories(store_ / "models" / "de-DE");
  std::ofstream(store_ / "models" / "de-DE" / "manifest.json") << "{broken";
  const std::string bytes = goodArchive();
  DownloadState state;
  installModel(entryFor("file://" + (root_ / "model.tar.gz").string(), bytes), store_, state);
  EXPECT_TRUE(installed());
  EXPECT_EQ(storeEntries(), std::vector<std::string>{"models"});
}

TEST_F(InstallerTest, FailuresLeaveNothingBehind) {
  const std::string bytes = goodArchive();
  LocalHttpServer server(bytes);
  CatalogueEntry wrongSum = entryFor(server.url("/de.tar.gz"), bytes);
  wrongSum.sha256 = sha256Hex("something else");
  CatalogueEntry tooShort = entryFor(server.url("/de.tar.gz"), bytes);
  tooShort.size += 1;
  CatalogueEntry tooLong = entryFor(server.url("/de.tar.gz"), bytes);
  tooLong.size -= 1;
  const std::string otherLocale = goodArchive("fr-FR");
  const std::string escaping = archive({{"../escape/manifest.json", manifest("de-DE")}});
  const std::string notAnArchive = "plain text, not an archive";
  std::ofstream(root_ / "other.tar.gz", std::ios::binary) << otherLocale;
  std::ofstream(root_ / "escape.tar.gz", std::ios::binary) << escaping;
  std::ofstream(root_ / "text.bin", std::ios::binary) << notAnArchive;
  // File addresses of what is not a regular file: a FIFO that no one writes
  // to (its open used to wait for ever, deaf to a cancel), a link to it, a
  // device that never ends and a directory.
  const fs::path fifo = root_ / "fifo.tar.gz";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink(fifo, root_ / "link.tar.gz");
  // Should the open wait after all, a writer lets it go on after 20 s.
  std::jthread unblock([&](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    if (never.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; })) return;
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  });
  const std::string notRegular = " is not a regular file.";
  struct Case {
    const char* name;
    CatalogueEntry entry;
    std::string message;
  } cases[] = {
      {"checksum", wrongSum, "The model archive does not match its checksum."},
      {"shorter than listed", tooShort, "The model archive is smaller than the catalogue says."},
      {"longer than listed", tooLong, "The model archive is larger than the catalogue says."},
      {"not found", entryFor(server.url("/missing"), bytes), "The model download failed: "},
      {"no server", entryFor("http://127.0.0.1:1/x", bytes), "The model download failed: "},
      {"model of another locale",
       entryFor("file://" + (root_ / "other.tar.gz").string(), otherLocale),
       "The model archive holds no usable model for de-DE."},
      {"entry outside the directory",
       entryFor("file://" + (root_ / "escape.tar.gz").string(), escaping),
       "The model archive could not be unpacked: "},
      {"not an archive", entryFor("file://" + (root_ / "text.bin").string(), notAnArchive),
       "The model archive could not be unpacked: "},
      {"a FIFO", entryFor("file://" + fifo.string(), bytes),
       ("The model download failed: " + fifo.string() + notRegular)},
      {"a link to a FIFO", entryFor("file://" + (root_ / "link.tar.gz").string(), bytes),
       ("The model download failed: " + (root_ / "link.tar.gz").string() + notRegular)},
      {"a device", entryFor("file:///dev/zero", bytes),
       "The model download failed: /dev/zero is not a regular file."},
      {"a directory", entryFor("file://" + root_.string(), bytes),
       ("The model download failed: " + root_.string() + notRegular)},
      {"a missing file", entryFor("file://" + (root_ / "missing").string(), bytes),
       ("The model download failed: cannot open " + (root_ / "missing").string() +
        ": No such file or directory.")},
  };
  for (const Case& c : cases) {
    DownloadState state;
    const auto start = std::chrono::steady_clock::now();
    try {
      installModel(c.entry, store_, state);
      ADD_FAILURE() << c.name << ": installed";
    } catch (const InstallError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.name << ": " << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    EXPECT_FALSE(installed()) << c.name;
    for (const std::string& name : storeEntries()) EXPECT_EQ(name, "models") << c.name;
    if (fs::exists(store_ / "models")) {
      EXPECT_TRUE(fs::is_empty(store_ / "models")) << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "escape"));
}

TEST_F(InstallerTest, SweepsTheScratchOfEndedInstallsButNotOfRunningOnes) {
  // Beside the models: an ended install's scratch (free), a running one's
  // (locked, here by this process), one just being made and one that a
  // process killed while making it left an hour ago. In the store: scratch
  // of the earlier layout, with a free lock file.
  const fs::path models = store_ / "models";
  for (const char* name : {".install-ended", ".install-running", ".new-fresh", ".new-old"}) {
    fs::create_directories(models / name);
  }
  fs::create_directories(store_ / ".install-earlier");
  std::ofstream(store_ / ".install-earlier" / "lock");
  std::ofstream(models / ".install-ended" / "archive") << "part of a download";
  fs::last_write_time(models / ".new-old",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  int held = ::open((models / ".install-running").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  sweepAbandonedInstalls(store_);
  ::close(held);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(models)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".install-running", ".new-fresh"}));
  EXPECT_EQ(storeEntries(), std::vector<std::string>{"models"});
}

TEST_F(InstallerTest, CancelStopsASlowDownloadAndLeavesNothing) {
  const std::string bytes = goodArchive() + std::string(200000, 'x');  // about 20 s at this pace
  LocalHttpServer server(bytes, 1000, std::chrono::milliseconds(100));
  DownloadState state;
  std::thread canceller([&] {
    while (state.receivedBytes.load() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state.cancelled = true;
  });
  EXPECT_THROW(
      {
        try {
          installModel(entryFor(server.url("/de.tar.gz"), bytes), store_, state);
        } catch (const InstallError& e) {
          EXPECT_STREQ(e.what(), "The model download was cancelled.");
          throw;
        }
      },
      InstallError);
  canceller.join();
  EXPECT_LT(state.receivedBytes.load(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_FALSE(installed());
  EXPECT_EQ(storeEntries(), std::vector<std::string>{"models"});
}

}  // namespace
}  // namespace speech::ps
