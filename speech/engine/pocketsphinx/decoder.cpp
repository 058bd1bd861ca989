#include "engine/pocketsphinx/decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <stdexcept>

namespace speech::ps {
namespace {

// The library decodes in blocks of this many samples, as its tool does, so
// that utterance ends fall on the same samples.
constexpr std::size_t kBlock = 2048;

}  // namespace

void silenceLibraryLogging() { err_set_logfp(nullptr); }

Decoder::Decoder(const Model& model) {
  const std::string hmm = model.acousticModel.string();
  const std::string dict = model.dictionary.string();
  const std::string search = (model.languageModel ? *model.languageModel : *model.grammar).string();
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                                 model.languageModel ? "-lm" : "-jsgf", search.c_str(), nullptr);
  if (!config) throw std::runtime_error("The speech model's settings were refused.");
  decoder_ = ps_init(config);
  cmd_ln_free_r(config);
  if (!decoder_) throw std::runtime_error("The speech model could not be loaded.");
}

Decoder::~Decoder() {
  if (decoder_) ps_free(decoder_);
}

void Decoder::begin(std::function<void(std::string)> onUtterance) {
  onUtterance_ = std::move(onUtterance);
  // A stream that an error broke off is closed first.
  if (inStream_) ps_end_utt(decoder_);
  pending_.clear();
  if (ps_start_utt(decoder_) < 0) throw std::runtime_error("The speech decoder could not start.");
  inStream_ = true;
  heardSpeech_ = false;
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

void Decoder::finishUtterance(bool deliver) {
  ps_end_utt(decoder_);
  inStream_ = false;
  if (!deliver) return;
  int32 score = 0;
  const char* hyp = ps_get_hyp(decoder_, &score);
  onUtterance_(hyp ? hyp : "");
}

}  // namespace speech::ps
