#include "recognizer.h"

#include <cblas.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "decoding_rules.h"
#include "log_mel.h"
#include "network.h"
#include "recognizer_options.h"
#include "safetensors.h"
#include "tokenizer.h"

namespace speech::whisper {
namespace {

constexpr int kWindowFrames = 3000;  // 30 s of 10 ms frames
constexpr size_t kWindowSamples = static_cast<size_t>(kWindowFrames) * kHop;
constexpr double kMaxSeconds = 1800;
constexpr int kMaxSampled = 224;
constexpr double kCompressionLimit = 2.4;
constexpr double kLogProbLimit = -1.0;
constexpr double kNoSpeechLimit = 0.6;
constexpr size_t kPromptTokens = 223;
// A window decoded without a prompt whose no-speech probability is above
// this is skipped whatever its text's probability: measured without a
// prompt, noise windows come out at 0.75-0.93 and windows with speech (even
// 1.4 s of it in 30 s) at 0.25 at most. A prompt raises the probability of
// windows with speech (0.58 and 0.83 measured), so there the model's own
// rule alone decides.
constexpr double kSureNoSpeech = 0.8;
// A window whose loudest 100 ms is quieter than this (RMS of full scale,
// about -50 dBFS) holds no speech worth decoding. Measured: speech whose
// loudest 100 ms is at 0.0057 (-45 dBFS) is still transcribed word for
// word, so the gate stays below that; above it, the no-speech rules decide.
constexpr float kLevelGate = 0.003f;

nlohmann::json readJson(const std::string& path, bool required) {
  std::ifstream in(path);
  if (!in) {
    if (required) throw ModelError("the model lacks " + path);
    return nlohmann::json::object();
  }
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception&) {
    throw ModelError("the model's " + path + " is not valid JSON");
  }
}

std::vector<int> intList(const nlohmann::json& j, const char* name) {
  std::vector<int> out;
  if (j.contains(name) && j[name].is_array())
    for (auto& v : j[name])
      if (v.is_number_integer()) out.push_back(v.get<int>());
  return out;
}

std::string trimmed(const std::string& s) {
  const auto space = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Whether `text` holds a letter or digit (any non-ASCII character counts as
// one): a segment of punctuation alone is noise, not speech.
bool hasWords(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80 || std::isalnum(c)) return true;
  return false;
}

// The loudest 100 ms of samples[begin, end), as RMS.
float loudest(const std::vector<float>& samples, size_t begin, size_t end) {
  constexpr size_t kBlock = kSampleRate / 10;
  float top = 0;
  for (size_t b = begin; b < end; b += kBlock) {
    const size_t e = std::min(end, b + kBlock);
    double sum = 0;
    for (size_t i = b; i < e; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    top = std::max(top, static_cast<float>(std::sqrt(sum / static_cast<double>(e - b))));
  }
  return top;
}

class WhisperRecognizer final : public Recognizer {
 public:
  WhisperRecognizer(const std::string& dir, const RecognizerOptions& options)
      : options_(options), weights_(dir + "/model.safetensors"), tokenizer_(Tokenizer::load(dir)) {
    const int threads = options.threads;
    const nlohmann::json config = readJson(dir + "/config.json", true);
    const nlohmann::json gen = readJson(dir + "/generation_config.json", true);
    const nlohmann::json pre = readJson(dir + "/preprocessor_config.json", false);
    const NetworkShape shape = networkShape(config);
    if (shape.audioPositions * 2 != kWindowFrames)
      throw ModelError("the model's config.json describes an unsupported shape");

    if (threads > 0) openblas_set_num_threads(threads);
    const int workers = threads > 0 ? threads : std::max(1, openblas_get_num_threads());
    network_ = std::make_unique<Network>(weights_, shape, workers);

    std::vector<float> filters;
    if (pre.contains("mel_filters") && pre["mel_filters"].is_array() &&
        pre["mel_filters"].size() == static_cast<size_t>(shape.mels)) {
      for (auto& row : pre["mel_filters"]) {
        if (!row.is_array() || row.size() != static_cast<size_t>(kFftBins)) {
          filters.clear();
          break;
        }
        for (auto& v : row) filters.push_back(v.is_number() ? v.get<float>() : 0.0f);
      }
    }
    if (filters.empty()) filters = slaneyMelFilters(shape.mels);
    mel_ = std::make_unique<LogMel>(std::move(filters), shape.mels);

    const auto need = [&](const char* name) {
      const int id = tokenizer_.special(name);
      if (id < 0 || id >= shape.vocabulary)
        throw ModelError(std::string("the model's tokenizer lacks ") + name);
      return id;
    };
    ids_.vocabulary = shape.vocabulary;
    ids_.endOfText = need("<|endoftext|>");
    ids_.startOfTranscript = need("<|startoftranscript|>");
    ids_.startOfPrevious = need("<|startofprev|>");
    ids_.noTimestamps = need("<|notimestamps|>");
    ids_.timestampBegin = need("<|0.00|>");
    ids_.noSpeech = tokenizer_.special("<|nospeech|>");
    if (ids_.noSpeech < 0) ids_.noSpeech = need("<|nocaptions|>");
    transcribe_ = need("<|transcribe|>");

    rules_.always = intList(gen, "suppress_tokens");
    for (const char* name : {"<|transcribe|>", "<|translate|>", "<|startoftranscript|>",
                             "<|startofprev|>", "<|startoflm|>"})
      if (tokenizer_.special(name) >= 0) rules_.always.push_back(tokenizer_.special(name));
    rules_.always.push_back(ids_.noSpeech);
    rules_.atBegin = intList(gen, "begin_suppress_tokens");
    if (rules_.atBegin.empty()) rules_.atBegin = {220, ids_.endOfText};
    if (gen.contains("max_initial_timestamp_index") &&
        gen["max_initial_timestamp_index"].is_number_integer())
      rules_.maxInitialTimestamp = gen["max_initial_timestamp_index"].get<int>();

    const bool multilingual = gen.value("is_multilingual", false) && gen.contains("lang_to_id");
    if (multilingual && gen["lang_to_id"].is_object()) {
      for (auto& [token, id] : gen["lang_to_id"].items()) {
        if (token.size() < 5 || !id.is_number_integer() || id.get<int>() < 0 ||
            id.get<int>() >= shape.vocabulary)
          continue;
        languages_.emplace_back(token.substr(2, token.size() - 4), id.get<int>());
      }
      std::sort(languages_.begin(), languages_.end());
    }
    englishOnly_ = languages_.empty();
  }

  bool englishOnly() const override { return englishOnly_; }

  std::vector<std::string> languages() const override {
    if (englishOnly_) return {"en"};
    std::vector<std::string> out;
    for (auto& [code, id] : languages_) out.push_back(code);
    return out;
  }

  void transcribe(const std::vector<float>& samples, const std::string& language,
                  std::stop_token stop,
                  const std::function<void(const Segment&)>& onSegment) override {
    const std::vector<int> start = startSequence(language);
    if (samples.size() > static_cast<size_t>(kMaxSeconds * kSampleRate))
      throw ModelError("the audio is longer than 1800 s");
    if (samples.empty()) return;
    // The spectrogram of the audio followed by a window of silence, so that
    // every window has its full 3000 frames.
    const std::vector<float> mel =
        mel_->compute(samples.data(), samples.size(), kWindowSamples, stop);
    if (mel.empty()) return;
    const int stride = static_cast<int>((samples.size() + kWindowSamples) / kHop);
    const int contentFrames = static_cast<int>(samples.size() / kHop);
    const double duration = static_cast<double>(samples.size()) / kSampleRate;

    std::vector<int> history;  // tokens of the finished windows, the prompt's source
    size_t promptFrom = 0;
    std::vector<float> encoded;
    Network::Decoding state;
    int seek = 0, windowIndex = 0;
    while (seek < contentFrames) {
      if (stop.stop_requested()) return;
      const int frames = std::min(kWindowFrames, contentFrames - seek);
      const size_t firstSample = static_cast<size_t>(seek) * kHop;
      const size_t lastSample =
          std::min(samples.size(), firstSample + static_cast<size_t>(frames) * kHop);
      ++windowIndex;
      if (loudest(samples, firstSample, lastSample) < kLevelGate) {
        seek += frames;
        continue;
      }
      // A last window shorter than 30 s may be encoded with less silence.
      int encodeFrames = kWindowFrames;
      if (options_.shortWindowMargin >= 0 && frames < kWindowFrames)
        encodeFrames = std::min(kWindowFrames, (frames + options_.shortWindowMargin + 1) / 2 * 2);
      if (!network_->encode(mel.data() + seek, stride, encodeFrames, encoded, stop)) return;
      if (!network_->startWindow(state, encoded, stop)) return;
      std::vector<int> prompt(history.begin() + static_cast<long>(promptFrom), history.end());
      if (prompt.size() > kPromptTokens)
        prompt.erase(prompt.begin(), prompt.end() - static_cast<long>(kPromptTokens));
      const Result r = decodeWithFallback(state, prompt, start, windowIndex, stop);
      if (r.cancelled) return;
      if ((r.noSpeech > kNoSpeechLimit && r.meanLogProb < kLogProbLimit) ||
          (prompt.empty() && r.noSpeech > kSureNoSpeech)) {
        seek += frames;
        continue;
      }
      const WindowSplit split = splitWindow(r.tokens, ids_.timestampBegin, frames / 2);
      const double offset = seek * (static_cast<double>(kHop) / kSampleRate);
      for (const TimedTokens& piece : split.pieces) {
        Segment s;
        s.text = trimmed(tokenizer_.decode(piece.text));
        s.start = std::min(duration, offset + piece.startStep * 0.02);
        s.end = std::min(duration, offset + piece.endStep * 0.02);
        history.insert(history.end(), piece.all.begin(), piece.all.end());
        if (hasWords(s.text)) onSegment(s);
      }
      seek += split.advanceSteps > 0 ? std::min(frames, split.advanceSteps * 2) : frames;
      // Text decoded at a high temperature is no prompt for the next window.
      if (r.temperature > 0.5) promptFrom = history.size();
    }
  }

 private:
  struct Result {
    std::vector<int> tokens;  // sampled, without the end of text
    double meanLogProb = 0;
    double noSpeech = 0;
    double temperature = 0;
    bool cancelled = false;
  };

  std::vector<int> startSequence(const std::string& language) const {
    if (englishOnly_) {
      if (language != "en") throw ModelError("this model knows English only, not " + language);
      return {ids_.startOfTranscript};
    }
    for (auto& [code, id] : languages_)
      if (code == language) return {ids_.startOfTranscript, id, transcribe_};
    throw ModelError("this model does not know the language " + language);
  }

  Result decodeWithFallback(Network::Decoding& state, const std::vector<int>& prompt,
                            const std::vector<int>& start, int windowIndex,
                            const std::stop_token& stop) const {
    static constexpr double kTemperatures[] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    Result best;
    bool bestRepetitive = true;
    for (size_t ti = 0; ti < std::size(kTemperatures); ++ti) {
      Result r =
          decodeOnce(state, prompt, start, kTemperatures[ti],
                     static_cast<uint32_t>(windowIndex) * 16u + static_cast<uint32_t>(ti), stop);
      if (r.cancelled) return r;
      const bool repetitive = compressionRatio(tokenizer_.decode(r.tokens)) > kCompressionLimit;
      const bool unsure = r.meanLogProb < kLogProbLimit;
      if (r.noSpeech > kNoSpeechLimit && unsure) return r;  // silence: no retry
      if (!repetitive && !unsure) return r;
      // When no temperature passes, the best attempt stands: one that does
      // not repeat itself, then the surest.
      if (ti == 0 || (bestRepetitive && !repetitive) ||
          (bestRepetitive == repetitive && r.meanLogProb > best.meanLogProb)) {
        best = std::move(r);
        bestRepetitive = repetitive;
      }
    }
    return best;
  }

  Result decodeOnce(Network::Decoding& state, const std::vector<int>& prompt,
                    const std::vector<int>& start, double temperature, uint32_t seed,
                    const std::stop_token& stop) const {
    Result r;
    r.temperature = temperature;
    Network::restartText(state);
    std::vector<int> initial;
    if (!prompt.empty()) {
      initial.push_back(ids_.startOfPrevious);
      initial.insert(initial.end(), prompt.begin(), prompt.end());
    }
    const int startRow = static_cast<int>(initial.size());
    initial.insert(initial.end(), start.begin(), start.end());
    std::vector<float> logits, startLogits;
    if (!network_->decode(state, initial, logits, startRow, &startLogits, stop)) {
      r.cancelled = true;
      return r;
    }
    r.noSpeech = probabilityOf(startLogits, ids_.noSpeech);
    std::mt19937 rng(seed);
    double sumLogProb = 0;
    const int room = network_->shape().textPositions - static_cast<int>(initial.size());
    const int limit = std::min(kMaxSampled, room);
    for (int step = 0; step < limit; ++step) {
      applyRules(logits, r.tokens, ids_, rules_);
      const int pick = temperature == 0 ? argmax(logits) : sample(logits, temperature, rng);
      sumLogProb += logProbabilityOf(logits, pick);
      if (pick == ids_.endOfText) break;
      r.tokens.push_back(pick);
      if (stop.stop_requested()) {
        r.cancelled = true;
        return r;
      }
      if (step + 1 == limit) break;
      network_->decode(state, {pick}, logits);
    }
    r.meanLogProb = sumLogProb / static_cast<double>(r.tokens.size() + 1);
    return r;
  }

  static int argmax(const std::vector<float>& v) {
    return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
  }

  static double logProbabilityOf(const std::vector<float>& logits, int id) {
    const float top = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    for (float v : logits) sum += std::exp(static_cast<double>(v - top));
    return static_cast<double>(logits[id] - top) - std::log(sum);
  }

  static double probabilityOf(const std::vector<float>& logits, int id) {
    if (id < 0 || id >= static_cast<int>(logits.size())) return 0;
    return std::exp(logProbabilityOf(logits, id));
  }

  static int sample(const std::vector<float>& logits, double temperature, std::mt19937& rng) {
    const float top = *std::max_element(logits.begin(), logits.end());
    std::vector<double> weights(logits.size());
    double sum = 0;
    for (size_t i = 0; i < logits.size(); ++i) {
      weights[i] = std::exp(static_cast<double>(logits[i] - top) / temperature);
      sum += weights[i];
    }
    // A uniform draw from the generator's bits alone: the same in every
    // standard library.
    const double u = static_cast<double>(rng() >> 8) / static_cast<double>(1u << 24) * sum;
    double acc = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
      acc += weights[i];
      if (weights[i] > 0 && u < acc) return static_cast<int>(i);
    }
    return argmax(logits);
  }

  RecognizerOptions options_;
  SafetensorsFile weights_;
  Tokenizer tokenizer_;
  std::unique_ptr<Network> network_;
  std::unique_ptr<LogMel> mel_;
  SpecialTokens ids_;
  SuppressionRules rules_;
  int transcribe_ = -1;
  std::vector<std::pair<std::string, int>> languages_;
  bool englishOnly_ = true;
};

}  // namespace

std::unique_ptr<Recognizer> loadRecognizer(const std::string& directory,
                                           const RecognizerOptions& options) {
  try {
    return std::make_unique<WhisperRecognizer>(directory, options);
  } catch (const nlohmann::json::exception& e) {
    throw ModelError(std::string("the model's configuration is malformed (") + e.what() + ")");
  }
}

std::unique_ptr<Recognizer> Recognizer::load(const std::string& directory, int threads) {
  RecognizerOptions options;
  options.threads = threads;
  return loadRecognizer(directory, options);
}

}  // namespace speech::whisper
