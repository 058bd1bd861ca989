// The conversation partner of a chat application, from its window title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace focuscope {

// The recipient by the rule of the application's bundle identifier: Slack (the
// text before the last " - Slack", without a leading "Thread in "), Discord
// (the other side of the first " - " from an exact "Discord"), and the title
// itself for Messages, WhatsApp and Telegram unless it is empty or the
// application's name. Results are trimmed of horizontal space; the Slack rule
// may give the empty text. Absent for any other application or when the rule
// finds nothing. Comparisons are exact and case-sensitive. Pure.
std::optional<std::string> extractChatRecipient(std::string_view title, std::string_view bundleId);

}  // namespace focuscope
