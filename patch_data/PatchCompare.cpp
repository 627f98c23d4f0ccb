/*
 * Decides whether two patches or two performance records hold the same values and names the first
 * place where they differ. A pair visitor walks the field description of A alone and finds the
 * matching field of B at the same byte offset. Nested objects get a pair visitor of their own,
 * while one comparer, shared by reference through the whole walk, holds the outcome. Once it has
 * recorded a difference, its later checks do nothing.
 */
#include "PatchCompare.h"

#include <sstream>

#include "PatchFields.h"

namespace {

// Walks two objects field by field and remembers the first difference.
class TComparer {
 public:
  explicit TComparer(std::string* out) : Out(out) {}

  bool Same() const { return !Failed; }

  template <typename T>
  void Field(const std::string& Path, const T& A, const T& B) {
    if (Failed || A == B) return;
    std::ostringstream s;
    s << Path << ": " << Show(A) << " != " << Show(B);
    Fail(s.str());
  }

  // Compares two owned lists: lengths, null entries, then each item through Each.
  template <typename T, typename F>
  void List(const std::string& Path, const std::vector<std::unique_ptr<T>>& A,
            const std::vector<std::unique_ptr<T>>& B, F Each) {
    // A length mismatch sets Failed, which keeps the loop from starting; that is what makes B[i]
    // valid for every i below A.size().
    Field(Path + ".size()", A.size(), B.size());
    for (size_t i = 0; i < A.size() && !Failed; ++i) {
      const std::string item = Path + "[" + std::to_string(i) + "]";
      if (!A[i] || !B[i]) {
        if (A[i] || B[i])
          Fail(item + ": " + (A[i] ? "set" : "null") + " != " + (B[i] ? "set" : "null"));
        continue;
      }
      Each(item, *A[i], *B[i]);
    }
  }

  void Fail(const std::string& What) {
    if (Failed) return;
    Failed = true;
    if (Out) *Out = What;
  }

 private:
  static std::string Show(const std::string& V) { return "\"" + V + "\""; }
  // Without this overload a bool would take the integral branch of the template and show as 1 or
  // 0.
  static std::string Show(bool V) { return V ? "true" : "false"; }
  template <typename T>
  static std::string Show(const T& V) {
    if constexpr (std::is_integral_v<T>) {
      // A uint8_t is promoted to int here, so 65 shows as 65, where streaming it would print a
      // letter.
      return std::to_string(V);
    } else {
      std::string s = "{";
      for (size_t i = 0; i < V.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(V[i]);
      }
      return s + "}";
    }
  }

  std::string* Out;
  bool Failed = false;
};

// Walks two objects of one type through their field description at once: the visitor sees
// A's fields and finds B's at the same place in B.
template <typename T>
class TPairVisitor : public PatchFields::TWholeObjectVisitor<TPairVisitor<T>> {
 public:
  TPairVisitor(TComparer& AC, const std::string& APath, const T& AA, const T& AB)
      : C(AC), Path(APath), A(AA), B(AB) {}

  template <typename F>
  void Field(const char* Key, const F& Value, int Width) {
    if (Width > 0) C.Field(Join(Key), Value, Other(Value));  // only what the wire carries
  }
  template <typename F, size_t N>
  void Array(const char* Key, const std::array<F, N>& Values, int) {
    C.Field(Join(Key), Values, Other(Values));
  }
  void Name(const char* Key, const std::string& Text) { C.Field(Join(Key), Text, Other(Text)); }
  void Text(const char* Key, const std::string& Text) { C.Field(Join(Key), Text, Other(Text)); }
  void Bytes(const char* Key, const std::vector<uint8_t>& Values, int, int) {
    C.Field(Join(Key), Values, Other(Values));
  }
  using PatchFields::TWholeObjectVisitor<TPairVisitor>::List;
  template <typename I>
  void List(const char* Key, const std::vector<std::unique_ptr<I>>& Items) {
    // A counted list arrives here after the inherited List has compared its stored count; the real
    // lengths are compared as well, since the two can disagree.
    C.List(
        Join(Key), Items, Other(Items),
        [&](const std::string& ItemPath, const I& X, const I& Y) { Compare(C, ItemPath, X, Y); });
  }
  template <typename I, size_t N>
  void Items(const char* Key, const std::array<std::unique_ptr<I>, N>& Items) {
    const auto& others = Other(Items);
    for (size_t i = 0; i < N; ++i)
      Entry(Join(Key) + "[" + std::to_string(i) + "]", Items[i], others[i]);
  }
  template <typename I>
  void Section(const char* Key, const std::unique_ptr<I>& Item) {
    Entry(Join(Key), Item, Other(Item));
  }

  template <typename U>
  static void Compare(TComparer& C, const std::string& Path, const U& X, const U& Y) {
    // Offsets mean something only inside one object, so a nested pair needs a visitor with its own
    // A and B. The visitor keeps references to Path, X and Y, which outlive it here.
    TPairVisitor<U> visitor(C, Path, X, Y);
    VisitFields(X, visitor);
  }

 private:
  template <typename I>
  void Entry(const std::string& ItemPath, const std::unique_ptr<I>& X,
             const std::unique_ptr<I>& Y) {
    if (X && Y) {
      Compare(C, ItemPath, *X, *Y);
    } else if (X || Y) {
      C.Fail(ItemPath + ": " + (X ? "set" : "null") + " != " + (Y ? "set" : "null"));
    }
  }
  // The root has an empty path, so its fields read "PatchNotes" and not ".PatchNotes".
  std::string Join(const char* Key) const { return Path.empty() ? Key : Path + "." + Key; }
  // B's field at the place that Field has in A.
  template <typename F>
  const F& Other(const F& Field) const {
    // Field must refer to a member stored inside A itself: if it starts 24 bytes into A, the
    // result is what starts 24 bytes into B. A local copy or an element in a vector's heap storage
    // would give an offset that means nothing in B.
    const auto offset = reinterpret_cast<const char*>(&Field) - reinterpret_cast<const char*>(&A);
    return *reinterpret_cast<const F*>(reinterpret_cast<const char*>(&B) + offset);
  }

  TComparer& C;
  const std::string& Path;
  const T& A;
  const T& B;
};

}  // namespace

bool SamePatch(const TPatch& A, const TPatch& B, std::string* FirstDifference) {
  TComparer C(FirstDifference);
  TPairVisitor<TPatch>::Compare(C, "", A, B);
  return C.Same();
}

bool SamePerformance(const TPerformanceSettings& A, const TPerformanceSettings& B,
                     std::string* FirstDifference) {
  TComparer C(FirstDifference);
  TPairVisitor<TPerformanceSettings>::Compare(C, "", A, B);
  return C.Same();
}
