#include "safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "recognizer.h"

namespace speech::whisper {
namespace {

uint64_t elementSize(const std::string& dtype) {
  static const std::map<std::string, uint64_t> sizes = {
      {"F64", 8}, {"F32", 4}, {"F16", 2}, {"BF16", 2}, {"I64", 8}, {"I32", 4}, {"I16", 2},
      {"I8", 1},  {"U64", 8}, {"U32", 4}, {"U16", 2},  {"U8", 1},  {"BOOL", 1}};
  auto it = sizes.find(dtype);
  return it == sizes.end() ? 0 : it->second;
}

[[noreturn]] void malformed(const std::string& why) {
  throw ModelError("the model's weights are damaged (" + why + ")");
}

}  // namespace

int64_t Tensor::size() const {
  int64_t n = 1;
  for (int64_t d : shape) n *= d;
  return n;
}

std::map<std::string, TensorEntry> parseSafetensorsHeader(std::string_view head,
                                                          uint64_t fileSize) {
  if (head.size() < 8 || fileSize < 8) malformed("shorter than its header");
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(head[i]);
  if (n > fileSize - 8 || n > head.size() - 8) malformed("header longer than the file");
  const uint64_t dataStart = 8 + n;
  nlohmann::json header;
  try {
    header = nlohmann::json::parse(head.substr(8, n));
  } catch (const nlohmann::json::exception&) {
    malformed("header is not JSON");
  }
  if (!header.is_object()) malformed("header is not a JSON object");
  std::map<std::string, TensorEntry> entries;
  for (auto& [name, value] : header.items()) {
    if (name == "__metadata__") continue;
    if (!value.is_object() || !value.contains("dtype") || !value["dtype"].is_string() ||
        !value.contains("shape") || !value["shape"].is_array() || !value.contains("data_offsets") ||
        !value["data_offsets"].is_array() || value["data_offsets"].size() != 2)
      malformed("entry " + name + " lacks dtype, shape or data_offsets");
    TensorEntry e;
    e.dtype = value["dtype"].get<std::string>();
    const uint64_t width = elementSize(e.dtype);
    if (width == 0) malformed("entry " + name + " has an unknown dtype " + e.dtype);
    uint64_t count = 1;
    for (auto& d : value["shape"]) {
      if (!d.is_number_unsigned()) malformed("entry " + name + " has a bad shape");
      const uint64_t dim = d.get<uint64_t>();
      if (dim != 0 && count > (fileSize / dim)) malformed("entry " + name + " is too large");
      count *= dim;
      e.shape.push_back(static_cast<int64_t>(dim));
    }
    const auto& off = value["data_offsets"];
    if (!off[0].is_number_unsigned() || !off[1].is_number_unsigned())
      malformed("entry " + name + " has bad offsets");
    const uint64_t b = off[0].get<uint64_t>(), en = off[1].get<uint64_t>();
    if (b > en || en > fileSize - dataStart) malformed("entry " + name + " lies outside the file");
    if (en - b != count * width) malformed("entry " + name + " has the wrong byte count");
    e.begin = dataStart + b;
    e.end = dataStart + en;
    entries.emplace(name, std::move(e));
  }
  // The data must be covered exactly once, from the start of the data on.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (auto& [name, e] : entries)
    if (e.end > e.begin) spans.emplace_back(e.begin, e.end);
  std::sort(spans.begin(), spans.end());
  uint64_t at = dataStart;
  for (auto& [b, en] : spans) {
    if (b < at) malformed("tensors overlap");
    if (b > at) malformed("a hole between tensors");
    at = en;
  }
  return entries;
}

SafetensorsFile::SafetensorsFile(const std::string& path) : path_(path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ModelError("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 8) {
    ::close(fd);
    throw ModelError("the model's weights are damaged (" + path + " is too short)");
  }
  size_ = static_cast<uint64_t>(st.st_size);
  // Populated now, so that the first transcription does not fault the
  // weights in page by page.
  void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) throw ModelError("cannot map " + path + ": " + std::strerror(errno));
  map_ = static_cast<const unsigned char*>(p);
  try {
    entries_ = parseSafetensorsHeader(
        std::string_view(reinterpret_cast<const char*>(map_), static_cast<size_t>(size_)), size_);
  } catch (...) {
    ::munmap(const_cast<unsigned char*>(map_), size_);
    throw;
  }
}

SafetensorsFile::~SafetensorsFile() {
  if (map_) ::munmap(const_cast<unsigned char*>(map_), size_);
}

bool SafetensorsFile::contains(const std::string& name) const { return entries_.count(name) > 0; }

Tensor SafetensorsFile::get(const std::string& name, const std::vector<int64_t>& shape) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) throw ModelError("the model's weights lack " + name);
  const TensorEntry& e = it->second;
  if (e.dtype != "F32")
    throw ModelError("the model's weights are " + e.dtype + " (" + name +
                     "); only float32 weights are supported");
  if (!shape.empty() && e.shape != shape)
    throw ModelError("the model's tensor " + name + " has an unexpected shape");
  Tensor t;
  t.shape = e.shape;
  const unsigned char* at = map_ + e.begin;
  if (reinterpret_cast<uintptr_t>(at) % alignof(float) == 0) {
    t.data = reinterpret_cast<const float*>(at);
  } else {
    auto& copy = aligned_[name];
    if (!copy) {
      copy = std::make_unique<float[]>((e.end - e.begin) / sizeof(float));
      std::memcpy(copy.get(), at, e.end - e.begin);
    }
    t.data = copy.get();
  }
  return t;
}

}  // namespace speech::whisper
