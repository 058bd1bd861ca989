#include "atspi/toolkit.h"

#include <gtest/gtest.h>

namespace ax::atspi {
namespace {

TEST(ToolkitQuirks, OnlyGtkFromVersionFourDiffers) {
  struct Row {
    const char* name;
    const char* version;
    bool differs;
  };
  for (const Row& row :
       {Row{"GTK", "4.8.3", true}, Row{"gtk", "4.14.1", true}, Row{"GTK", "5.0", true},
        Row{"GTK", "3.24.36", false}, Row{"GTK", "", false}, Row{"GTK", "unknown", false},
        Row{"Qt", "5.15.8", false}, Row{"Gecko", "115.0", false}, Row{"Chromium", "120", false},
        Row{"", "4.8", false}}) {
    ToolkitQuirks quirks = quirksOf(row.name, row.version);
    SCOPED_TRACE(std::string(row.name) + " " + row.version);
    EXPECT_EQ(quirks.showingOnlyOnWindows, row.differs);
    EXPECT_EQ(quirks.wholeTextNeedsEnd, row.differs);
    EXPECT_EQ(quirks.noOffsetAtPoint, row.differs);
    EXPECT_EQ(quirks.classNamesAsNames, row.differs);
  }
}

TEST(ToolkitQuirks, ClassNamesAreToldFromLabels) {
  for (const char* name : {"GtkTextView", "GtkEntry", "GtkBox", "GtkSourceView5"}) {
    EXPECT_TRUE(isClassName(name)) << name;
  }
  for (const char* name : {"", "Gtk", "Gtkentry", "Gtk Entry", "Subject", "GTK settings",
                           "MyGtkView", "GtkEntry: subject"}) {
    EXPECT_FALSE(isClassName(name)) << name;
  }
}

}  // namespace
}  // namespace ax::atspi
