#include "engine/pocketsphinx/reservations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace speech::ps {
namespace fs = std::filesystem;

std::set<std::string> readReservations(const fs::path& file) {
  std::set<std::string> locales;
  std::ifstream in(file, std::ios::binary);
  if (!in) return locales;
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_array()) return locales;
  for (const nlohmann::json& item : doc) {
    if (item.is_string()) locales.insert(item.get<std::string>());
  }
  return locales;
}

void writeReservations(const fs::path& file, const std::set<std::string>& locales) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw std::runtime_error("Cannot create the model store: " + ec.message() + ".");
  const std::string text = nlohmann::json(locales).dump() + "\n";
  std::string temp = (file.parent_path() / ".reservations-XXXXXX").string();
  int fd = mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error(std::string("Cannot save the reservations: ") + std::strerror(errno) + ".");
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error(std::string("Cannot save the reservations: ") + std::strerror(error) + ".");
  }
}

}  // namespace speech::ps
