#include "engine/pocketsphinx/analyzer.h"

#include <stdexcept>

#include "engine/audio_convert.h"
#include "engine/pocketsphinx/decoder.h"
#include "engine/pocketsphinx/pocketsphinx_engine.h"
#include "engine/queued_analyzer.h"

namespace speech::ps {
namespace {

// Frames read from the file at a time: 128 ms at 16 kHz, the decoder's block.
constexpr std::int64_t kReadFrames = 2048;
// Samples of the decoder's rate that set a stream's normalisation: 10 s.
constexpr std::size_t kOpeningSamples = 160000;

class PocketsphinxAnalyzer final : public QueuedAnalyzer {
 public:
  PocketsphinxAnalyzer(std::shared_ptr<PocketsphinxEngine> engine, std::string locale)
      : engine_(std::move(engine)), locale_(std::move(locale)) {}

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
        if (stopRequested()) {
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
      decoder.end(stopRequested());
      if (frames == 0 || stopRequested()) return std::nullopt;
      return static_cast<double>(frames) / file.sampleRate();
    } catch (const EngineError&) {
      decoder.end(true);
      throw;
    } catch (const std::runtime_error& e) {
      decoder.end(true);
      throw EngineError(e.what());
    }
  }

 private:
  const std::shared_ptr<PocketsphinxEngine> engine_;
  const std::string locale_;
  std::shared_ptr<LoadedModel> model_;
};

}  // namespace

std::shared_ptr<Analyzer> makePocketsphinxAnalyzer(std::shared_ptr<PocketsphinxEngine> engine,
                                                   std::string locale) {
  return std::make_shared<PocketsphinxAnalyzer>(std::move(engine), std::move(locale));
}

}  // namespace speech::ps
