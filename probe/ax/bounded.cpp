#include "ax/bounded.h"

#include <algorithm>
#include <utility>

namespace ax {
namespace {

float seconds(Duration d) { return std::chrono::duration<float>(d).count(); }

class BoundedImpl final : public ElementImpl {
 public:
  BoundedImpl(Element inner, std::shared_ptr<RequestBound> bound)
      : inner_(std::move(inner)), bound_(std::move(bound)) {}

  Reply copyAttribute(std::string_view name) override {
    if (!bound_->admit()) return Reply{kCannotComplete, std::nullopt};
    Reply reply = inner_.copy(name);
    if (reply.value) wrap(*reply.value);
    return reply;
  }

  Error copyMultipleAttributes(std::span<const std::string_view> names,
                               std::vector<Value>& values) override {
    if (!bound_->admit()) {
      values.clear();
      return kCannotComplete;
    }
    Error error = inner_.copyMultiple(names, values);
    for (Value& value : values) wrap(value);
    return error;
  }

  Reply copyParameterizedAttribute(std::string_view name, const Value& parameter) override {
    if (!bound_->admit()) return Reply{kCannotComplete, std::nullopt};
    Reply reply = inner_.copyParameterized(name, parameter);
    if (reply.value) wrap(*reply.value);
    return reply;
  }

  SettableReply isAttributeSettable(std::string_view name) override {
    if (!bound_->admit()) return SettableReply{kCannotComplete, false};
    return inner_.isSettable(name);
  }

  Error setMessagingTimeout(float s) override { return inner_.setMessagingTimeout(s); }

  // Requests sent ahead start only while they may, and within the time left.
  void expectBatchedRead() override {
    if (bound_->admit()) inner_.expectBatchedRead();
  }
  void expectRoleAndChildrenRead() override {
    if (bound_->admit()) inner_.expectRoleAndChildrenRead();
  }

 private:
  void wrap(Value& value) const {
    if (const Element* element = value.element()) {
      value = Value(boundedElement(*element, bound_));
    } else if (List* list = std::get_if<List>(&value.data)) {
      for (Value& entry : *list) wrap(entry);
    }
  }

  Element inner_;
  std::shared_ptr<RequestBound> bound_;
};

}  // namespace

RequestBound::RequestBound(Desktop& desktop, Instant deadline, Element application,
                           float ceilingSeconds)
    : desktop_(desktop),
      deadline_(deadline),
      application_(std::move(application)),
      ceilingSeconds_(ceilingSeconds),
      currentSeconds_(ceilingSeconds) {}

RequestBound::~RequestBound() {
  if (currentSeconds_ != ceilingSeconds_) application_.setMessagingTimeout(ceilingSeconds_);
}

bool RequestBound::admit() {
  Duration left = deadline_ - desktop_.now();
  if (left <= Duration::zero()) return false;
  float wanted = std::min(ceilingSeconds_, seconds(std::max(left, kMinRequestTimeout)));
  if (currentSeconds_ - wanted > seconds(kTimeoutSlack)) {
    application_.setMessagingTimeout(wanted);
    currentSeconds_ = wanted;
  }
  return true;
}

Element boundedElement(const Element& element, std::shared_ptr<RequestBound> bound) {
  return Element(std::make_shared<BoundedImpl>(element, std::move(bound)));
}

}  // namespace ax
