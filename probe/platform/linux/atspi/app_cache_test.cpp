#include "atspi/app_cache.h"

#include <gtest/gtest.h>

namespace ax::atspi {
namespace {

constexpr const char* kBus = ":1.7";

CachedObject object(const std::string& path, const std::string& parent, int index, int children,
                    bool focused = false) {
  CachedObject o;
  o.path = path;
  o.parentPath = parent;
  o.indexInParent = index;
  o.childCount = children;
  if (focused) o.states = std::uint64_t(1) << unsigned(ATSPI_STATE_FOCUSED);
  return o;
}

// root -> window -> {panel -> {a, b}, entry}; given out of order, as the
// cache lists them.
std::vector<CachedObject> tree(bool focusA, bool focusEntry) {
  return {object("/entry", "/window", 1, 0, focusEntry),
          object("/b", "/panel", 1, 0),
          object("/window", "/root", 0, 2),
          object("/a", "/panel", 0, 0, focusA),
          object("/panel", "/window", 0, 2),
          object("/root", "", -1, 1)};
}

TEST(AppSnapshot, ChildrenInIndexOrderWhenAllAreHeld) {
  AppSnapshot snapshot(kBus, tree(false, false));
  const CachedObject* window = snapshot.find(kBus, "/window");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->childrenComplete);
  ASSERT_EQ(window->children.size(), 2u);
  EXPECT_EQ(window->children[0]->path, "/panel");
  EXPECT_EQ(window->children[1]->path, "/entry");
  EXPECT_EQ(snapshot.find(":1.8", "/window"), nullptr);  // another application
  std::optional<std::vector<const CachedObject*>> tops = snapshot.topLevels("/root");
  ASSERT_TRUE(tops);
  ASSERT_EQ(tops->size(), 1u);
  EXPECT_EQ(tops->front(), window);
}

// Children the cache does not hold (made on demand, or after the cache was
// built) leave the object's children to a request.
TEST(AppSnapshot, ChildrenIncompleteWhenTheCacheMissesOne) {
  struct Case {
    const char* what;
    int countOfPanel;
    int indexOfB;
  };
  for (Case c : {Case{"a third child not held", 3, 1}, Case{"a gap in the indexes", 2, 2},
                 Case{"a stale child out of the parent", 2, -1}}) {
    std::vector<CachedObject> objects = tree(false, false);
    for (CachedObject& o : objects) {
      if (o.path == "/panel") o.childCount = c.countOfPanel;
      if (o.path == "/b") o.indexInParent = c.indexOfB;
    }
    AppSnapshot snapshot(kBus, std::move(objects));
    const CachedObject* panel = snapshot.find(kBus, "/panel");
    ASSERT_TRUE(panel) << c.what;
    EXPECT_FALSE(panel->childrenComplete) << c.what;
    EXPECT_TRUE(panel->children.empty()) << c.what;
    EXPECT_TRUE(snapshot.find(kBus, "/window")->childrenComplete) << c.what;
  }
}

std::vector<std::string> paths(const std::vector<const CachedObject*>& objects) {
  std::vector<std::string> out;
  for (const CachedObject* o : objects) out.push_back(o->path);
  return out;
}

// The focused objects in depth-first order, as a collection search finds
// them: the panel's child comes before the panel's later sibling.
TEST(AppSnapshot, FocusedObjectsInDepthFirstOrder) {
  using Paths = std::vector<std::string>;
  {
    AppSnapshot snapshot(kBus, tree(true, true));
    const CachedObject& window = *snapshot.find(kBus, "/window");
    std::optional<std::vector<const CachedObject*>> focused = snapshot.focusedBelow(window, 16);
    ASSERT_TRUE(focused);
    EXPECT_EQ(paths(*focused), (Paths{"/a", "/entry"}));
    focused = snapshot.focusedBelow(window, 1);
    ASSERT_TRUE(focused);
    EXPECT_EQ(paths(*focused), (Paths{"/a"}));
  }
  {
    AppSnapshot snapshot(kBus, tree(false, false));
    std::optional<std::vector<const CachedObject*>> focused =
        snapshot.focusedBelow(*snapshot.find(kBus, "/window"), 16);
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->empty());  // the snapshot says: nothing is focused
  }
  {
    // The panel's children are not all held: what lies before the entry is
    // unknown, so only a request can tell.
    std::vector<CachedObject> objects = tree(false, true);
    for (CachedObject& o : objects) {
      if (o.path == "/panel") o.childCount = 3;
    }
    AppSnapshot snapshot(kBus, std::move(objects));
    EXPECT_FALSE(snapshot.focusedBelow(*snapshot.find(kBus, "/window"), 16));
  }
}

// A page's document: the first showing object of the role, depth first.
TEST(AppSnapshot, FirstShowingObjectOfARole) {
  std::vector<CachedObject> objects = tree(false, false);
  for (CachedObject& o : objects) {
    if (o.path == "/b" || o.path == "/entry") o.role = ATSPI_ROLE_DOCUMENT_WEB;
    if (o.path == "/entry") o.states |= std::uint64_t(1) << unsigned(ATSPI_STATE_SHOWING);
  }
  AppSnapshot snapshot(kBus, std::move(objects));
  std::optional<const CachedObject*> found =
      snapshot.firstShowingBelow(*snapshot.find(kBus, "/window"), ATSPI_ROLE_DOCUMENT_WEB);
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->path, "/entry");  // "/b" comes first but is not showing
  found = snapshot.firstShowingBelow(*snapshot.find(kBus, "/panel"), ATSPI_ROLE_DOCUMENT_WEB);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, nullptr);
}

// A hostile cache: items that share a path, that are their own parent or
// each other's. Every search ends, visits each object once, and the
// snapshot holds one object per path.
TEST(AppSnapshot, PathsSharedOrLoopingMakeNoCycle) {
  auto focusedLoop = [](const std::string& path, const std::string& parent) {
    return object(path, parent, 0, 1, true);
  };
  struct Case {
    const char* what;
    std::vector<CachedObject> extra;
    const char* start;  // where the searches start
    std::size_t size;   // objects in the snapshot
  };
  std::vector<CachedObject> copies;
  for (int i = 0; i < 1000; ++i) copies.push_back(focusedLoop("/loop", "/loop"));
  const std::size_t base = tree(false, false).size();
  std::vector<Case> cases = {
      {"a second item at the path of its own child",
       {focusedLoop("/loop", "/entry"), focusedLoop("/loop", "/loop")},
       "/window",
       base + 1},
      {"an object its own parent", {focusedLoop("/loop", "/loop")}, "/loop", base + 1},
      {"two objects each the other's parent",
       {focusedLoop("/x", "/y"), focusedLoop("/y", "/x")},
       "/x",
       base + 2},
      {"a thousand items at one path", copies, "/loop", base + 1},
  };
  for (Case& c : cases) {
    std::vector<CachedObject> objects = tree(false, false);
    for (CachedObject& o : objects) {
      if (o.path == "/entry") o.childCount = 1;
    }
    objects.insert(objects.end(), c.extra.begin(), c.extra.end());
    AppSnapshot snapshot(kBus, std::move(objects));
    EXPECT_EQ(snapshot.size(), c.size) << c.what;
    const CachedObject* start = snapshot.find(kBus, c.start);
    ASSERT_TRUE(start) << c.what;
    std::optional<std::vector<const CachedObject*>> focused = snapshot.focusedBelow(*start, 1000);
    if (focused) {
      EXPECT_LE(focused->size(), 2u) << c.what;
    }
    snapshot.firstShowingBelow(*start, ATSPI_ROLE_DOCUMENT_WEB);
  }
}

// The snapshot holds at most kMaxCachedObjects objects, and an object of
// more than kMaxChildren children leaves them to requests.
TEST(AppSnapshot, ItemsAndChildrenCapped) {
  std::vector<CachedObject> objects = {object("/root", "", -1, 1),
                                       object("/window", "/root", 0, int(kMaxChildren) + 1)};
  for (std::size_t i = 0; i <= kMaxChildren; ++i) {
    objects.push_back(object("/c" + std::to_string(i), "/window", int(i), 0));
  }
  for (std::size_t i = objects.size(); i <= kMaxCachedObjects; ++i) {
    objects.push_back(object("/o" + std::to_string(i), "", -1, 0));
  }
  AppSnapshot snapshot(kBus, std::move(objects));
  EXPECT_EQ(snapshot.size(), kMaxCachedObjects);
  const CachedObject* window = snapshot.find(kBus, "/window");
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->childrenComplete);
  EXPECT_TRUE(window->children.empty());
}

TEST(AppSnapshot, InterfaceNames) {
  EXPECT_EQ(interfaceBit("org.a11y.atspi.Text"), kTextInterface);
  EXPECT_EQ(interfaceBit("org.a11y.atspi.EditableText"), kEditableTextInterface);
  EXPECT_EQ(interfaceBit("org.a11y.atspi.Hypertext"), 0u);
}

}  // namespace
}  // namespace ax::atspi
