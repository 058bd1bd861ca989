#include "commands/status_command.h"

#include <algorithm>

namespace speech {

Status StatusCommand::run(const std::vector<std::string>& languages) {
  Status s;
  s.reason.reset();
  if (!engine_.isAvailable()) {
    s.reason = wording_.unavailable;
    return s;
  }
  s.available = true;

  std::optional<std::vector<std::string>> supported;
  {
    std::lock_guard lock(state_.mutex);
    supported = state_.supportedLocales;
  }
  if (!supported) {
    std::vector<std::string> fetched = engine_.supportedLocales();
    std::sort(fetched.begin(), fetched.end());
    // An empty answer is not kept, so that the next status asks again.
    if (!fetched.empty()) {
      std::lock_guard lock(state_.mutex);
      state_.supportedLocales = fetched;
    }
    supported = std::move(fetched);
  }
  s.supportedLocales = std::move(*supported);

  if (languages.size() != 1 || languages.front().empty()) {
    s.reason = "Native transcription supports one selected language at a time.";
    return s;
  }
  const std::string& language = languages.front();
  std::optional<std::string> locale = resolveLanguage(language);
  if (!locale) {
    s.reason = wording_.languageUnsupported;
    return s;
  }
  {
    std::lock_guard lock(state_.mutex);
    state_.mappedLocales[language] = *locale;
    // A download of this process for the locale reports itself.
    if (state_.installingStatus && state_.installingStatus->locale == locale) {
      return *state_.installingStatus;
    }
  }
  s.locale = *locale;
  s.supported = true;

  AssetStatus asset = engine_.assetStatus(*locale);
  std::vector<std::string> installed = engine_.installedLocales();
  bool isInstalled = std::find(installed.begin(), installed.end(), *locale) != installed.end();
  if (isInstalled || asset == AssetStatus::installed) {
    s.ready = true;
    s.state = "ready";
    s.progress = 1;
  } else if (asset == AssetStatus::downloading) {
    s.state = "downloading";
  } else if (asset == AssetStatus::unsupported) {
    s.supported = false;
    s.state = "unsupported";
    s.reason = wording_.assetsUnavailable;
  } else {
    s.state = "needs-download";
  }
  return s;
}

std::optional<std::string> StatusCommand::resolveLanguage(const std::string& text) {
  {
    std::lock_guard lock(state_.mutex);
    auto it = state_.mappedLocales.find(text);
    if (it != state_.mappedLocales.end()) return it->second;
  }
  // A text that resolves to nothing is not remembered: the platform is asked
  // again next time.
  return engine_.supportedLocaleEquivalent(text);
}

}  // namespace speech
