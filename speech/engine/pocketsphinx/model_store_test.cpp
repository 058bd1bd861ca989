#include "engine/pocketsphinx/model_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace speech::ps {
namespace {
namespace fs = std::filesystem;

class ModelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "model-store-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }

  // A model directory with every file it names present, unless `complete` is
  // false (then the dictionary is missing).
  fs::path model(const std::string& dirName, const std::string& locale, bool complete = true) {
    fs::path dir = root_ / "models" / dirName;
    fs::create_directories(dir / "acoustic");
    std::ofstream(dir / "acoustic" / "mdef") << "m";
    std::ofstream(dir / "words.gram") << "#JSGF V1.0;";
    if (complete) std::ofstream(dir / "words.dict") << "a AH";
    write(dir,
          R"({"locale":")" + locale +
              R"(","acousticModel":"acoustic","dictionary":"words.dict","grammar":"words.gram"})");
    return dir;
  }
  void write(const fs::path& dir, const std::string& manifest) {
    fs::create_directories(dir);
    std::ofstream(dir / "manifest.json") << manifest;
  }

  fs::path root_;
};

TEST_F(ModelStoreTest, ManifestsAsATable) {
  struct Case {
    const char* manifest;
    bool valid;
  } cases[] = {
      {R"({"locale":"de-DE","acousticModel":"a","dictionary":"d","languageModel":"l"})", true},
      {R"({"locale":"de-DE","acousticModel":"/abs/a","dictionary":"d","grammar":"g"})", true},
      {R"({"locale":"de-DE","acousticModel":"a","dictionary":"d",)"
       R"("languageModel":"l","grammar":"g"})",
       false},
      {R"({"locale":"de-DE","acousticModel":"a","dictionary":"d"})", false},
      {R"({"locale":"de-DE","acousticModel":5,"dictionary":"d","grammar":"g"})", false},
      {R"({"acousticModel":"a","dictionary":"d","grammar":"g"})", false},
      {R"(["not an object"])", false},
      {R"({"locale":"de-DE",)", false},
  };
  for (const Case& c : cases) {
    write(root_ / "m", c.manifest);
    std::optional<Model> model = readManifest(root_ / "m");
    EXPECT_EQ(model.has_value(), c.valid) << c.manifest;
  }
  write(root_ / "m",
        R"({"locale":"de-DE","acousticModel":"/abs/a","dictionary":"d","grammar":"g"})");
  Model m = *readManifest(root_ / "m");
  EXPECT_EQ(m.acousticModel, fs::path("/abs/a"));
  EXPECT_EQ(m.dictionary, root_ / "m" / "d");
  EXPECT_EQ(m.grammar, root_ / "m" / "g");
  EXPECT_FALSE(readManifest(root_ / "nowhere"));
}

TEST_F(ModelStoreTest, OnlyCompleteModelsUnderTheirOwnLocaleCount) {
  model("de-DE", "de-DE");
  model("fr-FR", "fr-FR", /*complete=*/false);
  model("it-IT", "es-ES");  // a manifest naming another locale
  model(".install-abc", ".install-abc");
  std::map<std::string, Model> models = usableModels(root_);
  EXPECT_TRUE(models.contains("de-DE"));
  EXPECT_FALSE(models.contains("fr-FR"));
  EXPECT_FALSE(models.contains("it-IT"));
  EXPECT_FALSE(models.contains("es-ES"));
  EXPECT_EQ(models.count(".install-abc"), 0u);
}

TEST_F(ModelStoreTest, AStoreModelForEnUsTakesThePlaceOfTheSystemOne) {
  std::optional<Model> system = systemModel();
  if (!system) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  EXPECT_EQ(usableModels(std::nullopt).at("en-US").languageModel, system->languageModel);
  fs::path dir = model("en-US", "en-US");
  EXPECT_EQ(usableModels(root_).at("en-US").grammar, dir / "words.gram");
}

TEST_F(ModelStoreTest, StoreDirectoryFollowsXdgThenHome) {
  const char* oldXdg = getenv("XDG_DATA_HOME");
  const char* oldHome = getenv("HOME");
  std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(storeDirectoryFromEnvironment(), fs::path("/data/orvane-speech"));
  setenv("XDG_DATA_HOME", "relative/data", 1);  // ignored, as XDG says
  EXPECT_EQ(storeDirectoryFromEnvironment(), fs::path("/home/someone/.local/share/orvane-speech"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(storeDirectoryFromEnvironment(), fs::path("/home/someone/.local/share/orvane-speech"));
  unsetenv("HOME");
  EXPECT_FALSE(storeDirectoryFromEnvironment());
  oldXdg ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

TEST_F(ModelStoreTest, StoreDirectoriesMadeAsATable) {
  struct Case {
    const char* name;
    fs::path store;                     // below root_
    std::vector<fs::path> exist;        // directories made first, below root_
    const char* refusedBecause;         // the directory named in the error; null: made
    std::vector<fs::path> madePrivate;  // made with mode 0700, below root_
  } cases[] = {
      {"XDG_DATA_HOME missing, its parent there", "xdg/orvane-speech", {}, nullptr, {"xdg"}},
      {"XDG_DATA_HOME and its parent missing", "up/xdg/orvane-speech", {}, "up", {}},
      {"XDG_DATA_HOME there: left as it is", "xdg/orvane-speech", {"xdg"}, nullptr, {}},
      {"home without ~/.local",
       "home/.local/share/orvane-speech",
       {"home"},
       nullptr,
       {"home/.local", "home/.local/share"}},
      {"home missing: never made", "home/.local/share/orvane-speech", {}, "home", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const fs::path& dir : c.exist) {
      fs::create_directories(root_ / dir);
      fs::permissions(root_ / dir, fs::perms(0755));
    }
    if (c.refusedBecause) {
      try {
        makeStoreDirectory(root_ / c.store);
        ADD_FAILURE() << "made";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The model store cannot be made: " + (root_ / c.refusedBecause).string() +
                      " is not an existing directory.");
      }
      EXPECT_FALSE(fs::exists(root_ / c.refusedBecause));
      continue;
    }
    const fs::path made = makeStoreDirectory(root_ / c.store);
    EXPECT_EQ(made, fs::canonical(root_ / c.store));
    for (const fs::path& dir : c.madePrivate) {
      EXPECT_EQ(fs::status(root_ / dir).permissions(), fs::perms::owner_all) << dir;
    }
    for (const fs::path& dir : c.exist) {
      EXPECT_EQ(fs::status(root_ / dir).permissions(), fs::perms(0755)) << dir;
    }
  }
}

TEST(LocaleNames, OnlyPlainTagsNameDirectories) {
  EXPECT_TRUE(isSafeLocaleName("en-US"));
  EXPECT_TRUE(isSafeLocaleName("zh-Hant-TW"));
  for (const char* bad : {"", "../x", "en/US", "-en", "en US", ".hidden"})
    EXPECT_FALSE(isSafeLocaleName(bad)) << bad;
}

}  // namespace
}  // namespace speech::ps
