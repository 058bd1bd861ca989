// The locales whose install runs in this process: an engine reports them as
// downloading until the install ends.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace speech::models {

class InstallingLocales {
 public:
  // Marks an install of `locale` running for the life of the mark, however
  // the install ends.
  class Mark {
   public:
    Mark(InstallingLocales& locales, std::string locale)
        : locales_(locales), locale_(std::move(locale)) {
      locales_.set(locale_, true);
    }
    ~Mark() { locales_.set(locale_, false); }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

   private:
    InstallingLocales& locales_;
    const std::string locale_;
  };

  bool contains(const std::string& locale) const {
    std::lock_guard lock(mutex_);
    return locales_.contains(locale);
  }

 private:
  // Any thread.
  void set(const std::string& locale, bool running) {
    std::lock_guard lock(mutex_);
    if (running) {
      locales_.insert(locale);
    } else {
      locales_.erase(locale);
    }
  }

  mutable std::mutex mutex_;
  std::set<std::string> locales_;
};

}  // namespace speech::models
