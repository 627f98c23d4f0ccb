// The content the virtual G2 starts with: four patches that look like real work (a bass, a pad,
// a lead and a drum kit), the performance that holds them, and a library of stored patches and
// performances. Everything is computed from fixed tables, so every run gives the same bytes.
#include <algorithm>

#include "G2DeviceState.h"
#include "PatchBuilder.h"

namespace {

// A module's place in its list is its identity: the builders number modules from 1 in list order,
// and cables, morph assignments and knobs point at those numbers. Inserting or moving an entry
// therefore means renumbering whatever refers to the modules after it.
struct TModuleRecipe {
  uint8_t Type;        // Value1
  uint8_t Column;      // Value3
  uint8_t Row;         // Value4
  uint8_t Colour;      // Value5
  const char* Name;    // module name
  // Zero leaves the module without a parameter block, and fewer than three leaves it without
  // parameter names.
  uint8_t ParamCount;  // parameters per variation
  std::vector<uint8_t> Modes;
};

// From and To are module numbers counted from 1 within the same location, so a cable cannot join
// the voice to the effects. In Sub Bass, {0, 2, 0, 0, 4, 1} runs from module 2, Osc Saw, to module
// 4, Filter LP, at port 1.
struct TCableRecipe {
  uint8_t Colour, From, FromPort, Link, To, ToPort;
};

struct TPatchRecipe {
  const char* Name;
  std::vector<TModuleRecipe> Voice;  // location 0
  std::vector<TModuleRecipe> Fx;     // location 1
  std::vector<TCableRecipe> VoiceCables;
  std::vector<TCableRecipe> FxCables;
  std::array<const char*, 8> MorphLabels;
  const char* Notes;
  // These are starting points, from which BuildSettings works out different values for each of the
  // nine variations.
  uint8_t Volume, Glide, Bend, Vibrato, Arp, Octave;  // per-patch character
};

// The table is built on the first call and lives until the program ends, so callers may keep
// references into it. An entry's position is its slot number, which also decides the key range it
// gets in BuildDefaultPerformance.
const std::array<TPatchRecipe, 4>& PatchRecipes() {
  static const std::array<TPatchRecipe, 4> recipes = {{
      {"Sub Bass",
       {{1, 0, 0, 1, "Keyboard", 0, {}},
        {97, 0, 2, 2, "Osc Saw", 6, {1}},
        {95, 0, 5, 2, "Osc Sine", 5, {0}},
        {92, 1, 2, 3, "Filter LP", 7, {2}},
        {23, 1, 6, 4, "Env ADSR", 6, {0, 1}},
        {81, 2, 3, 4, "VCA Amp", 3, {}},
        {4, 2, 6, 0, "Out Mono", 2, {}}},
       {{127, 0, 0, 5, "Comp", 6, {1}}, {4, 0, 3, 0, "Out FX", 2, {}}},
       {{0, 2, 0, 0, 4, 1},
        {0, 3, 0, 0, 4, 2},
        {1, 4, 0, 0, 6, 0},
        {2, 5, 0, 0, 6, 1},
        {0, 6, 0, 0, 7, 0},
        {3, 1, 0, 1, 5, 1}},
       {{0, 1, 0, 0, 2, 0}},
       {"Cutoff", "Vel", "Keyb", "Drive", "Sust.Pd", "Ctrl.Pd", "Sub", "G.Wh 2"},
       "Deep sub bass.\r\nVar 1 dry, var 2 with glide, var 8 for the wheel.",
       100,
       20,
       2,
       0,
       0,
       1},
      {"Glass Pad",
       {{1, 0, 0, 1, "Keyboard", 0, {}},
        {97, 0, 2, 2, "Osc A", 6, {0}},
        {97, 0, 5, 2, "Osc B", 6, {0}},
        {96, 0, 8, 6, "LFO Slow", 5, {3}},
        {92, 1, 3, 3, "Filter BP", 7, {1}},
        {23, 1, 7, 4, "Env Slow", 6, {0, 2}},
        {81, 2, 4, 4, "VCA", 3, {}},
        {4, 2, 8, 0, "Out Stereo", 2, {1}}},
       {{66, 0, 0, 5, "Chorus", 4, {}},
        {67, 0, 3, 5, "Reverb Hall", 5, {2}},
        {4, 0, 7, 0, "Out FX", 2, {}}},
       {{0, 2, 0, 0, 5, 0},
        {0, 3, 0, 0, 5, 1},
        {5, 4, 0, 0, 2, 3},
        {1, 5, 0, 0, 7, 0},
        {2, 6, 0, 0, 7, 1},
        {0, 7, 0, 0, 8, 0}},
       {{0, 1, 0, 0, 2, 0}, {0, 2, 0, 0, 3, 0}},
       {"Bright", "Vel", "Keyb", "Aft.Tch", "Sust.Pd", "Shimmer", "P.Stick", "Space"},
       "Slow glassy pad. Morph 1 opens the band-pass, morph 8 adds the hall.",
       92,
       0,
       1,
       1,
       0,
       2},
      {"Saw Lead",
       {{1, 0, 0, 1, "Keyboard", 0, {}},
        {97, 0, 2, 2, "Saw 1", 6, {1}},
        {97, 0, 5, 2, "Saw 2", 6, {1}},
        {92, 1, 3, 3, "Filter 24dB", 7, {3}},
        {23, 1, 7, 4, "Env Pluck", 6, {1, 0}},
        {81, 2, 4, 4, "VCA", 3, {}},
        {4, 2, 8, 0, "Out Mono", 2, {}}},
       {{68, 0, 0, 5, "Delay 3/16", 5, {1}}, {4, 0, 3, 0, "Out FX", 2, {}}},
       {{0, 2, 0, 0, 4, 0},
        {0, 3, 0, 0, 4, 1},
        {1, 4, 0, 0, 6, 0},
        {2, 5, 0, 0, 6, 1},
        {0, 6, 0, 0, 7, 0}},
       {{0, 1, 0, 0, 2, 0}},
       {"Wheel", "Vel", "Keyb", "Aft.Tch", "Sust.Pd", "Ctrl.Pd", "Detune", "Resonan"},
       "Two detuned saws for solos. Var 3 arpeggiates, var 5 is mono with portamento.",
       110,
       40,
       1,
       0,
       1,
       3},
      {"Drum Kit",
       {{1, 0, 0, 1, "Keyboard", 0, {}},
        {120, 0, 2, 7, "Kick", 7, {0}},
        {121, 0, 5, 7, "Snare", 7, {1}},
        {122, 0, 8, 7, "Hat Closed", 5, {2}},
        {122, 1, 8, 7, "Hat Open", 5, {3}},
        {123, 1, 2, 7, "Clap", 4, {}},
        {40, 2, 2, 6, "Seq Steps", 16, {0, 1, 2}},
        {5, 3, 5, 0, "Mixer 4", 8, {}},
        {4, 3, 9, 0, "Out Stereo", 2, {}}},
       {{127, 0, 0, 5, "Bus Comp", 6, {0}}, {4, 0, 3, 0, "Out FX", 2, {}}},
       {{6, 7, 0, 0, 2, 0},
        {6, 7, 1, 0, 3, 0},
        {6, 7, 2, 0, 4, 0},
        {6, 7, 3, 0, 5, 0},
        {1, 2, 0, 0, 8, 0},
        {1, 3, 0, 0, 8, 1},
        {1, 4, 0, 0, 8, 2},
        {1, 5, 0, 0, 8, 3},
        {0, 8, 0, 0, 9, 0},
        {4, 6, 0, 1, 7, 0}},
       {{0, 1, 0, 0, 2, 0}},
       {"Swing", "Vel", "Tune", "Decay", "Sust.Pd", "Ctrl.Pd", "Tone", "Fill"},
       "Drum kit \xE0 la 80s: kick, snare, hats and clap, sequenced.\r\nVar 9 is the fill.",
       120,
       0,
       0,
       2,
       0,
       2},
  }};
  return recipes;
}

void BuildModules(const std::vector<TModuleRecipe>& recipes, int location, int seed,
                  TPatchBuilder& build) {
  for (size_t i = 0; i < recipes.size(); ++i) {
    TModule& m = build.AddModule(location);
    m.Value1 = recipes[i].Type;
    // Numbering starts at 1 here, and the parameter and name builders repeat the same i + 1, which
    // is what ties their entries to this module.
    m.Value2 = static_cast<uint8_t>(i + 1);
    m.Value3 = recipes[i].Column;
    m.Value4 = recipes[i].Row;
    m.Value5 = recipes[i].Colour;
    // Cycles through 0, 1 and 2, with the seed shifting where the cycle starts: seed 2 gives 2, 0,
    // 1 and so on.
    m.Value6 = static_cast<uint8_t>((seed + i) % 3);
    m.Values = recipes[i].Modes;
  }
}

void BuildCables(const std::vector<TCableRecipe>& recipes, int location, TPatchBuilder& build) {
  for (const TCableRecipe& s : recipes) {
    TCable& c = build.AddCable(location);
    c.Value1 = s.Colour;
    c.Value2 = s.From;
    c.Value3 = s.FromPort;
    c.Value4 = s.Link;
    c.Value5 = s.To;
    c.Value6 = s.ToPort;
  }
}

// Parameter values that wander from variation to variation, as a player's edits would.
void BuildParameters(const std::vector<TModuleRecipe>& recipes, int location, int seed,
                     TPatchBuilder& build) {
  for (size_t i = 0; i < recipes.size(); ++i) {
    // Skipped modules still use up their number, so the entries that follow stay matched to the
    // list.
    if (recipes[i].ParamCount == 0) continue;
    build.AddParameters(location, static_cast<uint8_t>(i + 1), recipes[i].ParamCount,
                        [&](int v, int p) {
                          // The remainder keeps each value within 0 to 127. With seed 1, the
                          // second module (i = 1), p = 2 and v = 3 the sum is 31 + 17 + 22 + 15 =
                          // 85; seed 3, i = 6, p = 15 and v = 8 give 400, which wraps to 16.
                          return static_cast<uint8_t>((seed * 31 + i * 17 + p * 11 + v * 5) % 128);
                        });
  }
}

void BuildSettings(const TPatchRecipe& recipe, TPatch& patch, int seed, TPatchBuilder& build) {
  // The settings are filled in place, so the patch must already hold them along with eight morphs
  // and nine variations.
  TPatchSettings& s = *patch.PatchSettings;
  s.GroupCount = 7;
  s.VariationCount = 9;
  for (uint8_t m = 0; m < 8; ++m) {
    for (uint8_t v = 0; v < 9; ++v) {
      // For m = 7, v = 8 and seed 3 the sum is 112 + 72 + 21 = 205, stored as 77.
      s.Morphs[m]->Dials[v] = static_cast<uint8_t>((m * 16 + v * 9 + seed * 7) % 128);
      s.Morphs[m]->Modes[v] = static_cast<uint8_t>((m + v) % 3);
    }
    s.Morphs[m]->Name = recipe.MorphLabels[m];
  }
  for (uint8_t v = 0; v < 9; ++v) {
    TVariation& x = *s.Variations[v];
    // Each variation is 6 quieter than the one before: Sub Bass falls from 100 to 52. The floor of
    // 0 matters only for a recipe volume below 48, which would otherwise wrap round to a large
    // byte.
    x.PatchVolume = static_cast<uint8_t>(std::max(0, recipe.Volume - v * 6));
    x.VolumeAux = static_cast<uint8_t>(v % 2);
    // v counts from 0 while the patch notes count from 1, so v == 1 and v == 4 are the variations
    // the notes call 2 and 5. Elsewhere the type is 0 if the recipe has a glide and 2 if it has
    // none.
    x.GlideType = static_cast<uint8_t>(v == 1 || v == 4 ? 1 : recipe.Glide ? 0 : 2);
    x.GlideSpeed = static_cast<uint8_t>((recipe.Glide + v * 9) % 128);
    x.Bend = static_cast<uint8_t>(v == 7 ? 0 : 1);
    x.BendRange = static_cast<uint8_t>(recipe.Bend + v % 3);
    x.VibratoMod = static_cast<uint8_t>((recipe.Vibrato + v) % 3);
    x.VibratoDepth = static_cast<uint8_t>((v * 13) % 128);
    x.VibratoRate = static_cast<uint8_t>(40 + v * 8);
    // A recipe with Arp set has it on in all nine variations; the others have it on only at v ==
    // 2.
    x.Arpeggiator = static_cast<uint8_t>(recipe.Arp || v == 2 ? 1 : 0);
    x.ArpSpeed = static_cast<uint8_t>(v % 4);
    x.ArpDirection = static_cast<uint8_t>((v + 1) % 4);
    x.ArpOctaves = static_cast<uint8_t>(v % 4);
    x.OctaveShift = static_cast<uint8_t>(v == 6 ? 1 : recipe.Octave);
    x.SustainPedal = static_cast<uint8_t>(v % 2 == 0 ? 1 : 0);
    // Morph assignments: the first voice modules' parameters, a few per variation.
    for (uint8_t r = 0; r < (v + seed) % 4 + 1; ++r) {
      // Between one and four assignments are added per variation: with seed 2, v = 0 gets three, v
      // = 1 gets four and v = 2 gets one. As r stays below 4, the module numbers stay within 2 to
      // 5, which every voice list has.
      TMorphParameter& mp = build.AddMorph(v);
      mp.Value1 = 1;
      mp.Value2 = static_cast<uint8_t>(2 + r);
      mp.Value3 = static_cast<uint8_t>(r);
      mp.Value4 = static_cast<uint8_t>(r % 8);
      // Stays between 56 and 112, so it needs no wrapping: r = 3 at v = 1 gives 64 + 48 - 1 = 111.
      mp.Value5 = static_cast<uint8_t>(64 + r * 16 - v);
    }
  }
  TMorphParameters& mp = *patch.MorphParameters;
  // Must agree with the nine variations the loop above added morphs for.
  mp.VariationCount = 9;
  mp.Value1 = 1;
  mp.Value2 = {0, 0, 0, 0, 0, static_cast<uint8_t>(seed)};
  mp.Value3 = 0;
  mp.Value4 = 0;
  mp.Value5 = 0x80;
  mp.Value6 = 0;
}

void BuildNames(const std::vector<TModuleRecipe>& recipes, int location, TPatchBuilder& build) {
  for (size_t i = 0; i < recipes.size(); ++i)
    build.AddModuleName(location, static_cast<uint8_t>(i + 1), recipes[i].Name);
}

void BuildParamNames(const std::vector<TModuleRecipe>& recipes, int location,
                     TPatchBuilder& build) {
  static const char* const Labels[] = {"Cutoff", "Reso", "Attack", "Decay", "Level", "Pitch"};
  for (size_t i = 0; i < recipes.size(); ++i) {
    // This leaves out the keyboard and the outputs, which have no parameters or just two.
    if (recipes[i].ParamCount < 3) continue;
    TParamNamesModule& module = build.AddParamNames(location, static_cast<uint8_t>(i + 1));
    // Labels follow the module's position, not its type, and wrap at the end of the table: the
    // sixth module (i = 5) gets "Pitch" and then "Cutoff". The 6 must match the length of Labels.
    for (uint8_t p = 0; p < 2; ++p) build.AddParamName(module, p, {Labels[(i + p) % 6]});
  }
}

}  // namespace

// Reads only the recipe table, so a name can be had without building the patch. The slot must be 0
// to 3, as it indexes the table directly.
std::string DefaultPatchName(int slot) { return PatchRecipes()[slot].Name; }

// Fills an existing patch from the recipe of its slot, 0 to 3. The slot also serves as the seed
// for the computed values, which is how patches with similar modules still differ.
void BuildDefaultPatch(int slot, TPatch& patch) {
  const TPatchRecipe& recipe = PatchRecipes()[slot];
  TPatchBuilder build(patch);
  TPatchDescription& d = *patch.PatchDescription;
  d.HeadBytes = {0, 0, 0, 0, 0, static_cast<uint8_t>(slot), 0};
  d.Value1 = 2;
  d.Value2 = 2;
  // Runs from 400 to 550, too large for a byte.
  d.Value3 = static_cast<uint16_t>(400 + slot * 50);
  d.Value4 = 2;
  d.Flags = {true, true, false, true, slot % 2 == 0, true, false};
  d.Value5 = 1;
  d.ActiveVariation = static_cast<uint8_t>(slot);
  d.Value6 = 0;
  d.Value7 = static_cast<uint8_t>(slot + 1);

  BuildModules(recipe.Voice, 0, slot, build);
  BuildModules(recipe.Fx, 1, slot + 1, build);
  BuildCables(recipe.VoiceCables, 0, build);
  BuildCables(recipe.FxCables, 1, build);
  BuildParameters(recipe.Voice, 0, slot, build);
  // Seeds 4 to 7 keep clear of the voice's 0 to 3, so effect and voice modules at the same
  // position do not get identical values.
  BuildParameters(recipe.Fx, 1, slot + 4, build);
  BuildSettings(recipe, patch, slot, build);

  // 120 knobs, a handful assigned to the filter and envelope parameters.
  for (int k = 0; k < 120; ++k) {
    TKnob& knob = build.AddKnob();
    // Slot 0 gets four assigned knobs and slot 3 gets seven; the rest stay as AddKnob left them.
    if (k < 4 + slot) {
      knob.Assigned = 1;
      knob.Value1 = 0;
      // Steps of 4 here and 3 for Value4 repeat together only after 12 knobs, so no two of the at
      // most seven assigned knobs get the same pair.
      knob.Value2 = static_cast<uint8_t>(2 + k % 4);
      knob.Value3 = 0;
      knob.Value4 = static_cast<uint8_t>(k % 3);
    }
  }
  for (uint8_t c = 0; c < 2 + slot % 2; ++c) {
    TController& controller = build.AddController();
    controller.Value1 = static_cast<uint8_t>(c == 0 ? 1 : 7 + c);  // mod wheel, then volume
    controller.Value2 = 0;
    controller.Value3 = static_cast<uint8_t>(2 + c);
    controller.Value4 = 0;
  }

  BuildNames(recipe.Voice, 0, build);
  BuildNames(recipe.Fx, 1, build);
  BuildParamNames(recipe.Voice, 0, build);
  BuildParamNames(recipe.Fx, 1, build);

  patch.UnknownChunk1 = {0x00, 0x01, static_cast<uint8_t>(slot), 0x00};
  const std::string notes = recipe.Notes;
  // Copies the characters alone, without a terminating zero.
  patch.PatchNotes.assign(notes.begin(), notes.end());
  // Called last, once the notes, which are written past the builder, are in place too.
  build.Done();
}

void BuildDefaultPerformance(TPerformanceSettings& p) {
  p.PerformanceName = "Velorn Live Set";
  p.PerfValue1 = 0;
  p.PerfValue2 = 1;    // keyboard range on
  p.PerfValue3 = 120;  // master clock
  p.PerfValue4 = 0;
  p.PerfValue5 = 1;
  p.PerfValue6 = 0;
  p.PerfValue7 = 0;
  p.PerfValue8 = 0;
  p.PerfValue9 = 0;
  p.PerfValue10 = 0;
  p.PerfValue11 = 0;
  p.PerfValue12 = 0;
  // Bounds are inclusive and indexed by slot. The bass ends at 47 where the pad begins at 48; the
  // lead shares 60 to 127 with the pad, and the drums at 36 to 59 overlap both bass and pad.
  static constexpr uint8_t Lower[4] = {0, 48, 60, 36}, Upper[4] = {47, 127, 127, 59};
  for (int slot = 0; slot < 4; ++slot) {
    TSlotSettings& s = *p.Slots[slot];
    s.SlotValue1 = 1;  // enabled
    s.SlotValue2 = static_cast<uint8_t>(slot == 2 ? 0 : 1);
    s.SlotValue3 = Lower[slot];
    s.SlotValue4 = Upper[slot];
    s.SlotValue5 = 0;
    s.SlotValue6 = 0;
    s.SlotValue7 = 0;
    s.SlotValue8 = static_cast<uint8_t>(slot);
    s.SlotValue9 = 0;
    s.SlotValue10 = 0;
  }
}

// Entries are appended in ascending order of mode, bank and number, with patches (mode 0) before
// performances (mode 1). Banks and numbers count from 0.
std::vector<TG2LibraryEntry> DefaultLibrary() {
  std::vector<TG2LibraryEntry> library;
  auto add = [&](uint8_t mode, uint8_t bank, uint8_t patch, const char* name, uint8_t category) {
    library.push_back({mode, bank, patch, name, category});
  };
  // Patches, bank 0: a full run.
  static const char* const Bank1[] = {"Sub Bass",    "Glass Pad",  "Saw Lead", "Drum Kit",
                                      "Velvet Keys", "Brass Stab", "Wobble",   "Tape Choir",
                                      "FM Bell",     "Acid Line"};
  // The first four names are those of the patches in the slots, in the same order. The limit of 10
  // must match the length of Bank1.
  for (uint8_t i = 0; i < 10; ++i) add(0, 0, i, Bank1[i], static_cast<uint8_t>(i % 6));
  // Patches, bank 1: with gaps where patches were deleted, and names at the length limit.
  add(0, 1, 0, "Strings Ensemble", 3);
  // The accented letter is one Latin-1 byte. A hex escape takes in every hex digit that follows,
  // so the space after it is what ends it.
  add(0, 1, 1, "Caf\xE9 Organ", 2);
  // Numbers are given explicitly so that the gaps show: 2, 3 and 6 to 8 are absent from this bank.
  add(0, 1, 4, "Noise Sweep", 7);
  add(0, 1, 5, "Pluck Harp", 4);
  add(0, 1, 9, "Perc Loop 120", 8);
  // Patches, bank 4.
  add(0, 4, 0, "Init Patch", 0);
  add(0, 4, 1, "Test Sine 440", 0);
  // Performances, two banks.
  add(1, 0, 0, "Velorn Live Set", 0);
  add(1, 0, 1, "Split Bass/Lead", 0);
  add(1, 0, 2, "Ambient Layers", 0);
  add(1, 0, 3, "Drum Jam", 0);
  add(1, 0, 4, "Four Pads", 0);
  add(1, 1, 0, "Stage Show A", 0);
  add(1, 1, 1, "Stage Show B", 0);
  add(1, 1, 3, "Rehearsal", 0);
  return library;
}
