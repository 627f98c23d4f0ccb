/*
 * Decodes knobs, controllers, module names, parameter names and morph labels. Most Read methods
 * hand the object to ReadFields; the parameter names of a module and the morph labels are decoded
 * by hand, because lengths in the data decide how much follows. Morph labels are not kept in their
 * own section object but in the morphs of the shared TPatchSettings.
 */
#include "PatchFields.h"

namespace {

inline uint8_t R8(TStream& Stream, TPatchChunk& Chunk, const char* Name, int32_t Index = -1,
                  bool Text = false) {
  // R8 serves both name sections with a fixed width of 8, so the build stops if either width
  // constant changes.
  static_assert(PatchFields::ParamNameByteBits == 8 && PatchFields::MorphNamesByteBits == 8);
  return static_cast<uint8_t>(Chunk.ReadBits(Stream, 8, Name, Index, Text));
}

}  // namespace

void TKnob::Read(TStream& Stream, TPatchChunk& Chunk) { ReadFields(*this, Stream, Chunk); }

void TKnobList::Init() {
  KnobCount = 0;
  Knobs.clear();
}

void TKnobList::Read(TStream& Stream, TPatchChunk& Chunk) { ReadFields(*this, Stream, Chunk); }

void TController::Read(TStream& Stream, TPatchChunk& Chunk) { ReadFields(*this, Stream, Chunk); }

void TControllerList::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}

void TModuleName::Read(TStream& Stream, TPatchChunk& Chunk) { ReadFields(*this, Stream, Chunk); }

void TModuleNames::Init() {
  Value1 = 0;
  NameCount = 0;
  Names.clear();
}

void TModuleNames::Read(TStream& Stream, TPatchChunk& Chunk) { ReadFields(*this, Stream, Chunk); }

void TParamNamesModule::Read(TStream& Stream, TPatchChunk& Chunk) {
  ModuleIndex = R8(Stream, Chunk, "ModuleIndex");
  ByteCount = R8(Stream, Chunk, "ByteCount");
  int32_t remaining = ByteCount;
  // The loop below reads an entry before it tests remaining, so an empty module has to leave here.
  if (remaining == 0) return;
  // Each entry takes at least three bytes off, so the loop ends.
  do {
    TBitMapScope paramScope(Chunk, "Params", static_cast<int32_t>(Params.size()));
    // Entries are appended and Params is not cleared first, so Read expects a fresh object.
    Params.push_back(std::make_unique<TParamNamesParam>());
    TParamNamesParam& param = *Params.back();
    param.ParamIndex = R8(Stream, Chunk, "ParamIndex");
    const int32_t length = R8(Stream, Chunk, "NameBytes");  // one more than kept
    param.NameBytes = static_cast<uint8_t>(length - 1);
    param.Value1 = R8(Stream, Chunk, "Value1");
    remaining -= 3;
    // The wire length also counts the Value1 byte. With ByteCount 17 and a length of 15, 14 / 7
    // gives two names, and 17 - 3 - 14 leaves 0, which ends the loop.
    const int32_t names = (length - 1) / 7;
    for (int32_t k = 0; k < names; ++k) {
      TBitMapScope nameScope(Chunk, "Names", k);
      param.Names.push_back(std::make_unique<TParamName>());
      TParamName& name = *param.Names.back();
      name.Value1 = Chunk.ReadBits(Stream, PatchFields::ParamNameValueBits, "Value1");
      name.Value2 = Chunk.ReadBits(Stream, PatchFields::ParamNameValueBits, "Value2");
      name.Value3 = R8(Stream, Chunk, "Value3");
      remaining -= 7;
    }
  } while (remaining > 0);
}

void TParamNames::Init() {
  ModuleCount = 0;
  Modules.clear();
}

void TParamNames::Read(TStream& Stream, TPatchChunk& Chunk) { ReadFields(*this, Stream, Chunk); }

void TMorphNames::Init() {
  Location = 2;
  ModuleCount = 1;
  ModuleIndex = 1;
  // Matches eight entries of ten bytes: three head bytes and seven characters, which the longest
  // defaults fill.
  ByteCount = 80;
  static const char* const Defaults[8] = {"Wheel",   "Vel",     "Keyb",    "Aft.Tch",
                                          "Sust.Pd", "Ctrl.Pd", "P.Stick", "G.Wh 2"};
  if (!PatchSettings) return;
  for (int i = 0; i < 8; ++i)
    if (PatchSettings->Morphs[i]) PatchSettings->Morphs[i]->Name = Defaults[i];
}

void TMorphNames::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
  for (int i = 0; i < 8; ++i) {
    TBitMapScope scope(Chunk, "Labels", i);
    R8(Stream, Chunk, "ParamIndex");  // the entries fill the morphs in wire order
    const uint8_t length = R8(Stream, Chunk, "Length");
    R8(Stream, Chunk, "Value");
    // The length includes the Value byte, so 8 means seven characters; a length of 0 wraps to 255.
    const int count = static_cast<uint8_t>(length - 1);
    std::string label;
    for (int c = 0; c < count; ++c) {
      const uint8_t b = R8(Stream, Chunk, "Text", c, true);
      // Zero bytes are padding, not an end mark.
      if (b != 0) label += static_cast<char>(b);
    }
    // Without a morph to take it the label is dropped, but its bytes have been read and the next
    // entry starts in the right place.
    if (PatchSettings && PatchSettings->Morphs[i]) PatchSettings->Morphs[i]->Name = label;
  }
}
