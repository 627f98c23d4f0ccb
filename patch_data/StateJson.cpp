/*
 * Turns patches and performance settings into JSON text in two stages. ToJson has VisitFields walk
 * an object with a TJsonBuilder, which gathers one value per field and puts them in order; nested
 * objects come back through Entry into ToJson. Print then walks the finished tree recursively and
 * writes the text. Strings are UTF-8 inside the tree and go back to Latin-1 just before JsonString
 * escapes them. The builder keeps references to the object and its keys, so both must outlive it.
 */
#include "StateJson.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "HexText.h"
#include "PatchFields.h"

namespace {

using TJson = nlohmann::ordered_json;

// Declared ahead because the calls are circular: the builder's list methods call Entry, Entry
// calls ToJson, and ToJson makes a builder for the nested object.
template <typename T>
TJson ToJson(const T& Object);
template <typename I>
TJson Entry(const std::unique_ptr<I>& Item);

// Builds an object's JSON from its field description. The description lists fields in wire
// order, the keys go out in declaration order: members are laid out in the order they are
// declared, so sorting by address gives it.
template <typename T>
class TJsonBuilder : public PatchFields::TWholeObjectVisitor<TJsonBuilder<T>> {
 public:
  explicit TJsonBuilder(const T& AObject) : Object(AObject) {}

  template <typename F>
  void Field(const char* Key, const F& Value, int) {
    // Booleans stay true or false; other field types are widened to long long so that they print
    // as plain numbers.
    if constexpr (std::is_same_v<F, bool>)
      Add(Key, Value, TJson(Value));
    else
      Add(Key, Value, TJson(static_cast<long long>(Value)));
  }
  template <typename F, size_t N>
  void Array(const char* Key, const std::array<F, N>& Values, int) {
    TJson array = TJson::array();
    for (const auto& v : Values) {
      if constexpr (std::is_same_v<F, bool>)
        array.push_back(v);
      else
        array.push_back(static_cast<long long>(v));
    }
    Add(Key, Values, std::move(array));
  }
  // The JSON library expects UTF-8 strings, so the single-byte text is converted on the way in;
  // Print undoes this.
  void Name(const char* Key, const std::string& Text) { Add(Key, Text, Latin1ToUtf8(Text)); }
  void Text(const char* Key, const std::string& Text) { Name(Key, Text); }
  void Bytes(const char* Key, const std::vector<uint8_t>& Values, int, int) {
    TJson array = TJson::array();
    for (uint8_t v : Values) array.push_back(static_cast<long long>(v));
    Add(Key, Values, std::move(array));
  }
  using PatchFields::TWholeObjectVisitor<TJsonBuilder>::List;
  template <typename I>
  void List(const char* Key, const std::vector<std::unique_ptr<I>>& Items) {
    TJson array = TJson::array();
    for (const auto& item : Items) array.push_back(Entry(item));
    Add(Key, Items, std::move(array));
  }
  template <typename I, size_t N>
  void Items(const char* Key, const std::array<std::unique_ptr<I>, N>& Items) {
    TJson array = TJson::array();
    for (const auto& item : Items) array.push_back(Entry(item));
    Add(Key, Items, std::move(array));
  }
  template <typename I>
  void Section(const char* Key, const std::unique_ptr<I>& Item) {
    Add(Key, Item, Entry(Item));
  }

  TJson Result() {
    // Add records fields in visit order. The sort is stable, so entries with equal offsets keep
    // that order.
    std::stable_sort(Members.begin(), Members.end(),
                     [](const TMember& a, const TMember& b) { return a.Offset < b.Offset; });
    TJson object = TJson::object();
    // ordered_json keeps insertion order, so the sorted order survives. The values are moved out,
    // so Result can be taken once per builder.
    for (auto& member : Members) object[member.Key] = std::move(member.Value);
    return object;
  }

 private:
  struct TMember {
    std::ptrdiff_t Offset;
    const char* Key;
    TJson Value;
  };

  template <typename F>
  void Add(const char* Key, const F& Field, TJson Value) {
    // The distance in bytes from the start of the object. It is meaningful only when Field is a
    // member of Object itself, so callers pass the member by reference and not a copy.
    const auto offset =
        reinterpret_cast<const char*>(&Field) - reinterpret_cast<const char*>(&Object);
    Members.push_back({offset, Key, std::move(Value)});
  }

  const T& Object;
  std::vector<TMember> Members;
};

template <typename T>
TJson ToJson(const T& Object) {
  TJsonBuilder<T> builder(Object);
  VisitFields(Object, builder);
  return builder.Result();
}

// A list entry left empty by a failed decode is null.
template <typename I>
TJson Entry(const std::unique_ptr<I>& Item) {
  return Item ? ToJson(*Item) : TJson(nullptr);
}

// Pretty-printed: one member per line, two spaces an indent, arrays of plain numbers or booleans
// on one line.
void Print(const TJson& Value, int Depth, std::string& Out) {
  // Starts a new line with two spaces per level: depth 3 gives six spaces.
  auto newline = [&](int depth) {
    Out += '\n';
    Out.append(static_cast<size_t>(depth) * 2, ' ');
  };
  switch (Value.type()) {
    case TJson::value_t::object: {
      if (Value.empty()) {
        Out += "{}";
        return;
      }
      Out += '{';
      bool first = true;
      for (const auto& [key, member] : Value.items()) {
        if (!first) Out += ',';
        first = false;
        newline(Depth + 1);
        Out += JsonString(key);
        Out += ": ";
        // Print writes no indent before its first character, since the caller has already placed
        // it; Depth serves only the lines that follow.
        Print(member, Depth + 1, Out);
      }
      newline(Depth);
      Out += '}';
      return;
    }
    case TJson::value_t::array: {
      // all_of is true for an empty array, which therefore prints as []. A single null or object
      // among the items sends the whole array to the multi-line form.
      const bool plain = std::all_of(Value.begin(), Value.end(), [](const TJson& v) {
        return v.is_number() || v.is_boolean();
      });
      if (plain) {
        Out += '[';
        for (size_t i = 0; i < Value.size(); ++i) {
          if (i) Out += ", ";
          Out += Value[i].dump();
        }
        Out += ']';
        return;
      }
      Out += '[';
      for (size_t i = 0; i < Value.size(); ++i) {
        if (i) Out += ',';
        newline(Depth + 1);
        Print(Value[i], Depth + 1, Out);
      }
      newline(Depth);
      Out += ']';
      return;
    }
    case TJson::value_t::string:
      // JsonString takes Latin-1 and encodes to UTF-8 itself, so passing the tree's UTF-8 directly
      // would encode it twice.
      Out += JsonString(Utf8ToLatin1(Value.get_ref<const std::string&>()));
      return;
    default:
      Out += Value.dump();
  }
}

std::string Printed(const TJson& Value, int Depth = 0) {
  std::string out;
  Print(Value, Depth, out);
  return out;
}

}  // namespace

std::string JsonString(const std::string& latin1) {
  std::string out = "\"";
  for (char ch : latin1) {
    // char may be signed; without the cast, bytes from 0x80 up could be negative and pass the test
    // for control characters.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        // Here continue moves on to the next character of the loop, skipping the range tests after
        // the switch.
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
      // Two-byte UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}

// The text has no final line break and its opening brace is not indented, so it can follow a key
// in a larger text. With indent 1 the members start at four spaces and the closing brace at two.
std::string PatchJson(const TPatch& patch, int indent) { return Printed(ToJson(patch), indent); }

std::string PerformanceJson(const TPerformanceSettings& performance, int indent) {
  return Printed(ToJson(performance), indent);
}

std::string StateJson(const TPerformanceSettings& performance,
                      const std::array<std::unique_ptr<TPatch>, 4>& patches) {
  TJson state = TJson::object();
  state["PerformanceSettings"] = ToJson(performance);
  TJson list = TJson::array();
  // A missing patch still adds a null, so the position in the list remains the index in the array.
  for (const auto& patch : patches) list.push_back(Entry(patch));
  state["Patches"] = std::move(list);
  return Printed(state) + "\n";
}

std::string InspectJson(const std::string& patchName, const TPatch& patch) {
  TJson inspect = TJson::object();
  inspect["PatchName"] = Latin1ToUtf8(patchName);
  inspect["Patch"] = ToJson(patch);
  return Printed(inspect) + "\n";
}
