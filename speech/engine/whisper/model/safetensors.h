// Tensors of a safetensors file, read in place from a read-only mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace speech::whisper {

// Where one tensor's bytes lie in the file, as its header says.
struct TensorEntry {
  std::string dtype;
  std::vector<int64_t> shape;
  uint64_t begin = 0;  // absolute offset in the file
  uint64_t end = 0;    // exclusive
};

// Parses the header of a file of `fileSize` bytes whose first bytes are
// `head` (at least the 8-byte length and the JSON it announces; more is
// ignored). Checks the JSON, every entry's dtype, shape and offsets against
// the size, and that the entries neither overlap nor leave holes. Throws
// ModelError naming what is wrong.
std::map<std::string, TensorEntry> parseSafetensorsHeader(std::string_view head, uint64_t fileSize);

// A float32 tensor: its shape and its data, in the mapping.
struct Tensor {
  const float* data = nullptr;
  std::vector<int64_t> shape;
  int64_t size() const;
};

class SafetensorsFile {
 public:
  // Maps `path` read-only and parses its header. Throws ModelError.
  explicit SafetensorsFile(const std::string& path);
  ~SafetensorsFile();
  SafetensorsFile(const SafetensorsFile&) = delete;
  SafetensorsFile& operator=(const SafetensorsFile&) = delete;

  bool contains(const std::string& name) const;
  // The tensor `name`, which must be F32 and of `shape` (when given).
  // Throws ModelError otherwise.
  Tensor get(const std::string& name, const std::vector<int64_t>& shape = {}) const;
  uint64_t fileSize() const { return size_; }

 private:
  std::string path_;
  std::map<std::string, TensorEntry> entries_;
  const unsigned char* map_ = nullptr;
  uint64_t size_ = 0;
  // Copies of tensors whose data is not aligned for float (older writers).
  mutable std::map<std::string, std::unique_ptr<float[]>> aligned_;
};

}  // namespace speech::whisper
