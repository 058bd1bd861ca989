// normalizeAXText, the fragment maker of a batched read, and dedupeKey.
//
// The input is split at 0x00 bytes into a role, a title, a description, a
// value and a help text; its last 32 bytes (when there are that many) are the
// frame's four doubles, any bit pattern included. Checked: the normaliser's
// promises (never empty, valid UTF-8, no removed character, no blank or
// untrimmed line, no run of white space, idempotent), the fragment maker's
// (normalised, distinct texts, consecutive order numbers, the batch's role and
// frame) and that equal fragments get equal keys.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "text/fragments.h"
#include "text/normalize.h"
#include "text/unicode.h"

namespace {

using namespace focuscope;

[[noreturn]] void fault(const char* what) {
  fprintf(stderr, "text_fuzz: %s\n", what);
  abort();
}

void checkNormalized(const std::string& out) {
  if (out.empty()) fault("normalizeAXText returned an empty text");
  if (!text::isValidUtf8(out)) fault("normalizeAXText returned invalid UTF-8");
  std::size_t i = 0;
  bool lineStart = true;
  bool lastSpace = false;
  while (i < out.size()) {
    char32_t c = text::nextCodePoint(out, i);
    if (c == 0x200B || c == 0xFEFF || c == 0xFFFC) fault("a removed character survived");
    if (c == '\n') {
      if (lineStart) fault("an empty line survived");
      if (lastSpace) fault("a line ends in white space");
      lineStart = true;
      continue;
    }
    if ((c >= 0x0B && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
      fault("a line break other than a line feed survived");
    }
    if (text::isHorizontalSpace(c)) {
      if (c != ' ') fault("white space other than a space survived");
      if (lineStart) fault("a line starts with white space");
      if (lastSpace) fault("a run of white space survived");
      lastSpace = true;
      continue;
    }
    lineStart = false;
    lastSpace = false;
  }
  if (lineStart || lastSpace) fault("the text ends in a line break or white space");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);

  std::optional<std::string> whole = normalizeAXText(input);
  if (whole) {
    checkNormalized(*whole);
    std::optional<std::string> again = normalizeAXText(*whole);
    if (!again || *again != *whole) fault("normalizeAXText is not idempotent");
  }

  std::optional<ax::Rect> frame;
  if (input.size() >= 32) {
    double v[4];
    std::memcpy(v, input.data() + input.size() - 32, sizeof v);
    frame = ax::Rect{v[0], v[1], v[2], v[3]};
    input.resize(input.size() - 32);
  }
  std::vector<std::string> parts(5);
  std::size_t k = 0;
  for (char c : input) {
    if (c == '\0' && k + 1 < parts.size()) {
      ++k;
    } else {
      parts[k].push_back(c);
    }
  }
  ax::BatchAttrs batch{parts[0], parts[1], parts[2], parts[3], parts[4], frame};
  std::int64_t order = 7;
  std::vector<AXTextFragment> fragments = textFragmentsFromBatch(batch, frame, order);
  if (order != 7 + static_cast<std::int64_t>(fragments.size()))
    fault("order did not advance once per fragment");
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const AXTextFragment& f = fragments[i];
    checkNormalized(f.text);
    if (f.role != batch.role) fault("a fragment lost the batch's role");
    if (f.order != 7 + static_cast<std::int64_t>(i)) fault("fragments are not numbered in order");
    if (f.frame.has_value() != frame.has_value()) fault("a fragment lost the frame");
    for (std::size_t j = 0; j < i; ++j) {
      if (fragments[j].text == f.text) fault("a repeated text became a second fragment");
    }
    AXTextFragment copy(f.text, f.role, f.frame, f.order + 100);
    if (dedupeKey(copy) != dedupeKey(f)) fault("equal fragments have different keys");
    keys.push_back(dedupeKey(f));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (keys[i] == keys[j] && fragments[i].text != fragments[j].text)
        fault("different texts share a key");
    }
  }
  return 0;
}
