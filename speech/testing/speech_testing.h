// What the speech tests and benchmarks share to score a recogniser: real read
// speech with its reference texts (the LibriVox recordings of the
// pocketsphinx-testdata package), word error counting, and 16 kHz WAV files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace speech::testing {

// Where pocketsphinx-testdata puts its LibriVox recordings (16 kHz mono) and
// their `transcription` file.
inline const std::filesystem::path kLibriVox = "/usr/share/pocketsphinx/test/data/librivox";

struct Recording {
  std::filesystem::path file;
  std::string reference;  // upper case, without punctuation
};

// The recordings and their reference texts, in the package's order; none
// when the package is not installed.
std::vector<Recording> libriVox();

// The words of `text` for scoring: runs of letters, digits and apostrophes
// in lower case, each word that `spellings` holds replaced by its spelling
// there (e.g. "mr" by "mister").
std::vector<std::string> words(const std::string& text,
                               const std::map<std::string, std::string>& spellings = {});

// The word-level edit distance: the insertions, deletions and substitutions
// that turn `a` into `b`.
std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The middle one of `values` (the upper middle of an even count); 0 for none.
double median(std::vector<double> values);

// The samples of a WAV file as floats (full scale -1..1), interleaved; none
// when it cannot be read.
std::vector<float> readWav(const std::filesystem::path& path);

// Writes 16 kHz mono samples as a 16-bit WAV file and returns its path.
// Throws std::runtime_error when it cannot be written.
std::string writeWav(const std::filesystem::path& path, const std::vector<float>& samples);

}  // namespace speech::testing
