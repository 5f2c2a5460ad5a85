// libFuzzer target: arbitrary bytes as a resource module's data block. The
// block's size field is set to the input's size (the loader trusts it, as it
// trusts a block that the compiler wrote into a module): the loader must
// refuse a damaged block without reading past it, and in a block it takes,
// every record loads by its number and every string is cut without
// splitting a character.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "resource_format.h"
#include "resource_module.h"

namespace {

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void CheckString(const ResourceModule* m, unsigned id) {
  Check(HasResString(m, id), "a string record loads");
  const std::string whole = ResString(m, id);
  for (size_t size : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(17), whole.size() + 1}) {
    std::vector<char> buffer(size, 'Z');
    CheckTextCut(whole, buffer.data(), LoadResString(m, id, buffer.data(), size), size);
  }
}

// Looks up every record the block names, by the record's own type and number.
void LoadEveryRecord(const ResourceModule* m, const uint8_t* block, size_t size) {
  const uint32_t records = U32(block + 12);
  size_t at = resfmt::HEADER_SIZE;
  for (uint32_t i = 0; i < records; ++i) {
    const uint16_t type = uint16_t(block[at] | block[at + 1] << 8);
    const unsigned id = U32(block + at + 4);
    at += resfmt::RECORD_HEADER_SIZE + U32(block + at + 8);
    switch (type) {
      case resfmt::REC_STRING: CheckString(m, id); break;
      case resfmt::REC_MENU: Check(LoadMenuTemplate(m, id) != nullptr, "menu loads"); break;
      case resfmt::REC_ACCEL: Check(LoadAccelTable(m, id) != nullptr, "accelerators load"); break;
      case resfmt::REC_DIALOG: Check(LoadDialogTemplate(m, id) != nullptr, "dialog loads"); break;
      case resfmt::REC_HELP: Check(LoadHelpTable(m, id) != nullptr, "help table loads"); break;
      case resfmt::REC_HELPSUB: Check(LoadHelpSubTable(m, id) != nullptr, "subtable loads"); break;
      case resfmt::REC_ICON: Check(LoadIcon(m, id) != nullptr, "icon loads"); break;
      case resfmt::REC_BITMAP: Check(LoadBitmap(m, id) != nullptr, "bitmap loads"); break;
      default: break;
    }
  }
  Check(at == size, "the records fill the block");
  const ResourceModuleInfo* info = ResModuleInfo(m);
  Check(info != nullptr && info->letter >= 'A' && info->letter <= 'Z', "the module has its letter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < resfmt::HEADER_SIZE) return 0;
  // An exact copy, so that the sanitizer sees any read past the block's end.
  std::vector<uint8_t> block(data, data + size);
  const uint32_t total = static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) block[8 + i] = uint8_t(total >> (8 * i));
  const ResourceModule* m = OpenResourceModuleFromData(block.data());
  if (m == nullptr) return 0;
  LoadEveryRecord(m, block.data(), block.size());
  CloseResourceModule(m);
  return 0;
}
