// The rules that shape each decoding step (which tokens may come next) and
// the checks on a decoded window, apart from the network.
#pragma once

#include <string>
#include <vector>

namespace speech::whisper {

// The special tokens the rules need, by id.
struct SpecialTokens {
  int endOfText = -1;
  int startOfTranscript = -1;
  int startOfPrevious = -1;
  int noSpeech = -1;
  int noTimestamps = -1;
  int timestampBegin = -1;  // <|0.00|>; every id from here on is a timestamp
  int vocabulary = 0;       // the number of logits
};

struct SuppressionRules {
  std::vector<int> always;       // never sampled
  std::vector<int> atBegin;      // not as the first sampled token
  int maxInitialTimestamp = 50;  // the first timestamp at most this many steps (0.02 s)
};

// Sets to -infinity the logits of the tokens that may not follow `sampled`
// (the tokens sampled so far in this window): the suppressed tokens; a
// timestamp first, no later than the initial bound; timestamps in pairs,
// never decreasing; and only timestamps when their summed probability beats
// every single text token.
void applyRules(std::vector<float>& logits, const std::vector<int>& sampled,
                const SpecialTokens& ids, const SuppressionRules& rules);

// The text's UTF-8 length over its zlib-compressed length (high for text
// that repeats itself).
double compressionRatio(const std::string& text);

// One timed piece of a window's tokens.
struct TimedTokens {
  int startStep = 0;  // timestamps in steps of 0.02 s from the window's start
  int endStep = 0;
  std::vector<int> text;
  std::vector<int> all;  // the piece's tokens with its timestamps
};

struct WindowSplit {
  std::vector<TimedTokens> pieces;
  // Where the next window starts, in steps of 0.02 s from this one's start;
  // -1: after the whole window.
  int advanceSteps = -1;
};

// Splits a window's sampled tokens (without the end of text) at each pair
// of consecutive timestamps. Without such a pair the whole text is one piece
// from the first timestamp (or 0) to the last (or `windowSteps`).
WindowSplit splitWindow(const std::vector<int>& sampled, int timestampBegin, int windowSteps);

}  // namespace speech::whisper
