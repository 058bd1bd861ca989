// The analyzer of the whisper engine: reads the whole file as 16 kHz mono
// floats, gives it to the locale's recogniser and hands out one result per
// finished segment.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "engine/audio_convert.h"
#include "engine/whisper/whisper_engine.h"

namespace speech::whisper {
namespace {

constexpr std::int64_t kReadFrames = 16384;

class WhisperAnalyzer final : public Analyzer {
 public:
  WhisperAnalyzer(std::shared_ptr<WhisperEngine> engine, std::string locale)
      : engine_(std::move(engine)), locale_(std::move(locale)) {}

  std::optional<AudioFormat> bestAvailableAudioFormat(const AudioFormat& input) override {
    if (!(input.sampleRate > 0) || input.channels <= 0) return std::nullopt;
    return AudioFormat{kDecoderRate, 1};
  }

  void prepareToAnalyze(const AudioFormat&) override { model_ = engine_->loadModel(locale_); }

  std::optional<double> analyzeSequence(AudioFile& file) override {
    if (!model_) throw EngineError("The speech model was not prepared.");
    std::vector<float> samples;
    std::int64_t frames = 0;
    try {
      AudioConverter converter(file.sampleRate(), file.channels());
      std::vector<float> block;
      for (;;) {
        if (stop_.stop_requested()) return std::nullopt;
        const std::int64_t n = file.read(block, kReadFrames);
        if (n == 0) break;
        frames += n;
        converter.convert(block.data(), n, samples);
      }
      converter.finish(samples);
    } catch (const EngineError&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw EngineError(e.what());
    }
    if (frames == 0) return std::nullopt;
    // Silence is never given to the model: it gives no text.
    if (!isBelowSpeechLevel(samples)) {
      model_->wanted.request_stop();  // a warming run gives way
      std::lock_guard use(model_->use);
      try {
        model_->recognizer->transcribe(samples, modelLanguage(locale_), stop_.get_token(),
                                       [this](const Segment& segment) {
                                         if (!segment.text.empty()) push(" " + segment.text);
                                       });
      } catch (const std::exception& e) {
        throw EngineError(e.what());
      }
    }
    if (stop_.stop_requested()) return std::nullopt;
    return static_cast<double>(frames) / file.sampleRate();
  }

  void finalizeAndFinish(double) override { finish(); }

  void cancelAndFinishNow() override {
    stop_.request_stop();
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

  const std::shared_ptr<WhisperEngine> engine_;
  const std::string locale_;
  std::shared_ptr<LoadedModel> model_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> results_;
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<Analyzer> makeWhisperAnalyzer(std::shared_ptr<WhisperEngine> engine,
                                              std::string locale) {
  return std::make_shared<WhisperAnalyzer>(std::move(engine), std::move(locale));
}

}  // namespace speech::whisper
