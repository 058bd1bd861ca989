#include "engine/models/reservations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace speech::models {
namespace {
namespace fs = std::filesystem;

using Locales = std::set<std::string>;

TEST(Reservations, SurviveARoundTripAndADamagedFileIsNeverOverwritten) {
  std::string pattern = (fs::temp_directory_path() / "reservations-XXXXXX").string();
  fs::path store = mkdtemp(pattern.data());
  EXPECT_TRUE(readReservations(store).empty());
  updateReservations(store, true, [](Locales& l) { l.insert({"en-US", "de-DE"}); });
  EXPECT_EQ(readReservations(store), (Locales{"de-DE", "en-US"}));
  updateReservations(store, true, [](Locales& l) { l.erase("en-US"); });
  EXPECT_EQ(readReservations(store), (Locales{"de-DE"}));

  // Truncated: read as empty, left alone by a release, moved aside by a
  // reservation, which says so; the next one starts afresh.
  std::ofstream(store / "reservations.json") << R"(["de-DE","fr)";
  EXPECT_TRUE(readReservations(store).empty());
  EXPECT_THROW(updateReservations(store, false, [](Locales& l) { l.clear(); }),
               ReservationsDamaged);
  std::ifstream kept(store / "reservations.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), R"(["de-DE","fr)");
  try {
    updateReservations(store, true, [](Locales& l) { l.insert("en-US"); });
    ADD_FAILURE() << "a damaged file was used";
  } catch (const ReservationsDamaged& e) {
    EXPECT_NE(std::string(e.what()).find("reservations.damaged-"), std::string::npos) << e.what();
  }
  updateReservations(store, true, [](Locales& l) { l.insert("en-US"); });
  EXPECT_EQ(readReservations(store), (Locales{"en-US"}));

  // Nothing temporary is left: the file, its lock and the damaged one.
  EXPECT_EQ(std::distance(fs::directory_iterator(store), fs::directory_iterator()), 3);
  fs::remove_all(store);
}

// Another process holding the lock for ever (here a second open file of
// this one) is waited for only until the caller stops; a free lock is taken
// even after a stop.
TEST(Reservations, AStopEndsTheWaitForALockHeldElsewhere) {
  std::string pattern = (fs::temp_directory_path() / "reservations-XXXXXX").string();
  fs::path store = mkdtemp(pattern.data());
  int peer = ::open((store / "reservations.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::flock(peer, LOCK_EX), 0);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopped = true;
  });
  EXPECT_THROW(
      updateReservations(
          store, true, [](Locales& l) { l.insert("en-US"); }, [&] { return stopped.load(); }),
      ReservationsLockStopped);
  stopper.join();
  EXPECT_TRUE(readReservations(store).empty());
  ::close(peer);
  updateReservations(
      store, true, [](Locales& l) { l.insert("en-US"); }, [] { return true; });
  EXPECT_EQ(readReservations(store), (Locales{"en-US"}));
  fs::remove_all(store);
}

}  // namespace
}  // namespace speech::models
