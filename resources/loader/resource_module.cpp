/*
 * Turns the data block of a resource module into maps keyed by id and answers lookups from them.
 * OpenResourceModule loads the shared library and finds the block, ParseBlock walks its records,
 * and ReadRecord decodes each payload through a Reader of its own. Parsing is all or nothing: one
 * bad record discards the whole module. Texts, pixels and file bytes are copied out of the block,
 * and the pointers that lookups return lead into the maps, so they end with CloseResourceModule.
 * The process-wide current module is a separate pointer that owns nothing.
 */
#include "resource_module.h"

#include <dlfcn.h>
#include <string.h>

#include <atomic>
#include <map>

#include "resource_format.h"
#include "utf8_cut.h"

struct ResourceModule {
  void* library = nullptr;  // dlopen handle, or nullptr for linked-in data
  ResourceModuleInfo info{};
  std::map<unsigned, std::string> strings;
  std::map<unsigned, MenuTemplate> menus;
  std::map<unsigned, AccelTable> accels;
  std::map<unsigned, DialogTemplate> dialogs;
  std::map<unsigned, HelpTable> helpTables;
  std::map<unsigned, HelpSubTable> helpSubTables;
  std::map<unsigned, IconResource> icons;
  std::map<unsigned, BitmapResource> bitmaps;
};

namespace {

// Not an owner: whoever sets it must keep the module open. CloseResourceModule resets it if it
// still names the module being closed.
std::atomic<const ResourceModule*> currentModule{nullptr};

// Bounds-checked reader over one payload; any overrun sets `bad` and every
// later read returns zeros, so a damaged block is rejected, never overrun.
struct Reader {
  // `p` and `left` must move together; code that reads bytes directly has to update both.
  const unsigned char* p;
  size_t left;
  bool bad = false;

  // Only checks that `n` bytes are there and does not advance; the caller moves on after using
  // them. Once `bad` is set it fails even for n = 0.
  bool Take(size_t n) {
    if (bad || n > left) {
      bad = true;
      return false;
    }
    return true;
  }
  uint32_t U32() {
    if (!Take(4)) return 0;
    // Built byte by byte, so the host's byte order and the alignment of `p` do not matter: 2C 01
    // 00 00 gives 300. The casts come before the shifts to keep the top byte out of the sign bit
    // of an int.
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    left -= 4;
    return v;
  }
  int I32() { return int(int32_t(U32())); }
  std::string Text() {
    uint32_t n = U32();
    if (!Take(n)) return std::string();
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }
  // A count of elements that take at least `minSize` bytes each; a count that
  // cannot fit in what is left marks the block bad before anything is reserved.
  uint32_t Count(size_t minSize) {
    uint32_t n = U32();
    // Dividing avoids the overflow that n * minSize could have. With 100 bytes left and elements
    // of at least 40, a count of 3 is refused because 100 / 40 is 2.
    if (!bad && minSize && n > left / minSize) bad = true;
    return bad ? 0 : n;
  }
};

// Reads one item list and, through recursion, the lists below it. Each item carries a child count,
// zero for a leaf, so reading an item always goes one level deeper. The top list is depth 0; a
// list at depth 8 may therefore only be empty, as an item in it would need depth 9. The limit also
// bounds the stack that a damaged block can use.
bool ReadMenuItems(Reader& r, std::vector<MenuItem>& items, int depth) {
  if (depth > resfmt::MAX_MENU_DEPTH) return false;
  // The smallest item is 20 bytes: kind, id, text length, attributes and child count, four bytes
  // each.
  uint32_t n = r.Count(20);
  for (uint32_t i = 0; i < n && !r.bad; ++i) {
    MenuItem item;
    uint32_t kind = r.U32();
    if (kind < MI_ITEM || kind > MI_SEPARATOR) return false;
    item.kind = MenuItemKind(kind);
    item.id = r.U32();
    item.text = r.Text();
    item.attributes = r.U32();
    if (!ReadMenuItems(r, item.items, depth + 1)) return false;
    items.push_back(std::move(item));
  }
  return !r.bad;
}

bool ReadForm(Reader& r, ImageForm& f) {
  f.width = r.I32();
  f.height = r.I32();
  f.colors = r.I32();
  uint32_t pixels = r.Count(4);
  // A form may come without pixels, and its size is then not checked. Otherwise the product must
  // match the pixel count; it is taken in 64 bits because 65536 x 65537 would wrap to 65536 in 32.
  if (pixels && (f.width <= 0 || f.height <= 0 || uint64_t(f.width) * uint64_t(f.height) != pixels))
    return false;
  f.argb.reserve(pixels);
  for (uint32_t i = 0; i < pixels; ++i) f.argb.push_back(r.U32());
  f.format = r.Text();
  uint32_t bytes = r.Count(1);
  if (r.Take(bytes)) {
    f.fileData.assign(r.p, r.p + bytes);
    r.p += bytes;
    r.left -= bytes;
  }
  return !r.bad;
}

bool ReadDialog(Reader& r, unsigned id, DialogTemplate& d) {
  d.id = id;
  d.style = r.U32();
  d.x = r.I32();
  d.y = r.I32();
  d.cx = r.I32();
  d.cy = r.I32();
  d.title = r.Text();
  d.font = r.Text();
  // Ten fields of at least four bytes each make 40; an empty text or font still takes its length
  // field.
  uint32_t n = r.Count(40);
  for (uint32_t i = 0; i < n && !r.bad; ++i) {
    ControlTemplate c;
    uint32_t kind = r.U32();
    // Checked while still a plain number, so that no value outside the enum's range is cast to
    // ControlKind.
    if (kind < CTL_PUSHBUTTON || kind > CTL_BITMAP) return false;
    c.kind = ControlKind(kind);
    c.id = r.U32();
    c.text = r.Text();
    c.style = r.U32();
    c.x = r.I32();
    c.y = r.I32();
    c.cx = r.I32();
    c.cy = r.I32();
    c.resourceId = r.U32();
    c.font = r.Text();
    d.controls.push_back(std::move(c));
  }
  return !r.bad;
}

// emplace leaves an entry that is already there untouched and reports false, which makes
// ReadRecord fail and the block be rejected.
template <class Map, class T>
bool Insert(Map& map, unsigned id, T&& value) {
  return map.emplace(id, std::forward<T>(value)).second;  // a second record of one id is damage
}

// Decodes one payload and stores the result under `id`. The value is moved into its map only after
// it was read without error. `haveInfo` lives in ParseBlock and carries over from record to
// record.
bool ReadRecord(ResourceModule& m, uint16_t type, unsigned id, Reader& r, bool& haveInfo) {
  switch (type) {
    case resfmt::REC_INFO: {
      uint32_t letter = r.U32();
      // Only one INFO record is allowed. The letter is tested as a 32-bit number before it is
      // narrowed, since 0x141 would otherwise pass as 'A'.
      if (haveInfo || letter < 'A' || letter > 'Z') return false;
      m.info.letter = char(letter);
      m.info.language = r.Text();
      m.info.helpName = r.Text();
      m.info.description = r.Text();
      haveInfo = true;
      return !r.bad;
    }
    case resfmt::REC_STRING: {
      std::string s = r.Text();
      return !r.bad && Insert(m.strings, id, std::move(s));
    }
    case resfmt::REC_MENU: {
      MenuTemplate menu{id, {}};
      return ReadMenuItems(r, menu.items, 0) && Insert(m.menus, id, std::move(menu));
    }
    case resfmt::REC_ACCEL: {
      AccelTable t{id, {}};
      uint32_t n = r.Count(16);
      for (uint32_t i = 0; i < n && !r.bad; ++i) {
        AccelEntry e;
        e.key = r.U32();
        e.modifiers = r.U32();
        e.command = r.U32();
        e.keyName = r.Text();
        t.entries.push_back(std::move(e));
      }
      return !r.bad && Insert(m.accels, id, std::move(t));
    }
    case resfmt::REC_DIALOG: {
      DialogTemplate d;
      return ReadDialog(r, id, d) && Insert(m.dialogs, id, std::move(d));
    }
    case resfmt::REC_HELP: {
      HelpTable t{id, {}};
      uint32_t n = r.Count(12);
      for (uint32_t i = 0; i < n && !r.bad; ++i) {
        HelpTableEntry e;
        e.window = r.U32();
        e.subtable = r.U32();
        e.generalPanel = r.U32();
        t.entries.push_back(e);
      }
      return !r.bad && Insert(m.helpTables, id, std::move(t));
    }
    case resfmt::REC_HELPSUB: {
      HelpSubTable t{id, {}};
      uint32_t n = r.Count(8);
      for (uint32_t i = 0; i < n && !r.bad; ++i) {
        HelpSubTableEntry e;
        e.control = r.U32();
        e.panel = r.U32();
        t.entries.push_back(e);
      }
      return !r.bad && Insert(m.helpSubTables, id, std::move(t));
    }
    case resfmt::REC_ICON: {
      IconResource icon{id, {}};
      // Six four-byte fields, with no pixels, format text or file bytes, make the 24-byte minimum
      // of a form.
      uint32_t n = r.Count(24);
      for (uint32_t i = 0; i < n && !r.bad; ++i) {
        ImageForm f;
        if (!ReadForm(r, f)) return false;
        icon.forms.push_back(std::move(f));
      }
      return !r.bad && Insert(m.icons, id, std::move(icon));
    }
    case resfmt::REC_BITMAP: {
      BitmapResource b{id, {}};
      return ReadForm(r, b.image) && Insert(m.bitmaps, id, std::move(b));
    }
    default:
      return true;  // a record type of a later compiler: skipped
  }
}

// Checks the magic, then reads size and record count from bytes 8 to 15. The total size includes
// the 16-byte header: a total of 40 leaves 24 bytes for records. The records must fill that space
// exactly, and one of them must be INFO.
bool ParseBlock(ResourceModule& m, const unsigned char* data) {
  if (!data || memcmp(data, resfmt::MAGIC, sizeof resfmt::MAGIC) != 0) return false;
  Reader head{data + 8, 8};
  uint32_t total = head.U32();
  uint32_t records = head.U32();
  if (total < resfmt::HEADER_SIZE) return false;
  Reader r{data + resfmt::HEADER_SIZE, total - resfmt::HEADER_SIZE};
  bool haveInfo = false;
  for (uint32_t i = 0; i < records; ++i) {
    // Covers the whole 12-byte record header at once, so the type can be read directly from `p`
    // below.
    if (!r.Take(resfmt::RECORD_HEADER_SIZE)) return false;
    uint16_t type = uint16_t(r.p[0] | r.p[1] << 8);
    r.p += 4;
    r.left -= 4;
    unsigned id = r.U32();
    uint32_t size = r.U32();
    if (!r.Take(size)) return false;
    Reader payload{r.p, size};
    // A payload must be used up to its last byte: the string "abc" needs a size of exactly 7, four
    // for the length and three for the text.
    if (!ReadRecord(m, type, id, payload, haveInfo) || payload.bad || payload.left != 0) return false;
    r.p += size;
    r.left -= size;
  }
  return haveInfo && r.left == 0;
}

// The pointer to member lets one function serve all the maps. The result points into the map
// itself and stays valid while the module is open, because the maps do not change after parsing.
template <class Map>
const typename Map::mapped_type* Find(const ResourceModule* m, const Map ResourceModule::*member,
                                      unsigned id) {
  if (!m) return nullptr;
  const Map& map = m->*member;
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// `library` stays null here, so CloseResourceModule frees the object without unloading anything.
const ResourceModule* OpenResourceModuleFromData(const unsigned char* data) {
  ResourceModule* m = new ResourceModule;
  if (!ParseBlock(*m, data)) {
    delete m;
    return nullptr;
  }
  return m;
}

const ResourceModule* OpenResourceModule(const char* path) {
  if (!path || !*path) return nullptr;
  // Every module exports its block under the same symbol name; RTLD_LOCAL keeps these out of the
  // global scope, and dlsym on the handle finds the module's own.
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto* data = static_cast<const unsigned char*>(dlsym(lib, "VrnResourceData"));
  const ResourceModule* m = OpenResourceModuleFromData(data);
  if (!m) {
    dlclose(lib);
    return nullptr;
  }
  // The cast is allowed because the object was created non-const by OpenResourceModuleFromData.
  const_cast<ResourceModule*>(m)->library = lib;
  return m;
}

void CloseResourceModule(const ResourceModule* m) {
  if (!m) return;
  // The exchange overwrites `expected` when another module is current, so it works on a copy and
  // `m` stays intact. That other module then remains current.
  const ResourceModule* expected = m;
  currentModule.compare_exchange_strong(expected, nullptr);
  // The handle is read first because it is a field of the object deleted next.
  void* lib = m->library;
  delete m;
  if (lib) dlclose(lib);
}

const ResourceModuleInfo* ResModuleInfo(const ResourceModule* m) { return m ? &m->info : nullptr; }

// Returns the bytes copied, without the terminator. An unknown id or a null module gives an empty
// text and 0, the same as a stored empty string; HasResString tells them apart. A size of 0
// returns early, as size - 1 would wrap.
size_t LoadResString(const ResourceModule* m, unsigned id, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  const std::string* s = Find(m, &ResourceModule::strings, id);
  size_t n = 0;
  if (s) {
    // Never half a character, so that the cut text stays valid.
    n = Utf8CutLength(s->data(), s->size(), size - 1);
    memcpy(buffer, s->data(), n);
  }
  buffer[n] = '\0';
  return n;
}

// Returns a copy, which stays usable after the module is closed.
std::string ResString(const ResourceModule* m, unsigned id) {
  const std::string* s = Find(m, &ResourceModule::strings, id);
  return s ? *s : std::string();
}

bool HasResString(const ResourceModule* m, unsigned id) {
  return Find(m, &ResourceModule::strings, id) != nullptr;
}

const MenuTemplate* LoadMenuTemplate(const ResourceModule* m, unsigned id) {
  return Find(m, &ResourceModule::menus, id);
}
const AccelTable* LoadAccelTable(const ResourceModule* m, unsigned id) {
  return Find(m, &ResourceModule::accels, id);
}
const DialogTemplate* LoadDialogTemplate(const ResourceModule* m, unsigned id) {
  return Find(m, &ResourceModule::dialogs, id);
}
const HelpTable* LoadHelpTable(const ResourceModule* m, unsigned id) {
  return Find(m, &ResourceModule::helpTables, id);
}
const HelpSubTable* LoadHelpSubTable(const ResourceModule* m, unsigned id) {
  return Find(m, &ResourceModule::helpSubTables, id);
}
const IconResource* LoadIcon(const ResourceModule* m, unsigned id) {
  return Find(m, &ResourceModule::icons, id);
}
const BitmapResource* LoadBitmap(const ResourceModule* m, unsigned id) {
  return Find(m, &ResourceModule::bitmaps, id);
}

const ResourceModule* CurrentResources() { return currentModule.load(); }
void SetCurrentResources(const ResourceModule* m) { currentModule.store(m); }
