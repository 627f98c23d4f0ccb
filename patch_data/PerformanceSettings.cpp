/*
 * Zeroes the performance and slot settings and reads them from a chunk through the shared
 * ReadFields.
 */
#include "PatchFields.h"

void TSlotSettings::Init() {
  SlotValue1 = SlotValue2 = SlotValue3 = SlotValue4 = SlotValue5 = 0;
  SlotValue6 = SlotValue7 = SlotValue8 = SlotValue9 = SlotValue10 = 0;
  PatchName.clear();
}

void TSlotSettings::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}

// Every slot gets its object here, because Init calls through the slot pointers without testing
// them for null.
TPerformanceSettings::TPerformanceSettings() {
  for (auto& slot : Slots) slot = std::make_unique<TSlotSettings>();
}

void TPerformanceSettings::Init() {
  PerfValue1 = PerfValue2 = PerfValue3 = PerfValue4 = PerfValue5 = PerfValue6 = 0;
  PerfValue7 = PerfValue8 = PerfValue9 = PerfValue10 = PerfValue11 = PerfValue12 = 0;
  for (auto& slot : Slots) slot->Init();
}

void TPerformanceSettings::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}
