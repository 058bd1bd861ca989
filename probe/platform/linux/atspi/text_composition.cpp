#include "atspi/text_composition.h"

#include <cctype>

#include "atspi/roles.h"

namespace ax::atspi {
namespace {

bool isPiece(const TextChild& child) { return child.role == ATSPI_ROLE_STATIC; }

}  // namespace

TextShape shapeOf(std::string_view text) {
  TextShape shape;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, kEmbeddedObject.size(), kEmbeddedObject) == 0) {
      ++shape.embedded;
      at += kEmbeddedObject.size();
    } else {
      shape.ownText = shape.ownText || !std::isspace(static_cast<unsigned char>(text[at]));
      ++at;
    }
  }
  return shape;
}

ChildNeeds childNeeds(const TextSource& source, bool forChildren, std::size_t childCount) {
  TextShape shape = shapeOf(source.text);
  if (!shape.ownText) return {};
  if (shape.embedded == 0) {
    // Chromium lists the pieces of an object's text (a paragraph, an editable
    // box) as static-text children as well: they only tell which children
    // are elements.
    if (!forChildren) return {};
    return {true, ChildRoles::kUntilOther};
  }
  // The hypertext interface gives each embedded character one child object,
  // in the order of the children; where the numbers differ, the pieces are
  // told apart by their role.
  if (childCount != shape.embedded) return {true, ChildRoles::kAll};
  // Those roles tell which children run inline, down to a depth.
  return {true, source.depth < kMaxInlineDepth ? ChildRoles::kEach : ChildRoles::kNone};
}

namespace {

// The children that stand for the embedded characters of a text of
// `shape`, in order; absent when they cannot be matched.
std::optional<std::vector<std::size_t>> embeddedChildren(const TextShape& shape,
                                                         std::span<const TextChild> children) {
  if (!shape.ownText || shape.embedded == 0) return std::nullopt;
  std::vector<std::size_t> objects;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children.size() == shape.embedded || !isPiece(children[i])) objects.push_back(i);
  }
  if (objects.size() != shape.embedded) return std::nullopt;
  return objects;
}

}  // namespace

std::vector<std::size_t> childTexts(const TextSource& source, std::span<const TextChild> children) {
  std::vector<std::size_t> wanted;
  if (source.depth >= kMaxInlineDepth) return wanted;
  std::optional<std::vector<std::size_t>> objects =
      embeddedChildren(shapeOf(source.text), children);
  if (!objects) return wanted;
  for (std::size_t i : *objects) {
    if (children[i].role && isInlineRole(*children[i].role)) wanted.push_back(i);
  }
  return wanted;
}

ComposedText composeText(const TextSource& source,
                         std::optional<std::span<const TextChild>> children) {
  TextShape shape = shapeOf(source.text);
  ComposedText out;
  if (shape.embedded == 0) {
    out.text = source.text;
    if (!shape.ownText || !children || children->empty()) return out;
    for (const TextChild& child : *children) {
      if (!isPiece(child)) return out;
    }
    for (std::size_t i = 0; i < children->size(); ++i) out.inlined.push_back(i);
    return out;
  }
  if (!shape.ownText) return out;
  std::optional<std::vector<std::size_t>> objects;
  if (children) objects = embeddedChildren(shape, *children);
  if (!objects) {
    out.text = source.text;
    return out;
  }
  if (children->size() != shape.embedded) {
    for (std::size_t i = 0; i < children->size(); ++i) {
      if (isPiece((*children)[i])) out.inlined.push_back(i);
    }
  }
  std::size_t from = 0;
  for (std::size_t index : *objects) {
    std::size_t at = source.text.find(kEmbeddedObject, from);
    out.text.append(source.text, from, at - from);
    from = at + kEmbeddedObject.size();
    const TextChild& child = (*children)[index];
    if (child.text && child.role && isInlineRole(*child.role)) {
      out.text += *child.text;
      out.inlined.push_back(index);
    } else {
      out.text.append(kEmbeddedObject);
    }
  }
  out.text.append(source.text, from, std::string_view::npos);
  return out;
}

}  // namespace ax::atspi
