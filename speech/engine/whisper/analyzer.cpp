// The analyzer of the whisper engine: reads the whole file as 16 kHz mono
// floats, gives it to the locale's recogniser and hands out one result per
// finished segment.
#include <stdexcept>

#include "engine/audio_convert.h"
#include "engine/queued_analyzer.h"
#include "engine/whisper/whisper_engine.h"

namespace speech::whisper {
namespace {

constexpr std::int64_t kReadFrames = 16384;

class WhisperAnalyzer final : public QueuedAnalyzer {
 public:
  WhisperAnalyzer(std::shared_ptr<WhisperEngine> engine, std::string locale)
      : engine_(std::move(engine)), locale_(std::move(locale)) {}

  void prepareToAnalyze(const AudioFormat&) override { model_ = engine_->loadModel(locale_); }

  std::optional<double> analyzeSequence(AudioFile& file) override {
    if (!model_) throw EngineError("The speech model was not prepared.");
    std::vector<float> samples;
    std::int64_t frames = 0;
    try {
      AudioConverter converter(file.sampleRate(), file.channels());
      std::vector<float> block;
      for (;;) {
        if (stopRequested()) return std::nullopt;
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
        model_->recognizer->transcribe(samples, modelLanguage(locale_), stopToken(),
                                       [this](const Segment& segment) {
                                         if (!segment.text.empty()) push(" " + segment.text);
                                       });
      } catch (const std::exception& e) {
        throw EngineError(e.what());
      }
    }
    if (stopRequested()) return std::nullopt;
    return static_cast<double>(frames) / file.sampleRate();
  }

 private:
  const std::shared_ptr<WhisperEngine> engine_;
  const std::string locale_;
  std::shared_ptr<LoadedModel> model_;
};

}  // namespace

std::shared_ptr<Analyzer> makeWhisperAnalyzer(std::shared_ptr<WhisperEngine> engine,
                                              std::string locale) {
  return std::make_shared<WhisperAnalyzer>(std::move(engine), std::move(locale));
}

}  // namespace speech::whisper
