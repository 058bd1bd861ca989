#include "engine/models/reservations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/models/file_lock.h"
#include "engine/models/store.h"
#include "write_all.h"

namespace speech::models {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFileName = "reservations.json";
constexpr const char* kLockName = "reservations.lock";

[[noreturn]] void failWith(const std::string& what, int error) {
  throw std::runtime_error("Cannot " + what + ": " + std::strerror(error) + ".");
}

// A file descriptor closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Parsed { missing, valid, damaged };

// Reads the file into `locales`.
Parsed parse(const fs::path& file, std::set<std::string>& locales) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return errno == ENOENT ? Parsed::missing : Parsed::damaged;
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_array()) return Parsed::damaged;
  for (const nlohmann::json& item : doc) {
    if (!item.is_string()) return Parsed::damaged;
    locales.insert(item.get<std::string>());
  }
  return Parsed::valid;
}

void save(const fs::path& store, const std::set<std::string>& locales) {
  const std::string text = nlohmann::json(locales).dump() + "\n";
  std::string temp = (store / ".reservations-XXXXXX").string();
  int fd = mkstemp(temp.data());
  if (fd < 0) failWith("save the reservations", errno);
  try {
    Descriptor file(fd);
    if (!writeAll(fd, text)) failWith("save the reservations", errno);
    // The content reaches the disk before the name does, so a crash leaves
    // the old file or the new one, never an empty one.
    if (::fsync(fd) != 0) failWith("save the reservations", errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), (store / kFileName).c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    failWith("save the reservations", error);
  }
  Descriptor dir(::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

std::set<std::string> readReservations(const fs::path& store) {
  std::set<std::string> locales;
  if (parse(store / kFileName, locales) != Parsed::valid) locales.clear();
  return locales;
}

void updateReservations(const fs::path& store, bool moveDamagedAside,
                        const std::function<void(std::set<std::string>&)>& change,
                        const std::function<bool()>& stopped) {
  Descriptor lock(::open((store / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0) failWith("lock the reservations", errno);
  switch (lockUnlessStopped(lock.get(), stopped)) {
    case Locked::held: break;
    case Locked::stopped:
      throw ReservationsLockStopped("The reservations are locked by another process.");
    case Locked::failed: failWith("lock the reservations", errno);
  }
  const fs::path file = store / kFileName;
  std::set<std::string> locales;
  if (parse(file, locales) == Parsed::damaged) {
    if (!moveDamagedAside)
      throw ReservationsDamaged("The reservations file " + file.string() + " is damaged.");
    fs::path aside = store / ("reservations.damaged-" + timestamp() + ".json");
    for (int n = 1; fs::exists(fs::symlink_status(aside)); ++n) {
      aside = store / ("reservations.damaged-" + timestamp() + "-" + std::to_string(n) + ".json");
    }
    if (::rename(file.c_str(), aside.c_str()) != 0)
      failWith("move the damaged reservations file aside", errno);
    throw ReservationsDamaged("The reservations file was damaged; it was moved to " +
                              aside.string() + " and a new one is started. Please try again.");
  }
  const std::set<std::string> before = locales;
  change(locales);
  if (locales != before) save(store, locales);
}

std::vector<std::string> LocaleReservations::reserved() {
  std::set<std::string> locales;
  if (store_) {
    locales = readReservations(*store_);
  } else {
    std::lock_guard lock(mutex_);
    locales = memory_;
  }
  return {locales.begin(), locales.end()};
}

bool LocaleReservations::reserve(const std::string& locale, std::stop_token stop) {
  if (!store_) {
    std::lock_guard lock(mutex_);
    memory_.insert(locale);
    return true;
  }
  try {
    // A stop while another process holds the lock: nothing is granted.
    updateReservations(
        makeStoreDirectory(*store_), true,
        [&](std::set<std::string>& locales) { locales.insert(locale); },
        [&] { return stop.stop_requested(); });
  } catch (const ReservationsLockStopped&) {
    return false;
  } catch (const std::runtime_error& e) {
    throw EngineError(e.what());
  }
  return true;
}

bool LocaleReservations::release(const std::string& locale, std::stop_token stop) {
  if (!store_) {
    std::lock_guard lock(mutex_);
    memory_.erase(locale);
    return true;
  }
  // A release is not confirmed to the caller; a damaged file stays as it is.
  std::error_code ec;
  if (!std::filesystem::is_directory(*store_, ec)) return true;
  try {
    updateReservations(
        *store_, false, [&](std::set<std::string>& locales) { locales.erase(locale); },
        [&] { return stop.stop_requested(); });
  } catch (const ReservationsLockStopped&) {
    return false;
  } catch (const std::runtime_error&) {
  }
  return true;
}

}  // namespace speech::models
