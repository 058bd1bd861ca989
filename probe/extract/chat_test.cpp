#include "extract/chat.h"

#include <gtest/gtest.h>

namespace focuscope {
namespace {

TEST(ExtractChatRecipient, RulesPerApplication) {
  struct Case {
    const char* bundleId;
    const char* title;
    std::optional<std::string> expected;
  };
  const std::optional<std::string> none;
  const char* slack = "com.tinyspeck.slackmacgap";
  const char* discord = "com.discord.Discord";
  std::vector<Case> cases = {
      {slack, "design - Acme Corp - Slack", "design - Acme Corp"},
      {slack, "Thread in general - Slack", "general"},
      {slack, "general", none},
      {slack, " - Slack", ""},
      {slack, "a - Slack - Slack", "a - Slack"},
      {"com.apple.MobileSMS", "  Messages  ", none},
      {"com.apple.Messages", "  A new user\t", "A new user"},
      {"com.apple.Messages", "   ", none},
      {"net.whatsapp.WhatsApp", "WhatsApp", none},
      {"WhatsApp", "Family", "Family"},
      {"ru.keepcoder.Telegram", "Telegram", none},
      {"ru.keepcoder.Telegram", "Book club", "Book club"},
      {discord, "Discord - #general", "#general"},
      {"com.hnc.Discord", "#general - Discord", "#general"},
      {discord, "#general - server - Discord", none},
      {discord, "Discord  - #general", none},
      {discord, "no separator", none},
      {"com.example.other", "Discord - #general", none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractChatRecipient(c.title, c.bundleId), c.expected)
        << c.bundleId << " " << c.title;
  }
}

}  // namespace
}  // namespace focuscope
