#include "G2_File.h"

void TSlotSettings::Init() {
  SlotValue1 = SlotValue2 = SlotValue3 = SlotValue4 = SlotValue5 = 0;
  SlotValue6 = SlotValue7 = SlotValue8 = SlotValue9 = SlotValue10 = 0;
  PatchName.clear();
}

void TSlotSettings::Read(TStream& Stream, TPatchChunk& Chunk) {
  auto r8 = [&] { return static_cast<uint8_t>(Chunk.ReadBits(Stream, 8)); };
  PatchName = Chunk.ReadName(Stream);
  SlotValue5 = r8();
  SlotValue6 = r8();
  SlotValue7 = r8();
  SlotValue1 = r8();
  SlotValue2 = r8();
  SlotValue8 = r8();
  SlotValue9 = r8();
  SlotValue10 = r8();
  SlotValue3 = r8();
  SlotValue4 = r8();
}

TPerformanceSettings::TPerformanceSettings() {
  for (auto& slot : Slots) slot = std::make_unique<TSlotSettings>();
}

void TPerformanceSettings::Init() {
  PerfValue1 = PerfValue2 = PerfValue3 = PerfValue4 = PerfValue5 = PerfValue6 = 0;
  PerfValue7 = PerfValue8 = PerfValue9 = PerfValue10 = PerfValue11 = PerfValue12 = 0;
  for (auto& slot : Slots) slot->Init();
}

void TPerformanceSettings::Read(TStream& Stream, TPatchChunk& Chunk) {
  auto r8 = [&] { return static_cast<uint8_t>(Chunk.ReadBits(Stream, 8)); };
  PerfValue1 = r8();
  PerformanceName = Chunk.ReadName(Stream);
  PerfValue2 = r8();
  PerfValue3 = r8();
  PerfValue4 = r8();
  PerfValue5 = r8();
  PerfValue6 = r8();
  PerfValue10 = r8();
  PerfValue11 = r8();
  PerfValue7 = r8();
  PerfValue12 = r8();
  PerfValue8 = r8();
  PerfValue9 = r8();
  for (auto& slot : Slots) slot->Read(Stream, Chunk);
}
