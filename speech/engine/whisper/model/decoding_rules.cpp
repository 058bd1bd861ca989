#include "decoding_rules.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace speech::whisper {

void applyRules(std::vector<float>& logits, const std::vector<int>& sampled,
                const SpecialTokens& ids, const SuppressionRules& rules) {
  constexpr float kOff = -std::numeric_limits<float>::infinity();
  const int n = static_cast<int>(logits.size());
  const auto off = [&](int id) {
    if (id >= 0 && id < n) logits[id] = kOff;
  };
  const auto offRange = [&](int from, int to) {
    for (int i = std::max(from, 0); i < std::min(to, n); ++i) logits[i] = kOff;
  };
  for (int id : rules.always) off(id);
  off(ids.noTimestamps);
  if (sampled.empty())
    for (int id : rules.atBegin) off(id);

  const int ts = ids.timestampBegin;
  const bool lastTs = !sampled.empty() && sampled.back() >= ts;
  const bool penultimateTs = sampled.size() < 2 || sampled[sampled.size() - 2] >= ts;
  if (lastTs) {
    if (penultimateTs)
      offRange(ts, n);  // a pair just closed: text or the end comes next
    else
      offRange(0, ids.endOfText);  // an open timestamp: its partner or the end
  }
  int lastStamp = -1;
  for (int t : sampled)
    if (t >= ts) lastStamp = t;
  if (lastStamp >= 0) {
    // Never decreasing; a closing timestamp may repeat the opening one.
    const int from = (lastTs && !penultimateTs) ? lastStamp : lastStamp + 1;
    offRange(ts, from);
  }
  if (sampled.empty()) {
    offRange(0, ts);
    if (rules.maxInitialTimestamp >= 0) offRange(ts + rules.maxInitialTimestamp + 1, n);
  }

  // Summed probability of the timestamps against the best text token.
  float top = kOff;
  for (float v : logits) top = std::max(top, v);
  if (top == kOff) return;
  double total = 0;
  for (float v : logits) total += std::exp(static_cast<double>(v - top));
  const double logTotal = std::log(total) + top;
  double tsSum = 0;
  for (int i = ts; i < n; ++i) tsSum += std::exp(static_cast<double>(logits[i] - top));
  float bestText = kOff;
  for (int i = 0; i < std::min(ts, n); ++i) bestText = std::max(bestText, logits[i]);
  if (tsSum > 0 && bestText != kOff) {
    const double logTs = std::log(tsSum) + top - logTotal;
    const double logBestText = bestText - logTotal;
    if (logTs > logBestText) offRange(0, ts);
  }
}

double compressionRatio(const std::string& text) {
  if (text.empty()) return 0;
  uLongf size = compressBound(text.size());
  std::vector<Bytef> out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return 0;
  return static_cast<double>(text.size()) / static_cast<double>(size);
}

WindowSplit splitWindow(const std::vector<int>& sampled, int timestampBegin, int windowSteps) {
  WindowSplit split;
  const auto isTs = [&](size_t i) { return sampled[i] >= timestampBegin; };
  const size_t n = sampled.size();
  const bool singleEnding = n >= 2 && !isTs(n - 2) && isTs(n - 1);
  std::vector<size_t> cuts;  // index of the second of each consecutive pair
  for (size_t i = 1; i < n; ++i)
    if (isTs(i) && isTs(i - 1)) cuts.push_back(i);
  if (!cuts.empty()) {
    if (singleEnding) cuts.push_back(n);
    size_t last = 0;
    for (size_t cut : cuts) {
      TimedTokens piece;
      piece.startStep = sampled[last] - timestampBegin;
      piece.endStep = sampled[cut - 1] - timestampBegin;
      for (size_t i = last + 1; i + 1 < cut; ++i)
        if (!isTs(i)) piece.text.push_back(sampled[i]);
      piece.all.assign(sampled.begin() + static_cast<long>(last),
                       sampled.begin() + static_cast<long>(cut));
      if (!piece.text.empty()) split.pieces.push_back(std::move(piece));
      last = cut;
    }
    split.advanceSteps = singleEnding ? -1 : sampled[last - 1] - timestampBegin;
    return split;
  }
  TimedTokens piece;
  piece.startStep = 0;
  piece.endStep = windowSteps;
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    if (isTs(i)) {
      if (first) piece.startStep = sampled[i] - timestampBegin;
      piece.endStep = sampled[i] - timestampBegin;
    } else {
      piece.text.push_back(sampled[i]);
    }
    first = false;
  }
  if (piece.endStep <= piece.startStep) piece.endStep = windowSteps;
  piece.all = sampled;
  if (!piece.text.empty()) split.pieces.push_back(std::move(piece));
  return split;
}

}  // namespace speech::whisper
