#include "tokenizer.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "recognizer.h"

namespace speech::whisper {
namespace {

bool printableByte(unsigned b) {
  return (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
}

// Code points of a UTF-8 string; nullopt when it is not valid UTF-8.
std::optional<std::u32string> codePoints(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      const unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (d & 0x3F);
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

nlohmann::json readJson(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ModelError("the model lacks " + path);
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception&) {
    throw ModelError("the model's " + path + " is not valid JSON");
  }
}

}  // namespace

std::optional<unsigned char> byteOfCodePoint(char32_t c) {
  if (c < 256 && printableByte(c)) return static_cast<unsigned char>(c);
  // The other bytes, in order, take the code points from 256 on.
  if (c < 256 || c >= 512) return std::nullopt;
  unsigned index = c - 256, seen = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (printableByte(b)) continue;
    if (seen++ == index) return static_cast<unsigned char>(b);
  }
  return std::nullopt;
}

Tokenizer::Tokenizer(const std::map<std::string, int>& vocab,
                     const std::map<std::string, int>& special)
    : special_(special) {
  int top = -1;
  for (auto& [text, id] : vocab) top = std::max(top, id);
  for (auto& [text, id] : special) top = std::max(top, id);
  bytes_.resize(top + 1);
  for (auto& [text, id] : vocab) {
    if (id < 0 || special.count(text)) continue;
    auto cps = codePoints(text);
    if (!cps) throw ModelError("the model's vocabulary holds a token that is not UTF-8");
    std::string b;
    for (char32_t cp : *cps) {
      auto byte = byteOfCodePoint(cp);
      if (!byte) throw ModelError("the model's vocabulary holds a token outside its byte table");
      b.push_back(static_cast<char>(*byte));
    }
    bytes_[id] = std::move(b);
  }
}

Tokenizer Tokenizer::load(const std::string& directory) {
  const nlohmann::json vocabJson = readJson(directory + "/vocab.json");
  const nlohmann::json tok = readJson(directory + "/tokenizer.json");
  std::map<std::string, int> vocab, special;
  if (!vocabJson.is_object()) throw ModelError("the model's vocab.json is not a token table");
  for (auto& [text, id] : vocabJson.items())
    if (id.is_number_integer()) vocab[text] = id.get<int>();
  if (tok.contains("added_tokens") && tok["added_tokens"].is_array()) {
    for (auto& t : tok["added_tokens"]) {
      if (!t.contains("id") || !t.contains("content") || !t["id"].is_number_integer() ||
          !t["content"].is_string())
        continue;
      special[t["content"].get<std::string>()] = t["id"].get<int>();
    }
  }
  if (!special.count("<|endoftext|>") && vocab.count("<|endoftext|>"))
    special["<|endoftext|>"] = vocab["<|endoftext|>"];
  return Tokenizer(vocab, special);
}

int Tokenizer::special(const std::string& name) const {
  auto it = special_.find(name);
  return it == special_.end() ? -1 : it->second;
}

std::string Tokenizer::decode(const std::vector<int>& ids) const {
  std::string out;
  for (int id : ids)
    if (id >= 0 && id < size()) out += bytes_[id];
  return out;
}

}  // namespace speech::whisper
