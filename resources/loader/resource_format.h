// The data block of a resource module, written by the resource compiler and
// read by the loader. All numbers are 32-bit little-endian; a text is its
// byte count followed by its bytes (UTF-8, no terminator).
//
//   block   := magic[8] totalSize recordCount record*
//   record  := type(16 bit) 0(16 bit) id payloadSize payload
//
// Payloads by type:
//   INFO     letter language helpName description
//   STRING   text
//   MENU     count item*            item := kind id text attributes count item*
//   ACCEL    count (key modifiers command keyName)*
//   DIALOG   style x y cx cy title font count control*
//            control := kind id text style x y cx cy resourceId font
//   HELP     count (window subtable generalPanel)*
//   HELPSUB  count (control panel)*
//   ICON     count form*
//   BITMAP   form
//            form := width height colors pixelCount pixel* format byteCount byte*
#ifndef VRN_RESOURCES_RESOURCE_FORMAT_H
#define VRN_RESOURCES_RESOURCE_FORMAT_H

#include <stdint.h>

namespace resfmt {

constexpr char MAGIC[8] = {'V', 'R', 'N', 'R', 'S', 'C', '\x01', '\0'};
constexpr uint32_t HEADER_SIZE = 16;
constexpr uint32_t RECORD_HEADER_SIZE = 12;

enum RecordType : uint16_t {
  REC_INFO = 1,
  REC_STRING = 2,
  REC_MENU = 3,
  REC_ACCEL = 4,
  REC_DIALOG = 5,
  REC_HELP = 6,
  REC_HELPSUB = 7,
  REC_ICON = 8,
  REC_BITMAP = 9
};

// Deepest submenu nesting the loader accepts.
constexpr int MAX_MENU_DEPTH = 8;

}  // namespace resfmt

#endif
