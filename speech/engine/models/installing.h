// The locales whose install runs in this process: an engine reports them as
// downloading until the install ends.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace speech::models {

class InstallingLocales {
 public:
  // Marks an install of `locale` running or done. Any thread.
  void set(const std::string& locale, bool running) {
    std::lock_guard lock(mutex_);
    if (running) {
      locales_.insert(locale);
    } else {
      locales_.erase(locale);
    }
  }
  bool contains(const std::string& locale) const {
    std::lock_guard lock(mutex_);
    return locales_.contains(locale);
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> locales_;
};

}  // namespace speech::models
