#include "engine/pocketsphinx/decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace speech::ps {
namespace {

// The library decodes in blocks of this many samples, as its tool does, so
// that utterance ends fall on the same samples.
constexpr std::size_t kBlock = 2048;

static_assert(std::is_same_v<mfcc_t, float>, "the library is built for floating point");

// Quiet noise, then a voiced sound whose pitch and vowel change every
// syllable (harmonics of the pitch shaped by two formants), then quiet again:
// enough for the voice detector to hear speech and for the search to run
// through many words. Always the same samples.
std::vector<std::int16_t> syntheticSpeech() {
  constexpr double kRate = 16000;
  constexpr double kPi = 3.14159265358979323846;
  static const double kVowels[][2] = {{730, 1090}, {270, 2290}, {530, 1840},
                                      {570, 840},  {300, 870},  {660, 1720}};
  std::vector<std::int16_t> out;
  std::uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) - 0.5;
  };
  auto quiet = [&](double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i)
      out.push_back(static_cast<std::int16_t>(60 * noise()));
  };
  quiet(0.4);
  double phase = 0;
  const int voiced = static_cast<int>(1.0 * kRate);
  for (int i = 0; i < voiced; ++i) {
    const double t = i / kRate;
    const int syllable = static_cast<int>(t / 0.2);
    const double* vowel = kVowels[syllable % 6];
    const double pitch = 110 + 25 * ((syllable * 7) % 5);
    phase += 2 * kPi * pitch / kRate;
    double sample = 0;
    for (int k = 1; k * pitch < 4000; ++k) {
      const double f = k * pitch;
      const double shape = std::exp(-std::pow((f - vowel[0]) / 150, 2)) +
                           0.6 * std::exp(-std::pow((f - vowel[1]) / 200, 2));
      sample += (0.05 + shape) / k * std::sin(k * phase);
    }
    const double envelope = 0.55 - 0.45 * std::cos(2 * kPi * t / 0.2);
    out.push_back(static_cast<std::int16_t>(
        std::clamp(6000 * envelope * sample + 60 * noise(), -32000.0, 32000.0)));
  }
  quiet(0.4);
  return out;
}

}  // namespace

void silenceLibraryLogging() { err_set_logfp(nullptr); }

Decoder::Decoder(const Model& model) {
  const std::string hmm = model.acousticModel.string();
  const std::string dict = model.dictionary.string();
  const std::string search = (model.languageModel ? *model.languageModel : *model.grammar).string();
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                  model.languageModel ? "-lm" : "-jsgf", search.c_str(), nullptr);
  if (!config) throw std::runtime_error("The speech model's settings were refused.");
  decoder_ = ps_init(config);
  cmd_ln_free_r(config);
  if (!decoder_) throw std::runtime_error("The speech model could not be loaded.");
  // The cepstral mean the model starts from, kept for streams whose opening
  // has no voiced frame.
  cmn_t* cmn = ps_get_feat(decoder_)->cmn_struct;
  initialMean_.resize(static_cast<std::size_t>(cmn->veclen));
  cmn_live_get(cmn, initialMean_.data());
}

Decoder::~Decoder() {
  if (decoder_) ps_free(decoder_);
}

void Decoder::begin(std::function<void(std::string)> onUtterance,
                    const std::vector<std::int16_t>& opening) {
  onUtterance_ = std::move(onUtterance);
  // A stream that an error broke off is closed first.
  if (inStream_) ps_end_utt(decoder_);
  inStream_ = false;
  pending_.clear();
  setNormalisation(opening);
  // The front end's noise estimate and the voice detector start afresh.
  if (ps_start_stream(decoder_) < 0)
    throw std::runtime_error("The speech decoder could not start.");
  if (ps_start_utt(decoder_) < 0) throw std::runtime_error("The speech decoder could not start.");
  inStream_ = true;
  heardSpeech_ = false;
}

// The live cepstral mean would otherwise carry over from the streams before;
// the mean of the stream's own opening is both repeatable and closer to the
// stream than the model's initial mean (measured: fewer word errors).
void Decoder::setNormalisation(const std::vector<std::int16_t>& opening) {
  std::vector<float> mean = initialMean_;
  fe_t* fe = ps_get_fe(decoder_);
  const std::size_t width = static_cast<std::size_t>(fe_get_output_size(fe));
  constexpr int kRows = 64;
  std::vector<mfcc_t> cepstra(width * kRows);
  std::vector<mfcc_t*> rows(kRows);
  for (int i = 0; i < kRows; ++i)
    rows[static_cast<std::size_t>(i)] = cepstra.data() + width * static_cast<std::size_t>(i);
  std::vector<double> sum(width, 0.0);
  long count = 0;
  auto add = [&](int frames) {
    for (int f = 0; f < frames; ++f) {
      for (std::size_t d = 0; d < width; ++d) sum[d] += rows[static_cast<std::size_t>(f)][d];
    }
    count += frames;
  };
  fe_start_stream(fe);
  fe_start_utt(fe);
  const std::int16_t* next = opening.data();
  std::size_t left = opening.size();
  while (left > 0) {
    const std::size_t before = left;
    int32 frames = kRows;
    int32 first = 0;
    if (fe_process_frames(fe, &next, &left, rows.data(), &frames, &first) < 0) break;
    add(frames);
    if (frames == 0 && left == before) break;
  }
  int32 last = 0;
  fe_end_utt(fe, rows[0], &last);
  add(last);
  if (count > 0 && width == mean.size()) {
    for (std::size_t d = 0; d < width; ++d)
      mean[d] = static_cast<float>(sum[d] / static_cast<double>(count));
  }
  cmn_live_set(ps_get_feat(decoder_)->cmn_struct, mean.data());
}

void Decoder::feed(const std::int16_t* samples, std::size_t count) {
  pending_.insert(pending_.end(), samples, samples + count);
  std::size_t at = 0;
  for (; pending_.size() - at >= kBlock; at += kBlock) processBlock(pending_.data() + at, kBlock);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

void Decoder::processBlock(const std::int16_t* samples, std::size_t n) {
  if (ps_process_raw(decoder_, samples, n, FALSE, FALSE) < 0) {
    throw std::runtime_error("The speech decoder failed on the audio.");
  }
  const bool inSpeech = ps_get_in_speech(decoder_) != 0;
  if (inSpeech) heardSpeech_ = true;
  if (!inSpeech && heardSpeech_) {
    finishUtterance(true);
    if (ps_start_utt(decoder_) < 0) throw std::runtime_error("The speech decoder could not start.");
    inStream_ = true;
    heardSpeech_ = false;
  }
}

void Decoder::end(bool discard) {
  if (!discard && inStream_ && !pending_.empty()) processBlock(pending_.data(), pending_.size());
  pending_.clear();
  if (inStream_) finishUtterance(!discard && heardSpeech_);
  heardSpeech_ = false;
}

void Decoder::warmUp(const std::function<bool()>& keepGoing) {
  // Utterances of 0.64 s, each ended with its hypothesis: the second
  // pass and the best-path search run as for speech, and a transcription
  // that stops the warm-up waits for at most one short utterance to end.
  constexpr std::size_t kUtteranceBlocks = 5;
  const std::vector<std::int16_t> sound = syntheticSpeech();
  begin([](std::string) {}, {});
  try {
    std::size_t blocks = 0;
    for (std::size_t at = 0; at < sound.size() && keepGoing(); at += kBlock) {
      feed(sound.data() + at, std::min(kBlock, sound.size() - at));
      if (++blocks % kUtteranceBlocks != 0 || !inStream_) continue;
      finishUtterance(true);
      if (ps_start_utt(decoder_) < 0) {
        throw std::runtime_error("The speech decoder could not start.");
      }
      inStream_ = true;
      heardSpeech_ = false;
    }
  } catch (...) {
    end(true);
    throw;
  }
  end(!keepGoing());
}

void Decoder::finishUtterance(bool deliver) {
  ps_end_utt(decoder_);
  inStream_ = false;
  if (!deliver) return;
  int32 score = 0;
  const char* hyp = ps_get_hyp(decoder_, &score);
  onUtterance_(hyp ? hyp : "");
}

}  // namespace speech::ps
