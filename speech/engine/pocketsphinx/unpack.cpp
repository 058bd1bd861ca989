#include "engine/pocketsphinx/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/models/download.h"

namespace speech::ps {
namespace {

using Reader = std::unique_ptr<struct archive, int (*)(struct archive*)>;
constexpr const char* kCancelled = "The model download was cancelled.";

[[noreturn]] void fail(struct archive* a) {
  std::string why = archive_error_string(a) ? archive_error_string(a) : "unknown error";
  while (!why.empty() && why.back() == '.') why.pop_back();
  throw InstallError("The model archive could not be unpacked: " + why + ".");
}

[[noreturn]] void refuse(const std::string& why) {
  throw InstallError("The model archive could not be unpacked: " + why + ".");
}

// Only what libarchive reads by itself: a filter that it would run as an
// external program (ARCHIVE_WARN) is an error instead.
void supportModelFormats(struct archive* a) {
  const struct {
    int (*enable)(struct archive*);
    const char* name;
  } supports[] = {
      {archive_read_support_format_tar, "tar"},     {archive_read_support_format_zip, "zip"},
      {archive_read_support_filter_gzip, "gzip"},   {archive_read_support_filter_xz, "xz"},
      {archive_read_support_filter_bzip2, "bzip2"}, {archive_read_support_filter_zstd, "zstd"},
  };
  for (const auto& support : supports) {
    if (support.enable(a) != ARCHIVE_OK) {
      throw InstallError(
          std::string("The model archive could not be unpacked: this system cannot read ") +
          support.name + " by itself.");
    }
  }
}

// The levels of a name: its parts but "." and the empty one after a slash.
std::size_t depthOf(const std::filesystem::path& name) {
  std::size_t depth = 0;
  for (const auto& part : name) depth += part.empty() || part == "." ? 0 : 1;
  return depth;
}

// A name below the model directory: relative, with no ".." part.
bool isInnerName(const char* name) {
  if (!name || !*name || name[0] == '/') return false;
  for (const auto& part : std::filesystem::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& into,
                   std::int64_t maxBytes, const std::atomic<bool>& cancelled) {
  Reader reader(archive_read_new(), &archive_read_free);
  Reader writer(archive_write_disk_new(), &archive_write_free);
  supportModelFormats(reader.get());
  // `into` is canonical, so the writer's check for symlinks on the way
  // finds none above it.
  archive_write_disk_set_options(writer.get(),
                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(reader.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK)
    fail(reader.get());

  std::int64_t total = 0;
  std::set<std::string> files;  // regular files written so far, by name
  std::size_t headers = 0;
  std::set<std::filesystem::path> made;  // every path written or implied, normalised
  const std::string tooMany =
      "it holds more than " + std::to_string(kMaxArchiveEntries) + " entries";
  for (;;) {
    if (cancelled.load()) throw InstallError(kCancelled);
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) fail(reader.get());
    if (!archive_entry_pathname(entry)) fail(reader.get());
    // Copies: the entry's own texts change below.
    const std::string name = archive_entry_pathname(entry);
    if (!isInnerName(name.c_str())) refuse("it holds the path " + name + " outside the model");
    // Entries and levels are limited, so that an archive of little data
    // cannot fill the file system's inodes or nest without end.
    std::filesystem::path normal = std::filesystem::path(name).lexically_normal();
    if (normal.filename().empty()) normal = normal.parent_path();  // "m/acoustic/"
    if (depthOf(normal) > kMaxArchiveDepth) {
      refuse("it holds a path more than " + std::to_string(kMaxArchiveDepth) + " levels deep");
    }
    if (++headers > kMaxArchiveEntries) refuse(tooMany);
    for (std::filesystem::path at = normal; depthOf(at) > 0; at = at.parent_path()) {
      if (!made.insert(at).second) break;  // its parents are in already
    }
    if (made.size() > kMaxArchiveEntries) refuse(tooMany);
    const char* hardlink = archive_entry_hardlink(entry);
    const std::optional<std::string> link =
        hardlink ? std::optional<std::string>(hardlink) : std::nullopt;
    const mode_t type = archive_entry_filetype(entry);
    if (link) {
      // GNU tar stores a second name of a file as a link to the first.
      if (!isInnerName(link->c_str()) ||
          !files.contains(std::filesystem::path(*link).lexically_normal().string())) {
        refuse("the hard link " + name + " does not lead to a file of the archive");
      }
      archive_entry_set_hardlink(entry, (into / *link).c_str());
    } else if (type == AE_IFLNK) {
      refuse("it holds the symbolic link " + name);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      refuse("it holds the special file " + name);
    }
    archive_entry_set_pathname(entry, (into / name).c_str());
    // Owner and permissions from the archive are not applied beyond the
    // user's own defaults.
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxBytes - total) {
      refuse("it unpacks to more than " + std::to_string(maxBytes) + " bytes");
    }
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) fail(writer.get());
    if (!link && type == AE_IFREG) {
      files.insert(std::filesystem::path(name).lexically_normal().string());
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) ==
             ARCHIVE_OK) {
        if (cancelled.load()) throw InstallError(kCancelled);
        total += static_cast<std::int64_t>(size);
        if (total > maxBytes)
          refuse("it unpacks to more than " + std::to_string(maxBytes) + " bytes");
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
          fail(writer.get());
      }
      if (status != ARCHIVE_EOF) fail(reader.get());
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) fail(writer.get());
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get());
}

}  // namespace speech::ps
