#include "engine/pocketsphinx/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "engine/pocketsphinx/download.h"

namespace speech::ps {
namespace {

using Reader = std::unique_ptr<struct archive, int (*)(struct archive*)>;

[[noreturn]] void fail(struct archive* a) {
  std::string why = archive_error_string(a) ? archive_error_string(a) : "unknown error";
  while (!why.empty() && why.back() == '.') why.pop_back();
  throw InstallError("The model archive could not be unpacked: " + why + ".");
}

}  // namespace

void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& into,
                   const std::atomic<bool>& cancelled) {
  Reader reader(archive_read_new(), &archive_read_free);
  Reader writer(archive_write_disk_new(), &archive_write_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(reader.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK) fail(reader.get());

  for (;;) {
    if (cancelled.load()) throw InstallError("The model download was cancelled.");
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) fail(reader.get());
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      throw InstallError("The model archive could not be unpacked: it holds a special file.");
    }
    const char* name = archive_entry_pathname(entry);
    if (!name) fail(reader.get());
    // Entries are written below `into` by absolute path, so an absolute name
    // is refused here; ".." anywhere is refused by the writer.
    if (name[0] == '/') throw InstallError("The model archive could not be unpacked: it holds an absolute path.");
    archive_entry_set_pathname(entry, (into / name).c_str());
    // Hard links are resolved within the target directory too.
    if (const char* link = archive_entry_hardlink(entry)) {
      if (link[0] == '/') throw InstallError("The model archive could not be unpacked: it holds an absolute path.");
      archive_entry_set_hardlink(entry, (into / link).c_str());
    }
    // Owner and permissions from the archive are not applied beyond the
    // user's own defaults.
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) fail(writer.get());
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) fail(writer.get());
      }
      if (status != ARCHIVE_EOF) fail(reader.get());
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) fail(writer.get());
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get());
}

}  // namespace speech::ps
