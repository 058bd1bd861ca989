// The model's vocabulary, for turning token ids back into text: byte-level
// BPE tokens (vocab.json) and the special tokens (tokenizer.json).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace speech::whisper {

// The byte a code point of a byte-level token stands for, or nullopt when
// the code point stands for none (the table that maps all 256 bytes onto
// printable characters).
std::optional<unsigned char> byteOfCodePoint(char32_t c);

class Tokenizer {
 public:
  Tokenizer() = default;
  // Reads vocab.json and the added tokens of tokenizer.json in
  // `directory`. Throws ModelError.
  static Tokenizer load(const std::string& directory);
  // From a token table (text as in vocab.json) and special tokens.
  Tokenizer(const std::map<std::string, int>& vocab, const std::map<std::string, int>& special);

  // The id of a special token such as "<|endoftext|>", or -1.
  int special(const std::string& name) const;
  // The bytes of `ids` joined; special tokens give nothing.
  std::string decode(const std::vector<int>& ids) const;
  int size() const { return static_cast<int>(bytes_.size()); }

 private:
  std::vector<std::string> bytes_;  // by id; empty for special or unknown ids
  std::map<std::string, int> special_;
};

}  // namespace speech::whisper
