/*
 * Turns patch and performance structures held in memory into indented JSON text. The patch and
 * performance entry points create one TJsonWriter, pass it down through nested Write functions
 * that mirror the ownership tree, and return the text gathered in Out. The writer keeps track of
 * commas, line breaks and indentation, so a Write function only has to send one value after each
 * key and close what it opens. Missing owned items come out as null, and text passes through
 * JsonString, which takes Latin-1 and yields UTF-8.
 */
#include "StateJson.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Writes pretty-printed JSON: one member per line, arrays of plain numbers or booleans on one.
class TJsonWriter {
 public:
  explicit TJsonWriter(int indent) : Depth(indent) {}

  // Begin and End calls must pair up in nesting order: Close takes whatever container is innermost
  // and does not check that its bracket matches the one that opened it.
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // The next value belongs to this key.
  void Key(std::string_view name) {
    Separate();
    Out += '"';
    // The name is copied without escaping, so it must not contain quotes, backslashes or control
    // characters; the callers here pass plain literals.
    Out += name;
    Out += "\": ";
    // Tells the next value that its separator is already written. Without it the value would get a
    // comma and a line of its own.
    PendingKey = true;
  }

  void Number(long long value) { Raw(std::to_string(value)); }
  void Bool(bool value) { Raw(value ? "true" : "false"); }
  void Null() { Raw("null"); }
  // Expects one byte per character; text that is already UTF-8 would be encoded a second time.
  void String(const std::string& latin1) { Raw(JsonString(latin1)); }

  // Builds the whole array as one piece of text and sends it through Raw, so the elements never
  // touch the separator state and stay on one line. Values 1, 2, 3 give [1, 2, 3]; an empty range
  // gives [].
  template <typename Range>
  void Numbers(const Range& values) {
    std::string text = "[";
    bool first = true;
    for (auto v : values) {
      if (!first) text += ", ";
      first = false;
      text += std::to_string(static_cast<long long>(v));
    }
    Raw(text + "]");
  }

  // Takes exactly seven flags; an array of another size does not compile.
  void Bools(const std::array<bool, 7>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) text += ", ";
      text += values[i] ? "true" : "false";
    }
    Raw(text + "]");
  }

  std::string Out;

 private:
  // Runs before each key and each value. A value that follows a key returns at once and stays on
  // that key's line. Otherwise a comma goes out unless this is the container's first entry, then a
  // new line at the current depth. At the top level First is empty, so nothing is written before
  // the outermost bracket.
  void Separate() {
    if (PendingKey) return;
    if (!First.empty()) {
      if (!First.back()) Out += ',';
      // back() on a vector of bool gives a proxy, so this assignment changes the stored flag
      // itself.
      First.back() = false;
      Out += '\n';
      Out.append(static_cast<size_t>(Depth) * 2, ' ');
    }
  }
  void Raw(std::string_view text) {
    Separate();
    PendingKey = false;
    Out += text;
  }
  void Open(char bracket) {
    // Must come before the push and the depth change: the separator belongs to the parent
    // container, at the parent's indentation, and marks the parent as no longer empty.
    Separate();
    // Left set, this would glue the first member of the new container to its opening bracket.
    PendingKey = false;
    Out += bracket;
    First.push_back(true);
    ++Depth;
  }
  // Stepping the depth back first lines the closing bracket up with the line that opened the
  // container. From depth 0, an object with A = 5 becomes "{", then "A": 5 indented by two spaces,
  // then "}" in column zero. An empty container closes on the same line, as {} or []. Needs an
  // open container, since First.back() is undefined on an empty vector.
  void Close(char bracket) {
    --Depth;
    const bool empty = First.back();
    First.pop_back();
    if (!empty) {
      Out += '\n';
      Out.append(static_cast<size_t>(Depth) * 2, ' ');
    }
    Out += bracket;
  }

  // Indentation level, two spaces each. It starts at the caller's indent and must not be negative,
  // because the casts to size_t would turn that into an enormous space count.
  int Depth;
  // True only between a key and the value that belongs to it.
  bool PendingKey = false;
  std::vector<bool> First;  // per open container: nothing written into it yet
};

// Writes one array element per item, in order. The item's writer is passed in as a function and
// receives a reference, so it needs no null check of its own.
template <typename T, typename F>
void List(TJsonWriter& w, const std::vector<std::unique_ptr<T>>& items, F write) {
  w.BeginArray();
  for (const auto& item : items) {
    if (item) {
      write(w, *item);
    } else {
      // A null keeps the later items at their original index; skipping the item would shift them.
      w.Null();
    }
  }
  w.EndArray();
}

// The same for fixed-size arrays: the output has N elements however many of the pointers are null,
// so a position in the JSON equals the array index.
template <typename T, size_t N, typename F>
void Each(TJsonWriter& w, const std::array<std::unique_ptr<T>, N>& items, F write) {
  w.BeginArray();
  for (const auto& item : items) {
    if (item) {
      write(w, *item);
    } else {
      w.Null();
    }
  }
  w.EndArray();
}

void WriteModule(TJsonWriter& w, const TModule& m) {
  w.BeginObject();
  // The comma operator runs its left side first, so the key is sure to be written before its
  // value. The same holds for the pairs in the functions below.
  w.Key("Value1"), w.Number(m.Value1);
  w.Key("Value2"), w.Number(m.Value2);
  w.Key("Value3"), w.Number(m.Value3);
  w.Key("Value4"), w.Number(m.Value4);
  w.Key("Value5"), w.Number(m.Value5);
  w.Key("Value6"), w.Number(m.Value6);
  w.Key("Values"), w.Numbers(m.Values);
  w.EndObject();
}

void WriteModuleList(TJsonWriter& w, const TModuleList& l) {
  w.BeginObject();
  // The count is the stored field, not the length of the list written next. The two are not
  // compared, so a difference between them shows in the output. The other count fields are handled
  // the same way.
  w.Key("ModuleCount"), w.Number(l.ModuleCount);
  w.Key("Modules"), List(w, l.Modules, WriteModule);
  w.EndObject();
}

void WriteCable(TJsonWriter& w, const TCable& c) {
  w.BeginObject();
  w.Key("Value1"), w.Number(c.Value1);
  w.Key("Value2"), w.Number(c.Value2);
  w.Key("Value3"), w.Number(c.Value3);
  w.Key("Value4"), w.Number(c.Value4);
  w.Key("Value5"), w.Number(c.Value5);
  w.Key("Value6"), w.Number(c.Value6);
  w.EndObject();
}

void WriteCableList(TJsonWriter& w, const TCableList& l) {
  w.BeginObject();
  w.Key("Value1"), w.Number(l.Value1);
  w.Key("CableCount"), w.Number(l.CableCount);
  w.Key("Cables"), List(w, l.Cables, WriteCable);
  w.EndObject();
}

void WriteParams(TJsonWriter& w, const TParams& p) {
  w.BeginObject();
  w.Key("VariationIndex"), w.Number(p.VariationIndex);
  w.Key("Values"), w.Numbers(p.Values);
  w.EndObject();
}

void WriteParamSet(TJsonWriter& w, const TParamSet& s) {
  w.BeginObject();
  // Members appear in the order of these calls, so moving a line changes the text produced even
  // though the JSON object means the same.
  w.Key("Params"), List(w, s.Params, WriteParams);
  w.Key("ModuleIndex"), w.Number(s.ModuleIndex);
  w.Key("ParamCount"), w.Number(s.ParamCount);
  w.EndObject();
}

void WriteModuleParameters(TJsonWriter& w, const TModuleParameters& p) {
  w.BeginObject();
  w.Key("SetCount"), w.Number(p.SetCount);
  w.Key("VariationCount"), w.Number(p.VariationCount);
  w.Key("ParamSets"), List(w, p.ParamSets, WriteParamSet);
  w.EndObject();
}

void WriteMorphParameter(TJsonWriter& w, const TMorphParameter& p) {
  w.BeginObject();
  w.Key("Value1"), w.Number(p.Value1);
  w.Key("Value2"), w.Number(p.Value2);
  w.Key("Value3"), w.Number(p.Value3);
  w.Key("Value4"), w.Number(p.Value4);
  w.Key("Value5"), w.Number(p.Value5);
  w.EndObject();
}

void WriteMorphParameters(TJsonWriter& w, const TMorphParameters& p) {
  w.BeginObject();
  w.Key("VariationCount"), w.Number(p.VariationCount);
  w.Key("Value1"), w.Number(p.Value1);
  w.Key("Value2"), w.Numbers(p.Value2);
  w.Key("Value3"), w.Number(p.Value3);
  w.Key("Value4"), w.Number(p.Value4);
  w.Key("Value5"), w.Number(p.Value5);
  w.Key("Value6"), w.Number(p.Value6);
  w.EndObject();
}

void WriteMorph(TJsonWriter& w, const TMorph& m) {
  w.BeginObject();
  w.Key("Dials"), w.Numbers(m.Dials);
  w.Key("Modes"), w.Numbers(m.Modes);
  w.Key("Name"), w.String(m.Name);
  w.EndObject();
}

void WriteVariation(TJsonWriter& w, const TVariation& v) {
  w.BeginObject();
  w.Key("PatchVolume"), w.Number(v.PatchVolume);
  w.Key("VolumeAux"), w.Number(v.VolumeAux);
  w.Key("GlideType"), w.Number(v.GlideType);
  w.Key("GlideSpeed"), w.Number(v.GlideSpeed);
  w.Key("Bend"), w.Number(v.Bend);
  w.Key("BendRange"), w.Number(v.BendRange);
  w.Key("VibratoMod"), w.Number(v.VibratoMod);
  w.Key("VibratoDepth"), w.Number(v.VibratoDepth);
  w.Key("VibratoRate"), w.Number(v.VibratoRate);
  w.Key("Arpeggiator"), w.Number(v.Arpeggiator);
  w.Key("ArpSpeed"), w.Number(v.ArpSpeed);
  w.Key("ArpDirection"), w.Number(v.ArpDirection);
  w.Key("OctaveShift"), w.Number(v.OctaveShift);
  w.Key("SustainPedal"), w.Number(v.SustainPedal);
  w.Key("ArpOctaves"), w.Number(v.ArpOctaves);
  w.Key("MorphParams"), List(w, v.MorphParams, WriteMorphParameter);
  w.EndObject();
}

void WritePatchSettings(TJsonWriter& w, const TPatchSettings& s) {
  w.BeginObject();
  w.Key("GroupCount"), w.Number(s.GroupCount);
  w.Key("VariationCount"), w.Number(s.VariationCount);
  // Morphs is a fixed array and goes through Each, while Variations is a vector and goes through
  // List.
  w.Key("Morphs"), Each(w, s.Morphs, WriteMorph);
  w.Key("Variations"), List(w, s.Variations, WriteVariation);
  w.EndObject();
}

void WriteKnob(TJsonWriter& w, const TKnob& k) {
  w.BeginObject();
  w.Key("Assigned"), w.Number(k.Assigned);
  w.Key("Value1"), w.Number(k.Value1);
  w.Key("Value2"), w.Number(k.Value2);
  w.Key("Value3"), w.Number(k.Value3);
  w.Key("Value4"), w.Number(k.Value4);
  w.EndObject();
}

void WriteKnobList(TJsonWriter& w, const TKnobList& l) {
  w.BeginObject();
  w.Key("KnobCount"), w.Number(l.KnobCount);
  w.Key("Knobs"), List(w, l.Knobs, WriteKnob);
  w.EndObject();
}

void WriteController(TJsonWriter& w, const TController& c) {
  w.BeginObject();
  w.Key("Value1"), w.Number(c.Value1);
  w.Key("Value2"), w.Number(c.Value2);
  w.Key("Value3"), w.Number(c.Value3);
  w.Key("Value4"), w.Number(c.Value4);
  w.EndObject();
}

void WriteControllerList(TJsonWriter& w, const TControllerList& l) {
  w.BeginObject();
  w.Key("ControllerCount"), w.Number(l.ControllerCount);
  w.Key("Controllers"), List(w, l.Controllers, WriteController);
  w.EndObject();
}

void WriteModuleName(TJsonWriter& w, const TModuleName& n) {
  w.BeginObject();
  w.Key("ModuleIndex"), w.Number(n.ModuleIndex);
  w.Key("Name"), w.String(n.Name);
  w.EndObject();
}

void WriteModuleNames(TJsonWriter& w, const TModuleNames& n) {
  w.BeginObject();
  w.Key("Value1"), w.Number(n.Value1);
  w.Key("NameCount"), w.Number(n.NameCount);
  w.Key("Names"), List(w, n.Names, WriteModuleName);
  w.EndObject();
}

void WriteParamName(TJsonWriter& w, const TParamName& n) {
  w.BeginObject();
  w.Key("Value1"), w.Number(n.Value1);
  w.Key("Value2"), w.Number(n.Value2);
  w.Key("Value3"), w.Number(n.Value3);
  w.EndObject();
}

void WriteParamNamesParam(TJsonWriter& w, const TParamNamesParam& p) {
  w.BeginObject();
  w.Key("ParamIndex"), w.Number(p.ParamIndex);
  w.Key("NameBytes"), w.Number(p.NameBytes);
  w.Key("Value1"), w.Number(p.Value1);
  w.Key("Names"), List(w, p.Names, WriteParamName);
  w.EndObject();
}

void WriteParamNamesModule(TJsonWriter& w, const TParamNamesModule& m) {
  w.BeginObject();
  w.Key("ModuleIndex"), w.Number(m.ModuleIndex);
  w.Key("ByteCount"), w.Number(m.ByteCount);
  w.Key("Params"), List(w, m.Params, WriteParamNamesParam);
  w.EndObject();
}

void WriteParamNames(TJsonWriter& w, const TParamNames& n) {
  w.BeginObject();
  w.Key("ModuleCount"), w.Number(n.ModuleCount);
  w.Key("Modules"), List(w, n.Modules, WriteParamNamesModule);
  w.EndObject();
}

void WriteMorphNames(TJsonWriter& w, const TMorphNames& n) {
  w.BeginObject();
  w.Key("Location"), w.Number(n.Location);
  w.Key("ModuleCount"), w.Number(n.ModuleCount);
  w.Key("ModuleIndex"), w.Number(n.ModuleIndex);
  w.Key("ByteCount"), w.Number(n.ByteCount);
  w.EndObject();
}

void WritePatchDescription(TJsonWriter& w, const TPatchDescription& d) {
  w.BeginObject();
  w.Key("HeadBytes"), w.Numbers(d.HeadBytes);
  w.Key("Value1"), w.Number(d.Value1);
  w.Key("Value2"), w.Number(d.Value2);
  w.Key("Value3"), w.Number(d.Value3);
  w.Key("Value4"), w.Number(d.Value4);
  w.Key("Flags"), w.Bools(d.Flags);
  w.Key("Value5"), w.Number(d.Value5);
  w.Key("ActiveVariation"), w.Number(d.ActiveVariation);
  w.Key("Value6"), w.Number(d.Value6);
  w.Key("Value7"), w.Number(d.Value7);
  w.EndObject();
}

// An owned section that should always exist; null if a caller handed a patch without it.
template <typename T, typename F>
void Section(TJsonWriter& w, const std::unique_ptr<T>& section, F write) {
  if (section) {
    write(w, *section);
  } else {
    // The key has already been written, so a value must follow: null completes the member and
    // clears PendingKey, where writing nothing would leave broken JSON.
    w.Null();
  }
}

void WritePatch(TJsonWriter& w, const TPatch& p) {
  w.BeginObject();
  w.Key("ModuleParameters"), Each(w, p.ModuleParameters, WriteModuleParameters);
  w.Key("PatchSettings"), Section(w, p.PatchSettings, WritePatchSettings);
  w.Key("PatchDescription"), Section(w, p.PatchDescription, WritePatchDescription);
  w.Key("MorphParameters"), Section(w, p.MorphParameters, WriteMorphParameters);
  w.Key("ModuleList"), Each(w, p.ModuleList, WriteModuleList);
  w.Key("CableList"), Each(w, p.CableList, WriteCableList);
  w.Key("KnobList"), Section(w, p.KnobList, WriteKnobList);
  w.Key("ControllerList"), Section(w, p.ControllerList, WriteControllerList);
  w.Key("ModuleNames"), Each(w, p.ModuleNames, WriteModuleNames);
  w.Key("ParamNames"), Each(w, p.ParamNames, WriteParamNames);
  w.Key("MorphNames"), Section(w, p.MorphNames, WriteMorphNames);
  w.Key("UnknownChunk1"), w.Numbers(p.UnknownChunk1);
  // The notes go out as a list of element values, not as a JSON string, so no character conversion
  // or escaping applies to them.
  w.Key("PatchNotes"), w.Numbers(p.PatchNotes);
  w.EndObject();
}

void WriteSlotSettings(TJsonWriter& w, const TSlotSettings& s) {
  w.BeginObject();
  w.Key("SlotValue1"), w.Number(s.SlotValue1);
  w.Key("SlotValue2"), w.Number(s.SlotValue2);
  w.Key("SlotValue3"), w.Number(s.SlotValue3);
  w.Key("SlotValue4"), w.Number(s.SlotValue4);
  w.Key("PatchName"), w.String(s.PatchName);
  w.Key("SlotValue5"), w.Number(s.SlotValue5);
  w.Key("SlotValue6"), w.Number(s.SlotValue6);
  w.Key("SlotValue7"), w.Number(s.SlotValue7);
  w.Key("SlotValue8"), w.Number(s.SlotValue8);
  w.Key("SlotValue9"), w.Number(s.SlotValue9);
  w.Key("SlotValue10"), w.Number(s.SlotValue10);
  w.EndObject();
}

void WritePerformance(TJsonWriter& w, const TPerformanceSettings& p) {
  w.BeginObject();
  w.Key("PerfValue1"), w.Number(p.PerfValue1);
  w.Key("PerfValue2"), w.Number(p.PerfValue2);
  w.Key("PerfValue3"), w.Number(p.PerfValue3);
  w.Key("PerfValue4"), w.Number(p.PerfValue4);
  w.Key("PerfValue5"), w.Number(p.PerfValue5);
  w.Key("PerfValue6"), w.Number(p.PerfValue6);
  w.Key("PerfValue7"), w.Number(p.PerfValue7);
  w.Key("PerfValue8"), w.Number(p.PerfValue8);
  w.Key("PerfValue9"), w.Number(p.PerfValue9);
  w.Key("PerformanceName"), w.String(p.PerformanceName);
  w.Key("PerfValue10"), w.Number(p.PerfValue10);
  w.Key("PerfValue11"), w.Number(p.PerfValue11);
  w.Key("PerfValue12"), w.Number(p.PerfValue12);
  w.Key("Slots"), Each(w, p.Slots, WriteSlotSettings);
  w.EndObject();
}

}  // namespace

std::string JsonString(const std::string& latin1) {
  std::string out = "\"";
  for (char ch : latin1) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass
    // the test for control characters below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        // Here continue moves on to the next character of the for loop; a break would only leave
        // the switch, and the character would be written again below.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    // Control characters, DEL and the C1 controls of Latin-1 go out as escapes.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two-byte UTF-8 for 0xA0 to 0xFF; the shift binds tighter than the OR. For 0xE9 the lead
      // byte is 0xC0 | 3 = 0xC3 and the second is 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}

// The opening brace gets no indentation and no newline follows the end, so the result can be
// placed after a key at that depth. With indent 1, members start at four spaces and the closing
// brace at two.
std::string PatchJson(const TPatch& patch, int indent) {
  TJsonWriter w(indent);
  WritePatch(w, patch);
  return w.Out;
}

std::string PerformanceJson(const TPerformanceSettings& performance, int indent) {
  TJsonWriter w(indent);
  WritePerformance(w, performance);
  return w.Out;
}

// Unlike PatchJson, this gives a complete document, starting at depth 0 and ending with a newline.
// An absent patch stays in the array as null, so the four positions are kept.
std::string StateJson(const TPerformanceSettings& performance,
                      const std::array<std::unique_ptr<TPatch>, 4>& patches) {
  TJsonWriter w(0);
  w.BeginObject();
  w.Key("PerformanceSettings"), WritePerformance(w, performance);
  w.Key("Patches"), Each(w, patches, WritePatch);
  w.EndObject();
  return w.Out + "\n";
}

std::string InspectJson(const std::string& patchName, const TPatch& patch) {
  TJsonWriter w(0);
  w.BeginObject();
  // The name is passed separately because WritePatch does not write one.
  w.Key("PatchName"), w.String(patchName);
  w.Key("Patch"), WritePatch(w, patch);
  w.EndObject();
  return w.Out + "\n";
}
