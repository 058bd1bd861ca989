#include "engine/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace speech {
namespace {

class SndFile final : public AudioFile {
 public:
  SndFile(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
  ~SndFile() override { sf_close(file_); }
  SndFile(const SndFile&) = delete;
  SndFile& operator=(const SndFile&) = delete;

  std::int64_t frames() const override { return info_.frames; }
  double sampleRate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }

  std::int64_t read(std::vector<float>& out, std::int64_t maxFrames) override {
    out.resize(static_cast<std::size_t>(maxFrames) * static_cast<std::size_t>(info_.channels));
    sf_count_t n = sf_readf_float(file_, out.data(), maxFrames);
    if (n < 0 || (n == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) {
      throw EngineError(sf_strerror(file_));
    }
    out.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(info_.channels));
    return n;
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
};

}  // namespace

std::unique_ptr<AudioFile> openSndFile(const std::string& path) {
  // Opening without waiting: a FIFO or a device could otherwise block the
  // open (or the first read) for ever. Only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw EngineError(std::string("System error : ") + std::strerror(errno) + ".");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EngineError("The audio file is not a regular file.");
  }
  // Reads of a regular file never wait; the flag is cleared all the same so
  // that the library sees an ordinary descriptor.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd, also on failure
  if (!file) throw EngineError(sf_strerror(nullptr));
  return std::make_unique<SndFile>(file, info);
}

}  // namespace speech
