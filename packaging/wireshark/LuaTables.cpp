// Writes the Wireshark dissector with its tables filled in: the requests as the console sends and
// titles them, and the chunks and fields of a patch as the patch data describes and reads them.
// The dissector thus keeps no copy of its own of either, and stays one file that Wireshark loads
// alone. The source dissector holds one marker line where the tables go.
//
// Usage: velorn-lua-tables SOURCE.lua OUTPUT.lua
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "G2Catalogue.h"
#include "G2RequestTable.h"
#include "PatchFields.h"
#include "PatchWriter.h"

namespace {

const char* const Marker = "--[[ tables written here at build time ]]";

const char* TargetName(G2Requests::TTarget target) {
  switch (target) {
    case G2Requests::TTarget::Init:
      return "init";
    case G2Requests::TTarget::System:
      return "system";
    case G2Requests::TTarget::Slot:
      return "slot";
    case G2Requests::TTarget::SlotParam:
      return "slot_param";
  }
  return "";
}

// A Lua string literal; the texts are plain ASCII without quotes or backslashes, but a row or a
// field added later must not be able to break the file.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void WriteRequests(std::ostream& out) {
  out << "-- The G2's requests as the console sends and titles them, one row each. given = -1\n"
         "-- marks a byte the sender chooses; streams marks a request followed by the bytes of\n"
         "-- a stream.\n"
         "local requests = {\n";
  for (const G2Requests::TRequestRow& row : G2Requests::RequestTable) {
    out << "  { target = \"" << TargetName(row.Target) << "\", second = " << row.Second
        << ", command = " << unsigned{row.Command} << ", tail = {";
    for (size_t i = 0; i < row.TailSize; ++i) out << (i ? ", " : " ") << row.Tail[i];
    out << (row.TailSize ? " }" : "}") << ", streams = " << (row.Streams ? "true" : "false")
        << ", title = " << Quoted(row.Title) << " },\n";
  }
  out << "}\n";
}

// ---- The patch's layout ----
//
// A record is a list of steps in wire order, each a Lua table:
//   { "f", name, width }            a field
//   { "a", name, count, width }     a fixed number of values
//   { "c", name, width, countWidth } values after their count of countWidth bits
//   { "v", name, width, countName } values counted by a field read before, in this record or
//                                    one that encloses it
//   { "n", name }                   a name: up to 16 bytes, ended by a 0 byte when shorter
//   { "l", name, count, record }    items; count is a number, or the name of a field read before
//   { "w", field, { values }, steps } steps read when the field read last has one of the values
//   { "settings", ... }, { "param_names", ... }, { "morph_labels", ... }
//                                   the shapes of their own of three readers (see g2.lua)

// The name of the field that counts a list or values that the record itself does not count;
// these are the counts the hand-written readers take from an enclosing record.
template <typename T>
const char* CountedBy(const std::string& name) {
  if constexpr (std::is_same_v<T, TModuleParameters>) {
    if (name == "ParamSets") return "SetCount";
  } else if constexpr (std::is_same_v<T, TParamSet>) {
    if (name == "Params") return "VariationCount";  // the owner's
  } else if constexpr (std::is_same_v<T, TParams>) {
    if (name == "Values") return "ParamCount";  // the set's
  }
  throw std::logic_error(std::string("no count known for ") + name);
}

template <typename T>
T Fresh() {
  if constexpr (std::is_constructible_v<T>)
    return T();
  else
    return T(nullptr);
}

template <typename T>
void WriteRecord(std::ostream& out, int depth);
// The records whose readers have shapes of their own.
template <>
void WriteRecord<TPatchSettings>(std::ostream& out, int depth);
template <>
void WriteRecord<TMorphParameters>(std::ostream& out, int depth);
template <>
void WriteRecord<TMorphNames>(std::ostream& out, int depth);
template <>
void WriteRecord<TParamNamesModule>(std::ostream& out, int depth);

// What a visitor that looks at a few kinds of field inherits for the others.
struct TSomeFields : PatchFields::TVisitorBase {
  template <typename... A>
  void Field(A&&...) {}
  template <typename... A>
  void Array(A&&...) {}
  template <typename... A>
  void Name(A&&...) {}
  template <typename... A>
  void Text(A&&...) {}
  template <typename... A>
  void Bytes(A&&...) {}
  template <typename... A>
  void List(A&&...) {}
  template <typename... A>
  void Items(A&&...) {}
};

// Whether the steps after a condition are read, for one value of the field read before it.
template <typename T>
class TConditionProbe : public TSomeFields {
 public:
  TConditionProbe(std::string_view AField, uint32_t AValue) : Wanted(AField), Value(AValue) {}
  template <typename F>
  void Field(const char* Name, F& Field, int) {
    if (Name == Wanted) Field = static_cast<F>(Value);
  }
  bool When(bool Condition) {
    if (!Seen) Result = Condition, Seen = true;
    return false;
  }

  bool Result = false;

 private:
  std::string_view Wanted;
  uint32_t Value;
  bool Seen = false;
};

template <typename T>
class TLayoutWriter : public PatchFields::TVisitorBase {
 public:
  TLayoutWriter(std::ostream& AOut, int ADepth) : Out(AOut), Depth(ADepth) {}
  ~TLayoutWriter() {
    for (; Open > 0; --Open) Line() << "} },\n";
  }

  template <typename F>
  void Field(const char* Name, const F&, int Width) {
    if (Width == 0) return;  // not on the wire
    Line() << "{ \"f\", " << Quoted(Name) << ", " << Width << " },\n";
    LastField = Name, LastWidth = Width;
  }
  template <typename F, size_t N>
  void Array(const char* Name, const std::array<F, N>&, int Width) {
    Line() << "{ \"a\", " << Quoted(Name) << ", " << N << ", " << Width << " },\n";
  }
  void Name(const char* Name, const std::string&) {
    Line() << "{ \"n\", " << Quoted(Name) << " },\n";
  }
  void Text(const char*, const std::string&) {}  // another section carries it
  void Bytes(const char* Name, const std::vector<uint8_t>&, int CountWidth, int Width) {
    if (CountWidth > 0)
      Line() << "{ \"c\", " << Quoted(Name) << ", " << Width << ", " << CountWidth << " },\n";
    else
      Line() << "{ \"v\", " << Quoted(Name) << ", " << Width << ", " << Quoted(CountedBy<T>(Name))
             << " },\n";
  }
  template <typename C, typename I>
  void List(const char* CountName, const C& Count, int CountWidth, const char* Name,
            const std::vector<std::unique_ptr<I>>&) {
    Field(CountName, Count, CountWidth);
    Items<I>(Name, Quoted(CountName));
  }
  template <typename I>
  void List(const char* Name, const std::vector<std::unique_ptr<I>>&) {
    Items<I>(Name, Quoted(CountedBy<T>(Name)));
  }
  template <typename I, size_t N>
  void Items(const char* Name, const std::array<std::unique_ptr<I>, N>&) {
    Items<I>(Name, std::to_string(N));
  }
  // The steps after a condition on the field read last: which of its values let them be read,
  // asked of the description itself.
  bool When(bool) {
    if (LastWidth <= 0 || LastWidth > 8) throw std::logic_error("a condition on a wide field");
    std::string values;
    for (uint32_t v = 0; v < (1u << LastWidth); ++v) {
      T probe = Fresh<T>();
      TConditionProbe<T> condition(LastField, v);
      VisitFields(probe, condition);
      if (condition.Result) values += (values.empty() ? "" : ", ") + std::to_string(v);
    }
    Line() << "{ \"w\", " << Quoted(LastField) << ", { " << values << " }, {\n";
    ++Depth, ++Open;
    return true;
  }

 private:
  template <typename I>
  void Items(const char* Name, const std::string& Count) {
    Line() << "{ \"l\", " << Quoted(Name) << ", " << Count << ", ";
    WriteRecord<I>(Out, Depth + 1);
    Out << " },\n";
  }
  std::ostream& Line() { return Out << std::string(2 * Depth, ' '); }

  std::ostream& Out;
  int Depth;
  int Open = 0;  // conditions whose steps are still being written
  std::string LastField;
  int LastWidth = 0;
};

// The steps of a record that the description lists in wire order.
template <typename T>
void WriteRecord(std::ostream& out, int depth) {
  out << "{\n";
  {
    T object = Fresh<T>();
    TLayoutWriter<T> writer(out, depth);
    VisitFields(object, writer);
  }
  out << std::string(2 * (depth - 1), ' ') << "}";
}

// The names a description gives its fields and arrays, in order.
class TFieldNames : public TSomeFields {
 public:
  template <typename F>
  void Field(const char* Name, const F&, int Width) {
    if (Width > 0) Names.push_back(Name);
  }
  template <typename F, size_t N>
  void Array(const char* Name, const std::array<F, N>&, int) {
    Names.push_back(Name);
  }
  void Group(int Number) { Current = Number; }

  std::vector<std::string> Names;
  int Current = 0;
};

// The variation fields of one settings group, by the description's group marks.
struct TGroupNames : TFieldNames {
  int Wanted = 0;
  template <typename F>
  void Field(const char* Name, const F&, int Width) {
    if (Current == Wanted && Width > 0) Names.push_back(Name);
  }
};

std::string LuaList(const std::vector<std::string>& names) {
  std::string out = "{";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : " ") + Quoted(names[i]);
  return out + (names.empty() ? "}" : " }");
}

template <typename T>
std::vector<std::string> NamesOf() {
  T object = Fresh<T>();
  TFieldNames names;
  VisitFields(object, names);
  return names.Names;
}

// The patch settings come group by group: a group's number and value count, then one record per
// variation, its index first. Group 0 holds the morphs' dials, then their modes; the others
// hold the variation fields of their group.
template <>
void WriteRecord<TPatchSettings>(std::ostream& out, int) {
  using namespace PatchFields;
  const std::vector<std::string> head = NamesOf<TPatchSettings>();
  const std::vector<std::string> morph = NamesOf<TMorph>();  // Dials, Modes
  const TPatchSettings settings;
  out << "{ { \"settings\", head = " << LuaList(head) << ", count_width = " << SettingsCountBits
      << ", value_width = " << SettingsValueBits << ", morphs = " << settings.Morphs.size()
      << ", morph_fields = " << LuaList(morph) << ", groups = {\n";
  const auto& values = GroupValues();
  for (int group = 1; group < SettingsGroups; ++group) {
    TGroupNames names;
    names.Wanted = group;
    TVariation variation;
    VisitFields(variation, names);
    if (static_cast<int>(names.Names.size()) != values[group])
      throw std::logic_error("a settings group's names and values disagree");
    out << "    " << LuaList(names.Names) << ",\n";
  }
  out << "  } } }";
}

// A parameter-name module: its index and byte count, then entries until the bytes are used up,
// each an index, a length (one more than its name bytes), a value and the names that fill it.
template <>
void WriteRecord<TParamNamesModule>(std::ostream& out, int depth) {
  out << "{ { \"param_names\", head = " << LuaList(NamesOf<TParamNamesModule>())
      << ", entry = " << LuaList(NamesOf<TParamNamesParam>()) << ", name = ";
  WriteRecord<TParamName>(out, depth + 1);
  out << ", width = " << PatchFields::ParamNameByteBits << " } }";
}

// The morph section: its own values, then one block per variation, each with the variation's
// index, the values every block repeats and the variation's morph parameters.
template <>
void WriteRecord<TMorphParameters>(std::ostream& out, int) {
  using namespace PatchFields;
  std::ostringstream parameter;
  WriteRecord<TMorphParameter>(parameter, 3);
  const std::vector<std::string> names = NamesOf<TMorphParameters>();
  const std::set<std::string> expected = {"VariationCount", "Value4", "Value5", "Value1",
                                          "Value2",         "Value3", "Value6"};
  if (std::set<std::string>(names.begin(), names.end()) != expected)
    throw std::logic_error("the morph section's fields changed: update its layout");
  out << "{\n"
      << "  { \"f\", \"VariationCount\", " << MorphBlockCountBits << " },\n"
      << "  { \"f\", \"Value4\", " << MorphValue4Bits << " },\n"
      << "  { \"f\", \"Value5\", " << MorphValue5Bits << " },\n"
      << "  { \"l\", \"Blocks\", \"VariationCount\", {\n"
      << "    { \"f\", \"Variation\", " << MorphVariationBits << " },\n"
      << "    { \"f\", \"Value1\", " << MorphValue1Bits << " },\n"
      << "    { \"a\", \"Value2\", " << TMorphParameters(nullptr).Value2.size() << ", "
      << MorphValue2Bits << " },\n"
      << "    { \"f\", \"Value3\", " << MorphValue3Bits << " },\n"
      << "    { \"f\", \"ParamCount\", " << MorphParamCountBits << " },\n"
      << "    { \"l\", \"MorphParams\", \"ParamCount\", " << parameter.str() << " },\n"
      << "    { \"f\", \"Value6\", " << MorphValue6Bits << " },\n"
      << "  } },\n"
      << "}";
}

// The morph labels: the description's own fields, then one entry per morph, each an index, a
// length (one more than its text), a value and the text.
template <>
void WriteRecord<TMorphNames>(std::ostream& out, int) {
  out << "{\n";
  {
    TMorphNames names(nullptr);
    TLayoutWriter<TMorphNames> writer(out, 1);
    VisitFields(names, writer);
  }
  out << "  { \"morph_labels\", count = " << TPatchSettings().Morphs.size()
      << ", width = " << PatchFields::MorphNamesByteBits << " },\n}";
}

// The sections in the order the patch's description gives them: name, index among a section's
// areas (-1 for a single one), and whether the body is kept as bytes.
struct TSection {
  std::string Name;
  int Index;
  bool Raw;
};

class TSectionOrder {
 public:
  template <typename T>
  void Section(const char* Name, const std::unique_ptr<T>&) {
    Sections.push_back({Name, -1, false});
    Layout<T>(Name);
  }
  template <typename T, size_t N>
  void Items(const char* Name, const std::array<std::unique_ptr<T>, N>&) {
    for (size_t i = 0; i < N; ++i) Sections.push_back({Name, static_cast<int>(i), false});
    Layout<T>(Name);
  }
  void Bytes(const char* Name, const std::vector<uint8_t>&, int, int) {
    Sections.push_back({Name, -1, true});
  }

  std::vector<TSection> Sections;
  std::ostringstream Layouts;  // each section's steps, by its name

 private:
  template <typename T>
  void Layout(const char* Name) {
    Layouts << "    " << Name << " = ";
    WriteRecord<T>(Layouts, 3);
    Layouts << ",\n";
  }
};

// Which chunk carries which section: the writer's own output, chunk for chunk, beside the order
// of the description. A chunk id that carries more than one section opens with the location
// that picks it.
void WriteChunks(std::ostream& out) {
  TPatch patch;
  patch.Init();
  patch.UnknownChunk1 = {1};
  patch.PatchNotes = {1};
  const TByteBuffer body = EncodePatchBody(patch);
  TSectionOrder order;
  VisitFields(patch, order);

  struct TChunk {
    uint8_t Id;
    int Location;
  };
  std::vector<TChunk> chunks;
  std::multiset<uint8_t> ids;
  for (size_t at = 0; at + 3 <= body.size();) {
    const size_t size = body[at + 1] * 256u + body[at + 2];
    const int location = at + 3 < body.size() ? body[at + 3] >> 6 : 0;
    chunks.push_back({body[at], location});
    ids.insert(body[at]);
    at += 3 + size;
  }
  if (chunks.size() != order.Sections.size())
    throw std::logic_error("the written chunks do not match the sections");

  out << "local patch_layout = {\n  location_width = 2,\n  padding = " << unsigned{G2::ChunkPadding}
      << ",\n  description = " << unsigned{G2::ChunkPatchDescription} << ",\n  chunks = {\n";
  for (size_t i = 0; i < chunks.size(); ++i) {
    const TSection& section = order.Sections[i];
    const bool located = ids.count(chunks[i].Id) > 1;
    out << "    { id = " << unsigned{chunks[i].Id}
        << ", location = " << (located ? std::to_string(chunks[i].Location) : "nil")
        << ", section = " << Quoted(section.Name)
        << ", index = " << (section.Index >= 0 ? std::to_string(section.Index) : "nil")
        << ", raw = " << (section.Raw ? "true" : "false") << " },\n";
  }
  out << "  },\n  sections = {\n" << order.Layouts.str() << "  },\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velorn-lua-tables SOURCE.lua OUTPUT.lua\n";
    return 2;
  }
  std::ifstream source(argv[1], std::ios::binary);
  if (!source) {
    std::cerr << "velorn-lua-tables: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream tables;
  try {
    tables << "-- Generated at build time from the console's request table and the patch data's\n"
              "-- descriptions: do not edit here.\n";
    WriteRequests(tables);
    WriteChunks(tables);
  } catch (const std::exception& e) {
    std::cerr << "velorn-lua-tables: " << e.what() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  std::string line;
  bool placed = false;
  while (std::getline(source, line)) {
    if (line == Marker) {
      out << tables.str();
      placed = true;
    } else {
      out << line << "\n";
    }
  }
  out.close();
  if (!placed) {
    std::cerr << "velorn-lua-tables: no line " << Marker << " in " << argv[1] << "\n";
    return 1;
  }
  if (!out) {
    std::cerr << "velorn-lua-tables: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
