// build/bin/orvane-speech on the pocketsphinx engine, end to end, against
// the model store: stores behind symlinks or with the models on a file
// system of their own, archives it must refuse or survive, model files that
// are not what they seem, installs cut short, and the reservations file
// shared by several processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "engine/models/download.h"
#include "engine/models/testing/http_server.h"
#include "pocketsphinx_world.h"
#include "speech_process.h"

namespace pstest {
namespace {
namespace fs = std::filesystem;
using speech::models::sha256Hex;
using speech::models::testing::ArchiveEntry;
using speech::models::testing::ArchiveFormat;
using speech::models::testing::LocalHttpServer;
using speech::models::testing::readFile;
using speechtest::expectCleanEnd;
using speechtest::SpeechProcess;
using namespace std::chrono_literals;
using Kind = ArchiveEntry::Kind;

#define NEEDS_WORLD(world) \
  if (!(world).missing().empty()) GTEST_SKIP() << (world).missing()

json request(const std::string& id, const std::string& command, const std::string& language) {
  return {{"id", id}, {"command", command}, {"languages", {language}}};
}

json transcribe(const std::string& id, const std::string& path, const std::string& language) {
  json r = request(id, "transcribe", language);
  r["filePath"] = path;
  return r;
}

// The final reply of `id`, after any progress events.
json finalReply(SpeechProcess& process, const std::string& id) {
  while (std::optional<json> r = process.next(60000ms)) {
    if ((*r)["id"] == id && !r->contains("event")) return *r;
  }
  return json{{"missing", id}};
}

json catalogueEntry(const std::string& locale, const std::string& url, const std::string& bytes) {
  return {{"locale", locale}, {"url", url}, {"size", bytes.size()}, {"sha256", sha256Hex(bytes)}};
}

// Writes an archive in the world and lists it in the catalogue as `locale`
// with a file URL; returns the catalogue entry.
json offer(const PocketsphinxWorld& world, const std::string& locale,
           const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::tarGz) {
  const fs::path path = world.dir() / ("offered-" + locale);
  speech::models::testing::writeArchive(path, entries, format);
  json entry = catalogueEntry(locale, "file://" + path.string(), readFile(path));
  world.catalogue(json::array({entry}));
  return entry;
}

// Names of the scratch directories of installs in the store.
std::vector<std::string> scratch(const PocketsphinxWorld& world) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::path& dir : {world.store(), world.store() / "models"}) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(".install-") || name.starts_with(".new-")) names.push_back(name);
    }
  }
  return names;
}

std::string noise(std::size_t bytes) {
  std::string text(bytes, '\0');
  std::mt19937 random(7);
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// A tmpfs mounted for the life of the object; mounted() false when the
// system refuses (not root, or in a container without the right).
class TmpfsMount {
 public:
  explicit TmpfsMount(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64m") == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(ModelStore, InstallsAndTranscribesInStoresBehindSymlinksAndOnOtherFileSystems) {
  enum class Layout { dataHomeLink, localShareLink, modelsMount };
  struct Case {
    const char* name;
    Layout layout;
  } cases[] = {
      {"XDG_DATA_HOME is a symlink", Layout::dataHomeLink},
      {"~/.local/share is a symlink", Layout::localShareLink},
      {"models/ is a file system of its own", Layout::modelsMount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PocketsphinxWorld world;
    NEEDS_WORLD(world);
    std::map<std::string, std::string> env = world.env();
    std::unique_ptr<TmpfsMount> mount;
    if (c.layout == Layout::dataHomeLink) {
      fs::create_directory_symlink(world.dir() / "xdg", world.dir() / "data-link");
      env = {{"XDG_DATA_HOME", (world.dir() / "data-link").string()}};
    } else if (c.layout == Layout::localShareLink) {
      fs::create_directories(world.dir() / "home" / ".local");
      fs::create_directory_symlink(world.dir() / "xdg", world.dir() / "home" / ".local" / "share");
      env = {{"XDG_DATA_HOME", ""}, {"HOME", (world.dir() / "home").string()}};
    } else {
      mount = std::make_unique<TmpfsMount>(world.store() / "models");
      if (!mount->mounted()) {
        std::cout << "[ SKIPPED  ] " << c.name << ": mounting a tmpfs was refused here\n";
        continue;
      }
    }
    offer(world, "en-GB", PocketsphinxWorld::modelEntries("en-GB", "en-GB"));
    const std::string speech = world.speak(kSentences[1], 16000, 1, "gb.wav");
    SpeechProcess process(env, ORVANE_SPEECH_BIN);
    process.send(request("i", "install", "en-GB"));
    json installed = finalReply(process, "i");
    EXPECT_EQ(installed["result"]["state"], "ready") << installed.dump();
    process.send(transcribe("t", speech, "en-GB"));
    json transcript = finalReply(process, "t");
    EXPECT_EQ(transcript["result"]["text"], kSentences[1]) << transcript.dump();
    expectCleanEnd(process);
    EXPECT_EQ(scratch(world), std::vector<std::string>{});
  }
}

TEST(ModelStore, ArchivesItRefusesOrInstalls) {
  const std::string m = "m/";
  auto model = [&](std::vector<ArchiveEntry> more) {
    std::vector<ArchiveEntry> entries = PocketsphinxWorld::placeholderEntries("en-GB", "m");
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  auto withManifest = [&](json manifest) {
    std::vector<ArchiveEntry> entries = PocketsphinxWorld::placeholderEntries("en-GB", "m");
    entries[0].content = manifest.dump();
    return entries;
  };
  const json manifest = {{"locale", "en-GB"},
                         {"acousticModel", "acoustic"},
                         {"dictionary", "words.dict"},
                         {"grammar", "sentences.gram"}};
  json absolute = manifest;
  absolute["acousticModel"] = "/usr/share/pocketsphinx/model/en-us/en-us";
  json upward = manifest;
  upward["dictionary"] = "../m/words.dict";
  // The dictionary as a second name of another file, as GNU tar writes it.
  std::vector<ArchiveEntry> hardLinked = PocketsphinxWorld::placeholderEntries("en-GB", "m");
  hardLinked[2].name = "m/first.dict";
  hardLinked.push_back({Kind::hardlink, "m/words.dict", "m/first.dict", 0});

  // Many entries of no data, and names nested deep.
  std::vector<ArchiveEntry> emptyFiles = PocketsphinxWorld::placeholderEntries("en-GB", "m");
  for (int i = 0; i < 60000; ++i) emptyFiles.push_back({Kind::file, m + std::to_string(i), "", 0});
  std::vector<ArchiveEntry> ownDirectories = PocketsphinxWorld::placeholderEntries("en-GB", "m");
  for (int i = 0; i < 5000; ++i) {
    ownDirectories.push_back({Kind::file, m + "d" + std::to_string(i) + "/f", "", 0});
  }
  auto nested = [&](int levels) {
    std::string name = "m";
    for (int i = 2; i < levels; ++i) name += "/d";
    return model({{Kind::file, name + "/f", "deep", 0}});
  };

  const std::string unpackFailure = "The model archive could not be unpacked: ";
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    ArchiveFormat format;
    const char* refusal;  // start of the error message; null: installs
    std::int64_t unpackedSize = 0;
  } cases[] = {
      {"tar.gz", model({}), ArchiveFormat::tarGz, nullptr},
      {"tar.xz", model({}), ArchiveFormat::tarXz, nullptr},
      {"tar.bz2", model({}), ArchiveFormat::tarBz2, nullptr},
      {"tar.zst", model({}), ArchiveFormat::tarZst, nullptr},
      {"zip", model({}), ArchiveFormat::zip, nullptr},
      {"hard link within the archive", hardLinked, ArchiveFormat::tarGz, nullptr},
      {"tar.lz4", model({}), ArchiveFormat::tarLz4, unpackFailure.c_str()},
      {"7-zip", model({}), ArchiveFormat::sevenZip, unpackFailure.c_str()},
      {"cpio", model({}), ArchiveFormat::cpio, unpackFailure.c_str()},
      {"symlink to a device", model({{Kind::symlink, m + "acoustic/noisedict", "/dev/zero", 0}}),
       ArchiveFormat::tarGz,
       "The model archive could not be unpacked: it holds the symbolic link m/acoustic/noisedict."},
      {"symlink inside the model", model({{Kind::symlink, m + "other.dict", "words.dict", 0}}),
       ArchiveFormat::tarGz,
       "The model archive could not be unpacked: it holds the symbolic link m/other.dict."},
      {"model directory as a symlink",
       {{Kind::symlink, "m", "/tmp", 0}},
       ArchiveFormat::tarGz,
       "The model archive could not be unpacked: it holds the symbolic link m."},
      {"hard link to a file outside", model({{Kind::hardlink, m + "passwd", "/etc/passwd", 0}}),
       ArchiveFormat::tarGz,
       "The model archive could not be unpacked: the hard link m/passwd does not lead to a file of "
       "the archive."},
      {"hard link upward", model({{Kind::hardlink, m + "up", "../m/words.dict", 0}}),
       ArchiveFormat::tarGz,
       "The model archive could not be unpacked: the hard link m/up does not lead to a file of the "
       "archive."},
      {"FIFO", model({{Kind::fifo, m + "acoustic/noisedict", "", 0}}), ArchiveFormat::tarGz,
       "The model archive could not be unpacked: it holds the special file m/acoustic/noisedict."},
      {"manifest with an absolute path", withManifest(absolute), ArchiveFormat::tarGz,
       "The model's manifest names a file outside the model."},
      {"manifest with ..", withManifest(upward), ArchiveFormat::tarGz,
       "The model's manifest names a file outside the model."},
      {"zeros past the default limit", model({{Kind::zeros, m + "zeros", "", 40LL << 20}}),
       ArchiveFormat::tarZst,
       "The model archive could not be unpacked: it unpacks to more than 16777216 bytes."},
      {"60,000 empty files", emptyFiles, ArchiveFormat::tarGz,
       "The model archive could not be unpacked: it holds more than 10000 entries."},
      {"5,000 files in directories of their own", ownDirectories, ArchiveFormat::tarGz,
       "The model archive could not be unpacked: it holds more than 10000 entries."},
      {"a name 32 levels deep", nested(32), ArchiveFormat::tarGz, nullptr},
      {"a name 33 levels deep", nested(33), ArchiveFormat::tarGz,
       "The model archive could not be unpacked: it holds a path more than 32 levels deep."},
      {"past the catalogue's unpackedSize",
       model({{Kind::file, m + "pad", std::string(5000, 'p'), 0}}), ArchiveFormat::tarGz,
       "The model archive could not be unpacked: it unpacks to more than 4096 bytes.", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PocketsphinxWorld world;
    NEEDS_WORLD(world);
    json entry = offer(world, "en-GB", c.entries, c.format);
    if (c.unpackedSize > 0) {
      entry["unpackedSize"] = c.unpackedSize;
      world.catalogue(json::array({entry}));
    }
    SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
    process.send(request("i", "install", "en-GB"));
    json reply = finalReply(process, "i");
    if (!c.refusal) {
      EXPECT_EQ(reply["result"]["state"], "ready") << reply.dump();
    } else {
      EXPECT_EQ(reply["error"]["code"], "NATIVE_SPEECH_ERROR") << reply.dump();
      EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with(c.refusal))
          << reply.dump();
      EXPECT_FALSE(fs::exists(fs::symlink_status(world.store() / "models" / "en-GB")));
    }
    expectCleanEnd(process);
    EXPECT_EQ(scratch(world), std::vector<std::string>{});
  }
}

TEST(ModelStore, AHugeCompressedEntryStopsAtTheLimitOrAtCancel) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  // 16 GiB of zeros in about 16 MB.
  const std::int64_t huge = (16LL << 30) - 1024;
  const fs::path bomb = world.dir() / "bomb.tar.gz";
  speech::models::testing::writeZeroBomb(bomb, "m/zeros", huge);
  json entry = catalogueEntry("en-GB", "file://" + bomb.string(), readFile(bomb));
  world.catalogue(json::array({entry}));

  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(request("limit", "install", "en-GB"));
  json refused = finalReply(process, "limit");
  EXPECT_EQ(refused["error"]["message"],
            "The model archive could not be unpacked: it unpacks to more than " +
                std::to_string(10 * fs::file_size(bomb)) + " bytes.")
      << refused.dump();
  EXPECT_EQ(scratch(world), std::vector<std::string>{});

  // Allowed to unpack whole, the entry is cancelled while it is written.
  entry["unpackedSize"] = 32LL << 30;
  world.catalogue(json::array({entry}));
  process.send(request("i", "install", "en-GB"));
  std::optional<json> first = process.next(30000ms);
  ASSERT_TRUE(first);
  std::optional<fs::path> zeros;
  for (int i = 0; i < 600 && !zeros; ++i) {
    std::this_thread::sleep_for(50ms);
    for (const std::string& name : scratch(world)) {
      fs::path file = world.store() / "models" / name / "model" / "m" / "zeros";
      std::error_code ec;
      if (fs::file_size(file, ec) > 0 && !ec) zeros = file;
    }
  }
  ASSERT_TRUE(zeros) << "the entry never started to unpack";
  process.send({{"id", "c"}, {"command", "cancel"}, {"targetId", "i"}});
  // The file's largest size seen until it is removed with the scratch.
  std::uintmax_t largest = 0;
  for (std::error_code ec; !ec; std::this_thread::sleep_for(20ms)) {
    const std::uintmax_t size = fs::file_size(*zeros, ec);
    if (!ec) largest = std::max(largest, size);
  }
  std::optional<json> reply = finalReply(process, "i");
  EXPECT_EQ((*reply)["error"]["code"], "CANCELLED") << reply->dump();
  EXPECT_LT(largest, static_cast<std::uintmax_t>(huge / 2))
      << "the entry was unpacked whole before the cancel";
  expectCleanEnd(process);
  EXPECT_EQ(scratch(world), std::vector<std::string>{});
}

TEST(ModelStore, AnInstallCutShortLeavesNoScratch) {
  enum class Ending { endOfInput, killedThenRestarted };
  for (Ending ending : {Ending::endOfInput, Ending::killedThenRestarted}) {
    SCOPED_TRACE(ending == Ending::endOfInput ? "end of input" : "killed, then a new process");
    PocketsphinxWorld world;
    NEEDS_WORLD(world);
    std::vector<ArchiveEntry> entries = PocketsphinxWorld::placeholderEntries("en-GB", "m");
    entries.push_back({Kind::file, "m/padding.bin", noise(400000), 0});
    const fs::path path = world.dir() / "slow.tar.gz";
    speech::models::testing::writeArchive(path, entries);
    const std::string bytes = readFile(path);
    LocalHttpServer server(bytes, 1000, 100ms);  // over a minute in full
    world.catalogue(json::array({catalogueEntry("en-GB", server.url("/en-GB.tar.gz"), bytes)}));

    SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
    process.send(request("i", "install", "en-GB"));
    std::optional<json> first = process.next(30000ms);
    ASSERT_TRUE(first);
    auto live = [&] {
      std::vector<std::string> names = scratch(world);
      return names.size() == 1 && names[0].starts_with(".install-");
    };
    for (int i = 0; i < 200 && !live(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(live());
    if (ending == Ending::endOfInput) {
      SpeechProcess::Ending end = process.finish(30000ms);
      EXPECT_EQ(end.exitStatus, 0);
      // The install's one final reply is written before the process ends.
      std::istringstream rest(end.restOfOutput);
      int finals = 0;
      for (std::string line; std::getline(rest, line);) {
        json reply = json::parse(line);
        if (!reply.contains("event")) {
          ++finals;
          EXPECT_EQ(reply["error"]["code"], "CANCELLED") << line;
        }
      }
      EXPECT_EQ(finals, 1) << end.restOfOutput;
      EXPECT_EQ(scratch(world), std::vector<std::string>{});
    } else {
      ::kill(process.pid(), SIGKILL);
      process.finish(30000ms);
      EXPECT_EQ(scratch(world).size(), 1u) << "a killed process cannot clean up";
      SpeechProcess next(world.env(), ORVANE_SPEECH_BIN);
      next.send(request("s", "status", "en-GB"));
      EXPECT_EQ(finalReply(next, "s")["result"]["state"], "needs-download");
      expectCleanEnd(next);
      EXPECT_EQ(scratch(world), std::vector<std::string>{});
    }
  }
}

TEST(ModelStore, TwoProcessesInstallingOneLocaleBothSucceed) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  offer(world, "en-GB", PocketsphinxWorld::placeholderEntries("en-GB", "m"));
  SpeechProcess a(world.env(), ORVANE_SPEECH_BIN);
  SpeechProcess b(world.env(), ORVANE_SPEECH_BIN);
  a.send(request("a", "install", "en-GB"));
  b.send(request("b", "install", "en-GB"));
  EXPECT_EQ(finalReply(a, "a")["result"]["state"], "ready");
  EXPECT_EQ(finalReply(b, "b")["result"]["state"], "ready");
  expectCleanEnd(a);
  expectCleanEnd(b);
  EXPECT_EQ(scratch(world), std::vector<std::string>{});
}

TEST(ModelStore, ModelFilesThatAreNotRegularFilesInsideTheModelAreNotLoaded) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const fs::path debian = "/usr/share/pocketsphinx/model/en-us";
  struct Case {
    const char* locale;
    const char* file;
    const char* what;  // end of the message
  } cases[] = {
      {"en-AU", "noisedict", "is not a regular file."},         // a link to /dev/zero
      {"en-NZ", "noisedict", "is not a regular file."},         // a FIFO
      {"en-IE", "mdef", "leads outside its model directory."},  // a link to a file elsewhere
  };
  for (const Case& c : cases) {
    const fs::path dir = world.store() / "models" / c.locale;
    fs::create_directories(dir / "acoustic");
    for (const auto& file : fs::directory_iterator(debian / "en-us")) {
      fs::copy_file(file.path(), dir / "acoustic" / file.path().filename());
    }
    const fs::path target = dir / "acoustic" / c.file;
    fs::remove(target);
    if (std::string(c.locale) == "en-AU") fs::create_symlink("/dev/zero", target);
    if (std::string(c.locale) == "en-NZ") {
      ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
    }
    if (std::string(c.locale) == "en-IE") fs::create_symlink(debian / "en-us" / c.file, target);
    std::ofstream(dir / "manifest.json") << json{
        {"locale", c.locale},
        {"acousticModel", "acoustic"},
        {"dictionary", (debian / "cmudict-en-us.dict").string()},
        {"grammar", "sentences.gram"}}.dump();
    std::ofstream(dir / "sentences.gram") << PocketsphinxWorld::grammar();
  }
  const std::string speech = world.speak(kSentences[0], 16000, 1, "s.wav");
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    process.send(transcribe(c.locale, speech, c.locale));
    json reply = finalReply(process, c.locale);
    EXPECT_EQ(reply["error"]["code"], "NATIVE_SPEECH_ERROR") << reply.dump();
    const std::string message = reply["error"]["message"].get<std::string>();
    EXPECT_NE(message.find(std::string("/acoustic/") + c.file + " " + c.what), std::string::npos)
        << message;
  }
  // Nothing is left busy.
  process.send(transcribe("en", speech, "en-US"));
  EXPECT_EQ(finalReply(process, "en")["result"]["text"], kSentences[0]);
  expectCleanEnd(process);
}

// A store model the library cannot load (its acoustic model a placeholder)
// is refused with an error; loading it, for a warm-up after a ready status
// or for a transcription, never ends the process.
TEST(ModelStore, ADamagedModelIsRefusedAndNeverEndsTheProcess) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const fs::path dir = world.store() / "models" / "en-GB";
  for (const ArchiveEntry& entry : PocketsphinxWorld::placeholderEntries("en-GB", "m")) {
    const fs::path path = dir / entry.name.substr(2);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << entry.content;
  }
  const std::string speech = world.speak(kSentences[0], 16000, 1, "s.wav");
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(request("s", "status", "en-GB"));
  EXPECT_EQ(finalReply(process, "s")["result"]["ready"], true);
  process.send(transcribe("t", speech, "en-GB"));
  json reply = finalReply(process, "t");
  EXPECT_EQ(reply["error"]["code"], "NATIVE_SPEECH_ERROR") << reply.dump();
  EXPECT_EQ(reply["error"]["message"], "The speech model for en-GB cannot be loaded.");
  process.send(transcribe("en", speech, "en-US"));
  EXPECT_EQ(finalReply(process, "en")["result"]["text"], kSentences[0]);
  expectCleanEnd(process);
}

const std::vector<std::string> kTwelveLocales = {"de-DE", "fr-FR", "es-ES", "it-IT",
                                                 "nl-NL", "pt-PT", "pl-PL", "sv-SE",
                                                 "da-DK", "fi-FI", "cs-CZ", "el-GR"};

// A catalogue of the twelve locales whose downloads fail at once: an
// install reserves its locale, then fails.
void unreachableCatalogue(const PocketsphinxWorld& world) {
  json models = json::array();
  for (const std::string& locale : kTwelveLocales) {
    models.push_back({{"locale", locale},
                      {"url", "http://127.0.0.1:1/m"},
                      {"size", 10},
                      {"sha256", std::string(64, '0')}});
  }
  world.catalogue(models);
}

json reservationsFile(const PocketsphinxWorld& world) {
  return json::parse(readFile(world.store() / "reservations.json"), nullptr, false);
}

TEST(ModelStore, TwelveProcessesReservingAndReleasingAtOnceLoseNothing) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  unreachableCatalogue(world);
  // A reservation of another program's process stays throughout.
  std::ofstream(world.store() / "reservations.json") << R"(["zz-ZZ"])";
  std::vector<std::unique_ptr<SpeechProcess>> processes;
  for (std::size_t i = 0; i < kTwelveLocales.size(); ++i) {
    processes.push_back(std::make_unique<SpeechProcess>(world.env(), ORVANE_SPEECH_BIN));
  }
  for (std::size_t i = 0; i < processes.size(); ++i) {
    processes[i]->send(request("i", "install", kTwelveLocales[i]));
  }
  for (auto& p : processes) {
    json reply = finalReply(*p, "i");
    EXPECT_TRUE(
        reply["error"]["message"].get<std::string>().starts_with("The model download failed"))
        << reply.dump();
  }
  json all = json::array({"zz-ZZ"});
  for (const std::string& locale : kTwelveLocales) all.push_back(locale);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(reservationsFile(world), all);
  for (auto& p : processes) p->closeInput();
  for (auto& p : processes) EXPECT_EQ(p->finish(30000ms).exitStatus, 0);
  EXPECT_EQ(reservationsFile(world), json::array({"zz-ZZ"}));
}

TEST(ModelStore, ADamagedReservationsFileIsMovedAsideNeverOverwritten) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  unreachableCatalogue(world);
  const std::string truncated = R"(["zz-ZZ","fr)";
  std::ofstream(world.store() / "reservations.json") << truncated;
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(request("first", "install", "de-DE"));
  json first = finalReply(process, "first");
  EXPECT_EQ(first["error"]["code"], "NATIVE_SPEECH_ERROR");
  const std::string message = first["error"]["message"];
  EXPECT_TRUE(message.starts_with("The reservations file was damaged; it was moved to " +
                                  (world.store() / "reservations.damaged-").string()))
      << message;
  const fs::path aside =
      message.substr(message.find(world.store().string()),
                     message.find(".json ") + 5 - message.find(world.store().string()));
  EXPECT_EQ(readFile(aside), truncated);
  // The next command starts a new file.
  process.send(request("second", "install", "de-DE"));
  EXPECT_TRUE(finalReply(process, "second")["error"]["message"].get<std::string>().starts_with(
      "The model download failed"));
  EXPECT_EQ(reservationsFile(world), json::array({"de-DE"}));
  expectCleanEnd(process);
  EXPECT_EQ(reservationsFile(world), json::array());
}

// Another process holds the reservations' lock and never lets go. A
// reservation waiting for it ends with a "cancel" and with the end of input
// (its reply written first); a release at the end of input waits for it
// until the shutdown's deadline (10 s) only, the reservation then staying.
TEST(ModelStore, AStalledPeerOnTheReservationsLockHoldsNoProcess) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  unreachableCatalogue(world);
  const fs::path lockFile = world.store() / "reservations.lock";
  const json cancelled = {{"code", "CANCELLED"}, {"message", "Native speech was cancelled."}};
  {
    const int peer = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(peer, LOCK_EX), 0);
    SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
    process.send(request("a", "install", "de-DE"));
    EXPECT_FALSE(process.next(1000ms)) << "the reservation did not wait for the lock";
    process.send({{"id", "c"}, {"command", "cancel"}, {"targetId", "a"}});
    EXPECT_EQ(finalReply(process, "a"), json({{"id", "a"}, {"error", cancelled}}));
    process.send(request("b", "install", "de-DE"));
    EXPECT_FALSE(process.next(1000ms));
    const auto start = std::chrono::steady_clock::now();
    SpeechProcess::Ending end = process.finish(30000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(json::parse(end.restOfOutput, nullptr, false),
              json({{"id", "b"}, {"error", cancelled}}))
        << end.restOfOutput;
    ::close(peer);
    EXPECT_FALSE(fs::exists(world.store() / "reservations.json"));
  }
  {
    SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
    process.send(request("i", "install", "de-DE"));
    EXPECT_TRUE(finalReply(process, "i")["error"]["message"].get<std::string>().starts_with(
        "The model download failed"));
    EXPECT_EQ(reservationsFile(world), json::array({"de-DE"}));
    const int peer = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(peer, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    SpeechProcess::Ending end = process.finish(30000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(end.restOfOutput, "");
    EXPECT_EQ(end.err, "");
    ::close(peer);
    EXPECT_EQ(reservationsFile(world), json::array({"de-DE"}));
  }
}

// The data directory a command needs is made when missing, with mode 0700
// (also a set XDG_DATA_HOME whose parent exists); a home that does not
// exist never is.
TEST(ModelStore, MissingDataDirectoriesAsATable) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const std::string speech = world.speak(kSentences[2], 16000, 1, "h.wav");
  const fs::path home = world.dir() / "no-such-home";
  const fs::path data = world.dir() / "new-data";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path made;      // the directory made with mode 0700; empty: none
    fs::path notMade;   // a directory that must not exist afterwards
    const char* error;  // the transcription's error message; null: transcribed
  } cases[] = {
      {"HOME missing",
       {{"XDG_DATA_HOME", ""}, {"HOME", home.string()}},
       {},
       home,
       "The model store cannot be made: %s is not an existing directory."},
      {"XDG_DATA_HOME missing, its parent there",
       {{"XDG_DATA_HOME", data.string()}},
       data,
       {},
       nullptr},
      {"XDG_DATA_HOME and its parent missing",
       {{"XDG_DATA_HOME", (home / "data").string()}},
       {},
       home,
       "The model store cannot be made: %s is not an existing directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechProcess process(c.env, ORVANE_SPEECH_BIN);
    process.send(request("s", "status", "en-US"));
    EXPECT_EQ(finalReply(process, "s")["result"]["state"], "ready");
    process.send(transcribe("t", speech, "en-US"));
    json reply = finalReply(process, "t");
    if (c.error) {
      std::string message = c.error;
      message.replace(message.find("%s"), 2, home.string());
      EXPECT_EQ(reply, json({{"id", "t"},
                             {"error", {{"code", "NATIVE_SPEECH_ERROR"}, {"message", message}}}}));
    } else {
      EXPECT_TRUE(reply.contains("result")) << reply.dump();  // the system's model
    }
    expectCleanEnd(process);
    if (!c.made.empty()) {
      EXPECT_EQ(fs::status(c.made).permissions(), fs::perms::owner_all);
      EXPECT_TRUE(fs::is_directory(c.made / "orvane-speech"));
    }
    if (!c.notMade.empty()) {
      EXPECT_FALSE(fs::exists(c.notMade));
    }
  }
}

}  // namespace
}  // namespace pstest
