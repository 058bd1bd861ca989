// The Whisper recogniser measured against its floors, one model per run:
//  - word error rate on real read speech (the short phrases that alsa-utils
//    ships in /usr/share/sounds/alsa) and on espeak-ng speech, with the
//    30 s window and with short windows, and pocketsphinx's on the same files;
//  - recognition time of a 5 s and a 30 s utterance with 1 and 2 threads;
//  - the encoder's time against OpenBLAS doing the encoder's matrix
//    products alone (the arithmetic floor), in the same run;
//  - the time per decoded token against reading the decoder's weights once
//    (the memory floor);
//  - peak resident memory against the weights' file size.
// Usage: whisper_bench MODEL_DIR   (a directory in the model hub's layout)
// Audio is converted with `sox -R`: sox dithers with a fresh seed otherwise,
// and the same clip would differ from run to run.
#include <cblas.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_mel.h"
#include "network.h"
#include "recognizer.h"
#include "recognizer_options.h"
#include "safetensors.h"
#include "testing/speech_testing.h"

namespace {
namespace fs = std::filesystem;
namespace sw = speech::whisper;
using speech::testing::editDistance;
using speech::testing::readWav;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

template <typename Fn>
double medianMs(int runs, Fn fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    t.push_back(msSince(start));
  }
  return speech::testing::median(std::move(t));
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Words for scoring: lower case, letters, digits and apostrophes; numbers
// up to twenty as words.
std::vector<std::string> words(const std::string& text) {
  static const std::map<std::string, std::string> numbers = {
      {"0", "zero"},     {"1", "one"},        {"2", "two"},       {"3", "three"},
      {"4", "four"},     {"5", "five"},       {"6", "six"},       {"7", "seven"},
      {"8", "eight"},    {"9", "nine"},       {"10", "ten"},      {"11", "eleven"},
      {"12", "twelve"},  {"13", "thirteen"},  {"14", "fourteen"}, {"15", "fifteen"},
      {"16", "sixteen"}, {"17", "seventeen"}, {"18", "eighteen"}, {"19", "nineteen"},
      {"20", "twenty"}};
  return speech::testing::words(text, numbers);
}

struct Clip {
  std::string name;
  fs::path file;
  std::string reference;
  std::vector<float> samples;
};

struct Corpus {
  std::vector<Clip> real, synthetic;
  Clip fiveSeconds, thirtySeconds;
};

const char* kSentence = "Please send the report to the whole team before the meeting on Friday.";
const char* kShort[] = {"Open the window.",
                        "The weather will be warm and sunny for most of the week ahead.",
                        "A new user can change these settings at any time from the main window.",
                        "Call me back when you get home.",
                        "The train to the city leaves from the second platform every half hour.",
                        "Thank you for your message, I will answer it tomorrow morning."};
const char* kPassage =
    "The weather today is bright and clear, with a gentle wind from the west. In the morning, "
    "the market opens early, and the farmers bring fresh bread, apples and cheese. Children walk "
    "to school along the river, and the old bridge creaks under their feet. At noon, the town "
    "hall bell rings twelve times. The baker closes his shop for an hour and eats his lunch in "
    "the square. In the afternoon, a train arrives from the capital, carrying letters, parcels "
    "and a few tired travellers.";

Corpus makeCorpus(const fs::path& dir) {
  Corpus c;
  const fs::path alsa = "/usr/share/sounds/alsa";
  if (fs::is_directory(alsa)) {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(alsa))
      if (e.path().extension() == ".wav" && e.path().stem() != "Noise") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
      Clip clip;
      clip.name = f.stem().string();
      clip.file = dir / (clip.name + ".wav");
      clip.reference = clip.name;
      std::replace(clip.reference.begin(), clip.reference.end(), '_', ' ');
      if (!run("sox -R '" + f.string() + "' -r 16000 -c 1 '" + clip.file.string() + "'")) continue;
      clip.samples = readWav(clip.file);
      c.real.push_back(std::move(clip));
    }
  }
  const auto speak = [&](const std::string& name, const std::string& text, const char* pad) {
    Clip clip;
    clip.name = name;
    clip.reference = text;
    clip.file = dir / (name + ".wav");
    const fs::path raw = dir / (name + "-raw.wav");
    std::ofstream(dir / (name + ".txt")) << text;
    run("espeak-ng -f '" + (dir / (name + ".txt")).string() + "' -w '" + raw.string() +
        "' && sox -R '" + raw.string() + "' -r 16000 -c 1 '" + clip.file.string() + "' " + pad);
    clip.samples = readWav(clip.file);
    return clip;
  };
  c.fiveSeconds = speak("sentence", kSentence, "pad 0 0.5");
  c.thirtySeconds = speak("passage", kPassage, "");
  c.synthetic = {c.fiveSeconds, c.thirtySeconds};
  int n = 0;
  for (const char* text : kShort)
    c.synthetic.push_back(speak("short" + std::to_string(n++), text, ""));
  return c;
}

std::string transcribe(sw::Recognizer& r, const std::vector<float>& samples) {
  std::string text;
  r.transcribe(samples, "en", {},
               [&](const sw::Segment& s) { text += (text.empty() ? "" : " ") + s.text; });
  return text;
}

double wer(sw::Recognizer& r, const std::vector<Clip>& clips, bool print) {
  size_t errors = 0, total = 0;
  for (const Clip& c : clips) {
    const std::string text = transcribe(r, c.samples);
    const auto ref = words(c.reference);
    errors += editDistance(ref, words(text));
    total += ref.size();
    if (print) std::printf("    %-14s \"%s\"\n", c.name.c_str(), text.c_str());
  }
  return total ? 100.0 * static_cast<double>(errors) / static_cast<double>(total) : 0;
}

// The encoder's matrix products alone, with the shapes and strides of the
// real ones, on buffers of the same sizes.
double encoderFloorMs(const sw::NetworkShape& s) {
  const int d = s.width, t = s.audioPositions * 2, p = s.audioPositions, dh = d / s.encoderHeads;
  std::vector<float> a(static_cast<size_t>(t) * d * 3, 0.01f),
      w(static_cast<size_t>(d) * d * 4, 0.01f), c(static_cast<size_t>(t) * d * 4),
      scores(static_cast<size_t>(p) * p, 0.01f);
  return medianMs(3, [&] {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, t, d, s.mels * 3, 1, a.data(), s.mels * 3,
                w.data(), s.mels * 3, 0, c.data(), d);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, d, d * 3, 1, a.data(), d * 3, w.data(),
                d * 3, 0, c.data(), d);
    for (int l = 0; l < s.encoderLayers; ++l) {
      for (int k = 0; k < 4; ++k)
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, d, d, 1, a.data(), d, w.data(), d,
                    0, c.data(), d);
      for (int h = 0; h < s.encoderHeads; ++h) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, p, dh, 1, a.data() + h * dh, d,
                    w.data() + h * dh, d, 0, scores.data(), p);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, p, dh, p, 1, scores.data(), p,
                    a.data() + h * dh, d, 0, c.data() + h * dh, d);
      }
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, 4 * d, d, 1, a.data(), d, w.data(), d,
                  0, c.data(), 4 * d);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p, d, 4 * d, 1, c.data(), 4 * d,
                  w.data(), 4 * d, 0, a.data(), d);
    }
  });
}

// Bytes the decoder reads for one token: every decoder weight and the
// token embedding (the output projection too).
uint64_t decoderBytes(const sw::NetworkShape& s) {
  const uint64_t d = s.width;
  const uint64_t perLayer = 8 * d * d + 8 * d * d + 16 * d;
  return 4 * (s.decoderLayers * perLayer + static_cast<uint64_t>(s.vocabulary) * d);
}

// Reading `bytes` of the mapped weights once with `threads` threads.
double readFloorMs(const float* data, uint64_t bytes, int threads) {
  const size_t n = bytes / sizeof(float);
  std::atomic<double> sink{0};
  return medianMs(5, [&] {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        const size_t b = n * t / threads, e = n * (t + 1) / threads;
        float acc[8] = {};
        for (size_t i = b; i + 8 <= e; i += 8)
          for (int k = 0; k < 8; ++k) acc[k] += data[i + k];
        double sum = 0;
        for (float v : acc) sum += v;
        sink = sink + sum;
      });
    for (auto& th : pool) th.join();
  });
}

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

// The child of the memory measurement: loads the model, transcribes `wav`
// and prints its own peak resident memory in kB.
int rssChild(const std::string& model, const std::string& wav) {
  auto r = sw::Recognizer::load(model, 2);
  const std::vector<float> samples = readWav(wav);
  transcribe(*r, samples);
  std::printf("%ld\n", peakRssKb());
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--rss-child") return rssChild(argv[2], argv[3]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODEL_DIR\n", argv[0]);
    return 2;
  }
  const std::string model = argv[1];
  const bool verbose = argc > 2 && std::string(argv[2]) == "-v";
  std::string pattern = (fs::temp_directory_path() / "whisper-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const Corpus corpus = makeCorpus(dir);
  std::ifstream configFile(model + "/config.json");
  const sw::NetworkShape shape = sw::networkShape(nlohmann::json::parse(configFile));
  const uint64_t weightBytes = fs::file_size(model + "/model.safetensors");
  std::printf("model %s (%.0f MB of weights)\n", fs::path(model).filename().c_str(),
              static_cast<double>(weightBytes) / 1e6);

  // Accuracy, 2 threads.
  for (int margin : {-1, 100, 300, 500}) {
    sw::RecognizerOptions options;
    options.threads = 2;
    options.shortWindowMargin = margin;
    auto r = sw::loadRecognizer(model, options);
    const std::string label =
        margin < 0 ? "30 s window" : "short window +" + std::to_string(margin / 100) + " s";
    const double real = wer(*r, corpus.real, verbose);
    const double synthetic = wer(*r, corpus.synthetic, verbose);
    std::printf("  WER %-18s real %zu clips %.1f %%, espeak-ng %.1f %%\n", label.c_str(),
                corpus.real.size(), real, synthetic);
    if (margin < 0 || margin == 500) {
      for (int threads : {1, 2}) {
        options.threads = threads;
        auto rt = sw::loadRecognizer(model, options);
        transcribe(*rt, corpus.fiveSeconds.samples);
        const double five = medianMs(3, [&] { transcribe(*rt, corpus.fiveSeconds.samples); });
        const double thirty = medianMs(3, [&] { transcribe(*rt, corpus.thirtySeconds.samples); });
        std::printf(
            "    recognitionMs %d thread%s: 5 s %.0f ms (%.3fx), 30 s %.0f ms (%.3fx)\n", threads,
            threads == 1 ? " " : "s", five,
            five / 1000 / (static_cast<double>(corpus.fiveSeconds.samples.size()) / 16000), thirty,
            thirty / 1000 / (static_cast<double>(corpus.thirtySeconds.samples.size()) / 16000));
      }
    }
  }

  // How soon a transcription ends once stopped, 2 threads: the worst of
  // stops at several points of a 60 s transcription.
  {
    auto r = sw::Recognizer::load(model, 2);
    std::vector<float> minute = corpus.thirtySeconds.samples;
    minute.insert(minute.end(), corpus.thirtySeconds.samples.begin(),
                  corpus.thirtySeconds.samples.end());
    double worst = 0;
    for (int delay : {50, 150, 300, 450, 700, 1000, 1300}) {
      std::stop_source stop;
      std::thread worker(
          [&] { r->transcribe(minute, "en", stop.get_token(), [](const sw::Segment&) {}); });
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      const auto asked = Clock::now();
      stop.request_stop();
      worker.join();
      worst = std::max(worst, msSince(asked));
    }
    std::printf("  stop to return, 2 threads: at most %.1f ms over 7 stops\n", worst);
  }

  // The encoder and the decoder against their floors.
  sw::SafetensorsFile weights(model + "/model.safetensors");
  for (int threads : {1, 2}) {
    openblas_set_num_threads(threads);
    sw::Network net(weights, shape, threads);
    sw::LogMel mel(sw::slaneyMelFilters(shape.mels), shape.mels);
    std::vector<float> audio = corpus.thirtySeconds.samples;
    audio.resize(480000 * 2, 0.0f);
    const std::vector<float> spectrum = mel.compute(audio.data(), audio.size());
    std::vector<float> encoded;
    const int stride = static_cast<int>(audio.size() / 160);
    net.encode(spectrum.data(), stride, 3000, encoded, {});
    const double encoder =
        medianMs(3, [&] { net.encode(spectrum.data(), stride, 3000, encoded, {}); });
    const double floor = encoderFloorMs(shape);
    sw::Network::Decoding state;
    net.startWindow(state, encoded);
    std::vector<float> logits;
    net.decode(state, {50257}, logits);
    const int steps = 100;
    const auto start = Clock::now();
    for (int i = 0; i < steps; ++i) net.decode(state, {1000 + i}, logits);
    const double perToken = msSince(start) / steps;
    const float* base = weights.get("model.decoder.embed_tokens.weight").data;
    const double read =
        readFloorMs(base, static_cast<uint64_t>(shape.vocabulary) * shape.width * 4, threads) *
        static_cast<double>(decoderBytes(shape)) /
        (static_cast<double>(shape.vocabulary) * shape.width * 4);
    std::printf(
        "  %d thread%s: encoder %.0f ms, its products alone %.0f ms (%.2fx); per token %.2f ms, "
        "reading the decoder's %.0f MB %.2f ms (%.2fx)\n",
        threads, threads == 1 ? " " : "s", encoder, floor, encoder / floor, perToken,
        static_cast<double>(decoderBytes(shape)) / 1e6, read, perToken / read);
  }
  // Memory in a process of its own that loads the model and transcribes
  // the 30 s passage, as a service would.
  long childKb = 0;
  if (FILE* p = popen(("'" + std::string(argv[0]) + "' --rss-child '" + model + "' '" +
                       corpus.thirtySeconds.file.string() + "'")
                          .c_str(),
                      "r")) {
    if (std::fscanf(p, "%ld", &childKb) != 1) childKb = 0;
    pclose(p);
  }
  std::printf("  peak resident memory %.0f MB, %.2fx the weights' file\n",
              static_cast<double>(childKb) / 1024,
              static_cast<double>(childKb) * 1024 / static_cast<double>(weightBytes));

  // pocketsphinx on the same files, through its own tool.
  if (fs::exists("/usr/bin/pocketsphinx_continuous")) {
    for (const auto* set : {&corpus.real, &corpus.synthetic}) {
      size_t errors = 0, total = 0;
      double ms = 0;
      for (const Clip& c : *set) {
        const auto start = Clock::now();
        std::string text;
        if (FILE* p = popen(("pocketsphinx_continuous -infile '" + c.file.string() +
                             "' -logfn /dev/null 2>/dev/null")
                                .c_str(),
                            "r")) {
          char buf[4096];
          while (std::fgets(buf, sizeof buf, p)) text += buf;
          pclose(p);
        }
        ms += msSince(start);
        errors += editDistance(words(c.reference), words(text));
        total += words(c.reference).size();
      }
      std::printf("  pocketsphinx %-9s WER %.1f %%, %.0f ms for %zu files (whole processes)\n",
                  set == &corpus.real ? "real" : "espeak-ng", 100.0 * errors / total, ms,
                  set->size());
    }
  }
  fs::remove_all(dir);
}
