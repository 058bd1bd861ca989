// ICU's data for a focuscope linked with ICU's code in statically.
//
// ICU's code refers to its data library by one symbol. Linked in, that data
// would make the executable some 30 MB, and KWin reads the whole executable of
// a client before it grants it a keyboard; linked against the shared data
// library, the loader copies all 30 MB into the process at every start (a
// copy relocation). So the symbol is defined here as a common data package
// without entries, and the shared data library is opened when ICU first needs
// its data (focuscope_open_icu_data, text/unicode.cpp: the break iterator; the
// character properties and case mappings are built into ICU's code) and
// handed to ICU with udata_setCommonData: mapped, not copied. Most captures
// never need it. Without the library, ICU reports its data missing, as it does
// for a damaged install.
#include <dlfcn.h>
#include <unicode/udata.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include <cstdint>

namespace {

// A common data package ("CmnD", format 1) with no entries: the header (its
// size, the two magic bytes, the data information) padded to 32 bytes, then
// the count of entries and a reserved word.
struct alignas(16) EmptyPackage {
  std::uint16_t headerSize;
  std::uint8_t magic1;
  std::uint8_t magic2;
  UDataInfo info;
  char padding[8];
  std::uint32_t count;
  std::uint32_t reserved;
};
static_assert(offsetof(EmptyPackage, count) == 32, "the package header is 32 bytes");

}  // namespace

extern "C" {
extern const EmptyPackage U_ICUDATA_ENTRY_POINT;
U_EXPORT const EmptyPackage U_ICUDATA_ENTRY_POINT = {32,
                                                     0xda,
                                                     0x27,
                                                     {sizeof(UDataInfo),
                                                      0,
                                                      U_IS_BIG_ENDIAN,
                                                      U_CHARSET_FAMILY,
                                                      U_SIZEOF_UCHAR,
                                                      0,
                                                      {'C', 'm', 'n', 'D'},
                                                      {1, 0, 0, 0},
                                                      {0, 0, 0, 0}},
                                                     {},
                                                     0,
                                                     0};
}

// Once per process, before ICU's first use of its data; any thread.
extern "C" void focuscope_open_icu_data() {
  static const bool opened = [] {
    // Kept open for the life of the process: ICU reads from it.
    void* library = dlopen("libicudata.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    const void* data = dlsym(library, "icudt" U_ICU_VERSION_SHORT "_dat");
    if (!data) return false;
    UErrorCode status = U_ZERO_ERROR;
    udata_setCommonData(data, &status);
    return static_cast<bool>(U_SUCCESS(status));
  }();
  (void)opened;
}
