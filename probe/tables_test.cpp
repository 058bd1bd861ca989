#include "tables.h"

#include <gtest/gtest.h>

namespace focuscope {
namespace {

// An application is in a set by its bundle identifier or by one of its Linux
// ids; the Linux ids are exact and case-sensitive, as the bundle identifiers.
TEST(AppSets, BundleIdentifiersAndLinuxIds) {
  struct Case {
    const char* id;
    bool browser, mail, chat;
  };
  for (Case c :
       {Case{"org.mozilla.firefox", true, false, false}, Case{"firefox-esr", true, false, false},
        Case{"Chromium", true, false, false}, Case{"google-chrome", true, false, false},
        Case{"com.apple.mail", false, true, false}, Case{"thunderbird", false, true, false},
        Case{"thunderbird-default", false, true, false},
        Case{"org.gnome.Evolution", false, true, false},
        Case{"org.gnome.Geary", false, true, false}, Case{"com.hnc.Discord", false, false, true},
        Case{"Slack", false, false, true}, Case{"discord", false, false, true},
        Case{"TelegramDesktop", false, false, true}, Case{"org.xfce.mousepad", false, false, false},
        Case{"FIREFOX-ESR", false, false, false}, Case{"", false, false, false}}) {
    EXPECT_EQ(inAppSet(AppSet::browser, c.id), c.browser) << c.id;
    EXPECT_EQ(inAppSet(AppSet::mail, c.id), c.mail) << c.id;
    EXPECT_EQ(inAppSet(AppSet::chat, c.id), c.chat) << c.id;
  }
}

TEST(AppSets, LinuxChatAppsUseTheRecipientRulesOfTheirTwin) {
  EXPECT_EQ(recipientRulesOf("Slack"), "com.tinyspeck.slackmacgap");
  EXPECT_EQ(recipientRulesOf("discord"), "com.discord.Discord");
  EXPECT_EQ(recipientRulesOf("Signal"), "Signal");
  EXPECT_EQ(recipientRulesOf("com.hnc.Discord"), "com.hnc.Discord");
}

}  // namespace
}  // namespace focuscope
