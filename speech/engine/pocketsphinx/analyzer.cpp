#include "engine/pocketsphinx/analyzer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "engine/audio_convert.h"
#include "engine/pocketsphinx/decoder.h"
#include "engine/pocketsphinx/pocketsphinx_engine.h"

namespace speech::ps {
namespace {

// Frames read from the file at a time: 128 ms at 16 kHz, the decoder's block.
constexpr std::int64_t kReadFrames = 2048;
// Samples of the decoder's rate that set a stream's normalisation: 10 s.
constexpr std::size_t kOpeningSamples = 160000;

class PocketsphinxAnalyzer final : public Analyzer {
 public:
  PocketsphinxAnalyzer(std::shared_ptr<PocketsphinxEngine> engine, std::string locale)
      : engine_(std::move(engine)), locale_(std::move(locale)) {}

  std::optional<AudioFormat> bestAvailableAudioFormat(const AudioFormat& input) override {
    if (!(input.sampleRate > 0) || input.channels <= 0) return std::nullopt;
    return AudioFormat{kDecoderRate, 1};
  }

  void prepareToAnalyze(const AudioFormat&) override { model_ = engine_->loadModel(locale_); }

  std::optional<double> analyzeSequence(AudioFile& file) override {
    if (!model_) throw EngineError("The speech model was not prepared.");
    model_->waiting.fetch_add(1);  // a warming decode gives way
    std::lock_guard use(model_->use);
    model_->waiting.fetch_sub(1);
    Decoder& decoder = *model_->decoder;
    try {
      AudioConverter converter(file.sampleRate(), file.channels());
      std::vector<float> block;
      std::vector<std::int16_t> samples;
      // The first seconds set the stream's cepstral mean before they are
      // decoded (see Decoder::begin).
      std::vector<std::int16_t> opening;
      bool begun = false;
      auto start = [&] {
        decoder.begin(
            [this](std::string hyp) {
              if (!hyp.empty()) push(" " + hyp);
            },
            opening);
        begun = true;
        decoder.feed(opening.data(), opening.size());
        opening = {};
      };
      auto take = [&](const std::vector<std::int16_t>& converted) {
        if (begun) {
          decoder.feed(converted.data(), converted.size());
          return;
        }
        opening.insert(opening.end(), converted.begin(), converted.end());
        if (opening.size() >= kOpeningSamples) start();
      };
      std::int64_t frames = 0;
      for (;;) {
        if (cancelled_.load()) {
          if (begun) decoder.end(true);
          return std::nullopt;
        }
        const std::int64_t n = file.read(block, kReadFrames);
        if (n == 0) break;
        frames += n;
        samples.clear();
        converter.convert(block.data(), n, samples);
        take(samples);
      }
      samples.clear();
      converter.finish(samples);
      take(samples);
      if (!begun) start();
      decoder.end(cancelled_.load());
      if (frames == 0 || cancelled_.load()) return std::nullopt;
      return static_cast<double>(frames) / file.sampleRate();
    } catch (const EngineError&) {
      decoder.end(true);
      throw;
    } catch (const std::runtime_error& e) {
      decoder.end(true);
      throw EngineError(e.what());
    }
  }

  void finalizeAndFinish(double) override { finish(); }

  void cancelAndFinishNow() override {
    cancelled_.store(true);
    finish();
  }

  std::optional<std::string> nextResult() override {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !results_.empty() || ended_; });
    if (results_.empty()) return std::nullopt;
    std::string text = std::move(results_.front());
    results_.pop_front();
    return text;
  }

 private:
  void push(std::string text) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      results_.push_back(std::move(text));
    }
    ready_.notify_all();
  }

  void finish() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ready_.notify_all();
  }

  const std::shared_ptr<PocketsphinxEngine> engine_;
  const std::string locale_;
  std::shared_ptr<LoadedModel> model_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> results_;
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<Analyzer> makePocketsphinxAnalyzer(std::shared_ptr<PocketsphinxEngine> engine,
                                                   std::string locale) {
  return std::make_shared<PocketsphinxAnalyzer>(std::move(engine), std::move(locale));
}

}  // namespace speech::ps
