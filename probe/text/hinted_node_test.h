// A tree of text nodes for the unit tests of the tree walks, outside any
// simulated world: each node notes when it is told that a read comes and
// when it is read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ax/attributes.h"
#include "ax/element.h"
#include "tables.h"

namespace focuscope {

class HintedNode final : public ax::ElementImpl {
 public:
  struct Log {
    // Told of a batched read, read in one; told of a read of the role and
    // children, the role read.
    std::vector<int> hinted, read, structureHinted, roleRead;
  };
  HintedNode(int id, std::string text, std::shared_ptr<Log> log)
      : id_(id), text_(std::move(text)), log_(std::move(log)) {}
  std::vector<ax::Element> children;

  ax::Reply copyAttribute(std::string_view name) override {
    if (name == ax::attr::kRole) {
      log_->roleRead.push_back(id_);
      return {ax::kSuccess, ax::Value("AXStaticText")};
    }
    if (name == ax::attr::kValue) return {ax::kSuccess, ax::Value(text_)};
    if (name == ax::attr::kChildren) {
      ax::List list(children.begin(), children.end());
      return {ax::kSuccess, ax::Value(std::move(list))};
    }
    return {ax::kNoValue, std::nullopt};
  }
  ax::Error copyMultipleAttributes(std::span<const std::string_view> names,
                                   std::vector<ax::Value>& values) override {
    if (names.size() == batchAttrNames.size()) log_->read.push_back(id_);
    values.clear();
    for (std::string_view name : names) {
      ax::Reply reply = copyAttribute(name);
      values.push_back(reply.value ? *reply.value : ax::Value(ax::Unreadable{reply.error}));
    }
    return ax::kSuccess;
  }
  ax::Reply copyParameterizedAttribute(std::string_view, const ax::Value&) override {
    return {ax::kParameterizedAttributeUnsupported, std::nullopt};
  }
  ax::SettableReply isAttributeSettable(std::string_view) override { return {}; }
  ax::Error setMessagingTimeout(float) override { return ax::kSuccess; }
  void expectBatchedRead() override { log_->hinted.push_back(id_); }
  void expectRoleAndChildrenRead() override { log_->structureHinted.push_back(id_); }

 private:
  int id_;
  std::string text_;
  std::shared_ptr<Log> log_;
};

// A root (0) with `count` children (1 to count) of ten characters, each with
// one child (1000 + its number) below them.
inline std::shared_ptr<HintedNode> hintedTree(int count,
                                              const std::shared_ptr<HintedNode::Log>& log) {
  auto root = std::make_shared<HintedNode>(0, "", log);
  for (int i = 1; i <= count; ++i) {
    auto child = std::make_shared<HintedNode>(i, "text " + std::to_string(10000 + i), log);
    child->children.push_back(ax::Element(std::make_shared<HintedNode>(1000 + i, "deep", log)));
    root->children.push_back(ax::Element(child));
  }
  return root;
}

}  // namespace focuscope
