#include "engine/pocketsphinx/reservations.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace speech::ps {
namespace {
namespace fs = std::filesystem;

TEST(Reservations, SurviveARoundTripAndToleratesABadFile) {
  std::string pattern = (fs::temp_directory_path() / "reservations-XXXXXX").string();
  fs::path root = mkdtemp(pattern.data());
  fs::path file = root / "store" / "reservations.json";
  EXPECT_TRUE(readReservations(file).empty());
  writeReservations(file, {"en-US", "de-DE"});
  EXPECT_EQ(readReservations(file), (std::set<std::string>{"de-DE", "en-US"}));
  writeReservations(file, {});
  EXPECT_TRUE(readReservations(file).empty());
  std::ofstream(file) << "{broken";
  EXPECT_TRUE(readReservations(file).empty());
  // Nothing temporary is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "store"), fs::directory_iterator()), 1);
  fs::remove_all(root);
}

}  // namespace
}  // namespace speech::ps
