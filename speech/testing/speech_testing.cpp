#include "testing/speech_testing.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace speech::testing {

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

std::vector<Recording> libriVox() {
  // Lines of "<s> TEXT </s> (name)", the recording being name.wav.
  std::vector<Recording> items;
  std::ifstream in(kLibriVox / "transcription");
  for (std::string line; std::getline(in, line);) {
    const std::size_t open = line.rfind('(');
    std::string text = line.substr(0, open);
    for (const char* tag : {"<s>", "</s>"}) text.erase(text.find(tag), std::strlen(tag));
    items.push_back(
        {kLibriVox / (line.substr(open + 1, line.rfind(')') - open - 1) + ".wav"), text});
  }
  return items;
}

std::vector<std::string> words(const std::string& text,
                               const std::map<std::string, std::string>& spellings) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      auto spelling = spellings.find(word);
      out.push_back(spelling == spellings.end() ? word : spelling->second);
      word.clear();
    }
  }
  return out;
}

std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::vector<float> readWav(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

std::string writeWav(const std::filesystem::path& path, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error("cannot write " + path.string());
  sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return path.string();
}

}  // namespace speech::testing
