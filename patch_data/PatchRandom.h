// Random content for any described section, within each field's width: test fixtures and fuzz
// seeds take their values from the field descriptions, so a field added there is filled too.
#pragma once

#include <algorithm>
#include <random>

#include "PatchFields.h"

class TRandomFields : public PatchFields::TVisitorBase {
 public:
  // Counted lists get at most MaxItems entries.
  TRandomFields(std::mt19937& ARng, int AMaxItems) : Rng(ARng), MaxItems(AMaxItems) {}

  template <typename T>
  void Fill(T& Object) {
    VisitFields(Object, *this);
  }

  uint32_t Bits(int Width) {
    return static_cast<uint32_t>(Rng()) & (Width >= 32 ? ~0u : (1u << Width) - 1);
  }
  int Range(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Rng); }
  // Up to MaxLength bytes 1 to 255.
  std::string Text(int MaxLength) {
    std::string s(static_cast<size_t>(Range(0, MaxLength)), ' ');
    for (auto& c : s) c = static_cast<char>(Range(1, 255));
    return s;
  }

  template <typename T>
  void Field(const char*, T& Value, int Width) {
    if (Width > 0) Value = static_cast<T>(Bits(Width));
  }
  template <typename T, size_t N>
  void Array(const char* Key, std::array<T, N>& Values, int Width) {
    for (auto& value : Values) Field(Key, value, Width);
  }
  void Name(const char*, std::string& Name) { Name = Text(16); }
  void Text(const char*, std::string&) {}  // the section that carries it fills it
  void Bytes(const char* Key, std::vector<uint8_t>& Values, int CountWidth, int Width) {
    if (CountWidth == 0) return;
    Values.resize(static_cast<size_t>(Range(0, (1 << CountWidth) - 1)));
    for (auto& value : Values) Field(Key, value, Width);
  }
  template <typename C, typename T>
  void List(const char*, C& Count, int CountWidth, const char*,
            std::vector<std::unique_ptr<T>>& Items) {
    const int n = Range(0, std::min(MaxItems, (1 << CountWidth) - 1));
    Items.clear();
    for (int i = 0; i < n; ++i) {
      Items.push_back(std::make_unique<T>());
      if constexpr (!std::is_same_v<T, TParamNamesModule>) Fill(*Items.back());
    }
    Count = static_cast<C>(n);
  }
  template <typename T>
  void List(const char*, std::vector<std::unique_ptr<T>>&) {}  // sized by the enclosing shape
  template <typename T, size_t N>
  void Items(const char*, std::array<std::unique_ptr<T>, N>& Items) {
    for (auto& item : Items)
      if (item) Fill(*item);
  }
  template <typename T>
  void Section(const char*, std::unique_ptr<T>&) {}

 private:
  std::mt19937& Rng;
  int MaxItems;
};
