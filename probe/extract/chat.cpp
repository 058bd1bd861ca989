#include "extract/chat.h"

#include "text/trim.h"

namespace focuscope {
namespace {

std::optional<std::string> slackRule(std::string_view title) {
  constexpr std::string_view kSuffix = " - Slack";
  constexpr std::string_view kThread = "Thread in ";
  std::size_t at = title.rfind(kSuffix);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view name = title.substr(0, at);
  if (name.starts_with(kThread)) name.remove_prefix(kThread.size());
  return text::trimHorizontalSpace(name);
}

std::optional<std::string> titleRule(std::string_view title, std::string_view appName) {
  std::string trimmed = text::trimHorizontalSpace(title);
  if (trimmed.empty() || trimmed == appName) return std::nullopt;
  return trimmed;
}

std::optional<std::string> discordRule(std::string_view title) {
  constexpr std::string_view kSeparator = " - ";
  std::size_t at = title.find(kSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view left = title.substr(0, at);
  std::string_view right = title.substr(at + kSeparator.size());
  if (left == "Discord") return text::trimHorizontalSpace(right);
  if (right == "Discord") return text::trimHorizontalSpace(left);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> extractChatRecipient(std::string_view title, std::string_view bundleId) {
  if (bundleId == "com.tinyspeck.slackmacgap") return slackRule(title);
  if (bundleId == "com.apple.MobileSMS" || bundleId == "com.apple.Messages") {
    return titleRule(title, "Messages");
  }
  if (bundleId == "net.whatsapp.WhatsApp" || bundleId == "WhatsApp") {
    return titleRule(title, "WhatsApp");
  }
  if (bundleId == "ru.keepcoder.Telegram") return titleRule(title, "Telegram");
  if (bundleId == "com.hnc.Discord" || bundleId == "com.discord.Discord") return discordRule(title);
  return std::nullopt;
}

}  // namespace focuscope
