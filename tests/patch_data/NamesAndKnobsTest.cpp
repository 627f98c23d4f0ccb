/*
 * Builds the bits of knob, controller and name sections with TFixture, reads them into the section
 * objects and checks counts, entries and where the reader stops. Most sections are counted lists,
 * but parameter names are bounded by a byte count, and morph names are a fixed run of eight labels
 * stored in the patch settings. Several tests put a marker field after the section and read it
 * with the same TPatchChunk, which shows that the section took exactly its own bits. The last test
 * covers what a list looks like after a read that failed partway.
 */
#include "PatchDataTestSupport.h"

namespace {

// Reads from bit 0 with a new reader and returns the bytes fetched, so a last byte used only in
// part counts in full.
template <typename T>
int64_t ReadSection(T& Section, const TFixture& F) {
  TMemoryStream s = F.Stream();
  TPatchChunk c;
  Section.Read(s, c);
  return s.GetPosition();
}

TEST(KnobList, ValuesFollowOnlyAnAssignedKnob) {
  // count 16 bits; knobs: flag 0 | flag 1, 2, 8, 2, 7 bits | flag 0
  TFixture f;
  f.Bits(3, 16).Bits(0, 1).Bits(1, 1).Bits(2, 2).Bits(0xC4, 8).Bits(3, 2).Bits(99, 7).Bits(0, 1);
  // 16 count bits, 1 for the first knob, 20 for the assigned one and 1 for the last.
  ASSERT_EQ(f.W.BitCount(), 38u);
  TKnobList l;
  ReadSection(l, f);
  ASSERT_EQ(l.KnobCount, 3);
  ASSERT_EQ(l.Knobs.size(), 3u);
  const TKnob& k = *l.Knobs[1];
  EXPECT_EQ((std::array<int, 5>{k.Assigned, k.Value1, k.Value2, k.Value3, k.Value4}),
            (std::array<int, 5>{1, 2, 0xC4, 3, 99}));
  // Unassigned knobs still get an object, with all values zero, so the list index stays the knob's
  // index.
  for (int i : {0, 2}) {
    const TKnob& u = *l.Knobs[i];
    EXPECT_EQ((std::array<int, 5>{u.Assigned, u.Value1, u.Value2, u.Value3, u.Value4}),
              (std::array<int, 5>{}));
  }
  l.Init();
  EXPECT_EQ(l.KnobCount, 0);
  EXPECT_TRUE(l.Knobs.empty());
}

TEST(ControllerList, SevenBitCountAndTwentyFourBitsEach) {
  TFixture f;
  f.Bits(2, 7)
      .Bits(120, 7)
      .Bits(3, 2)
      .Bits(250, 8)
      .Bits(5, 7)
      .Bits(1, 7)
      .Bits(0, 2)
      .Bits(2, 8)
      .Bits(3, 7);
  TControllerList l;
  EXPECT_EQ(ReadSection(l, f), 7);  // 7 + 48 bits
  ASSERT_EQ(l.ControllerCount, 2);
  const TController& c = *l.Controllers[0];
  EXPECT_EQ((std::array<int, 4>{c.Value1, c.Value2, c.Value3, c.Value4}),
            (std::array<int, 4>{120, 3, 250, 5}));
  EXPECT_EQ(l.Controllers[1]->Value4, 3);

  // Read into the list that already holds two controllers: a count of zero has to empty it.
  TFixture none;
  none.Bits(0, 7);
  ReadSection(l, none);
  EXPECT_TRUE(l.Controllers.empty());
}

TEST(ModuleNames, IndexThenName) {
  TFixture f;
  // The 6-bit value and 8-bit count come to 14 bits, so the names that follow start in the middle
  // of a byte.
  f.Bits(33, 6).Bits(3, 8).Bits(1, 8).Name("Osc A").Bits(2, 8).Name("").Bits(9, 8).Name(
      std::string(16, 'M'));
  f.Bits(0x77, 8);
  TModuleNames n;
  TMemoryStream s = f.Stream();
  TPatchChunk c;
  n.Read(s, c);
  EXPECT_EQ(n.Value1, 33);
  ASSERT_EQ(n.NameCount, 3);
  EXPECT_EQ(n.Names[0]->ModuleIndex, 1);
  EXPECT_EQ(n.Names[0]->Name, "Osc A");
  EXPECT_EQ(n.Names[1]->Name, "");
  EXPECT_EQ(n.Names[2]->ModuleIndex, 9);
  EXPECT_EQ(n.Names[2]->Name, std::string(16, 'M'));
  EXPECT_EQ(c.ReadBits(s, 8), 0x77u);  // no terminator after a 16-character name
  n.Init();
  EXPECT_EQ(n.Value1, 0);
  EXPECT_TRUE(n.Names.empty());
}

// A parameter-name entry: index, length, third value (8 bits each), then names of 7 bytes.
void Entry(TFixture& f, uint8_t index, uint8_t length, int names) {
  // The length is written as given and not worked out from the names, so a case can announce a
  // length that does not match whole names.
  f.Bits(index, 8).Bits(length, 8).Bits(0xEE, 8);
  for (int k = 0; k < names; ++k)
    f.Bytes({'A', 'B', 'C', 'D', 'E', 'F', static_cast<uint8_t>('0' + k)});
}

struct TNamesCase {
  const char* Name;
  int ByteCount;
  std::vector<std::pair<uint8_t, int>> Entries;  // length, names written
  std::vector<int> NamesRead;                    // per entry that the reader takes
  // The announced length less one, kept in a byte: 8 gives 7, and 0 wraps to 255.
  std::vector<uint8_t> NameBytes;
};

class ParamNamesModule : public testing::TestWithParam<TNamesCase> {};

// An entry takes three bytes plus seven for each whole name, and reading goes on while announced
// bytes remain. With 25 announced, two entries use 20 and the third is still read in full,
// although only 5 are left. Length 5 leaves 4 bytes for names, too few for one, so that entry
// takes just 3 bytes. Length 0 reads no names either, despite its stored 255.
TEST_P(ParamNamesModule, EntriesAreCountedInBytes) {
  const TNamesCase& t = GetParam();
  TFixture f;
  f.Bits(4, 8).Bits(t.ByteCount, 8);
  uint8_t index = 0;
  for (auto [length, names] : t.Entries) Entry(f, index++, length, names);
  f.Bits(0x5C, 8);  // the field after the module
  TMemoryStream s = f.Stream();
  TPatchChunk c;
  TParamNamesModule m;
  m.Read(s, c);
  EXPECT_EQ(m.ModuleIndex, 4);
  EXPECT_EQ(m.ByteCount, t.ByteCount);
  ASSERT_EQ(m.Params.size(), t.NamesRead.size());
  for (size_t i = 0; i < m.Params.size(); ++i) {
    EXPECT_EQ(m.Params[i]->ParamIndex, i);
    EXPECT_EQ(m.Params[i]->Names.size(), static_cast<size_t>(t.NamesRead[i]));
    EXPECT_EQ(m.Params[i]->NameBytes, t.NameBytes[i]);
    EXPECT_EQ(m.Params[i]->Value1, 0xEE);
  }
  // Fails if an entry took a byte too many or too few, even when the lists above look right.
  EXPECT_EQ(c.ReadBits(s, 8), 0x5Cu);
}

INSTANTIATE_TEST_SUITE_P(
    , ParamNamesModule,
    testing::Values(
        TNamesCase{"NoEntries", 0, {}, {}, {}},
        TNamesCase{"TwoOfLength8", 20, {{8, 1}, {8, 1}}, {1, 1}, {7, 7}},
        TNamesCase{"ThreeWhenFiveBytesRemain", 25, {{8, 1}, {8, 1}, {8, 1}}, {1, 1, 1}, {7, 7, 7}},
        TNamesCase{"LengthOneAndFifteen", 20, {{1, 0}, {15, 2}}, {0, 2}, {0, 14}},
        TNamesCase{"LengthFiveTakesThreeBytes", 6, {{5, 0}, {0, 0}}, {0, 0}, {4, 255}},
        TNamesCase{"OneAnnouncedByte", 1, {{1, 0}}, {0}, {0}}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(ParamNames, NameBytesAreThreeNumbers) {
  TFixture f;
  f.Bits(2, 8).Bits(1, 8).Bits(0, 8);  // two modules; the first has no entries
  // Ten bytes announced: three for the entry's head and seven for its one name.
  f.Bits(2, 8).Bits(10, 8);
  Entry(f, 3, 8, 1);
  TParamNames n;
  ReadSection(n, f);
  ASSERT_EQ(n.ModuleCount, 2);
  EXPECT_TRUE(n.Modules[0]->Params.empty());
  EXPECT_EQ(n.Modules[1]->ModuleIndex, 2);
  const TParamName& name = *n.Modules[1]->Params[0]->Names[0];
  EXPECT_EQ(name.Value1, 0x414243u);
  EXPECT_EQ(name.Value2, 0x444546u);
  EXPECT_EQ(name.Value3, '0');
  n.Init();
  EXPECT_EQ(n.ModuleCount, 0);
  EXPECT_TRUE(n.Modules.empty());
}

TEST(MorphNames, DefaultsAndLabelsInWireOrder) {
  TPatchSettings settings;
  TMorphNames n(&settings);
  // The labels land in the settings passed to the constructor, so that object has to outlive the
  // names.
  n.Init();
  EXPECT_EQ(n.Location, 2);
  EXPECT_EQ(n.ModuleCount, 1);
  EXPECT_EQ(n.ModuleIndex, 1);
  EXPECT_EQ(n.ByteCount, 80);
  const char* defaults[] = {"Wheel",   "Vel",     "Keyb",    "Aft.Tch",
                            "Sust.Pd", "Ctrl.Pd", "P.Stick", "G.Wh 2"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(settings.Morphs[i]->Name, defaults[i]);

  // count, index, bytes; entries: index (ignored), length, third value, length-1 bytes.
  TFixture f;
  // These values are stored but do not limit the reading: eight labels are taken, far more than 77
  // bytes in total.
  f.Bytes({3, 9, 77});
  // The entry carries index 7, yet its label goes to morph 0, because labels are placed by their
  // order.
  f.Bytes({7, 8, 0}).Bytes({'A', 'f', 't', '.', 'T', 'c', 'h'});
  f.Bytes({0, 1, 0});
  f.Bytes({0, 5, 0}).Bytes({'a', 0, 'b', 0});
  f.Bytes({0, 0, 0});
  // Length 0 less one wraps to 255 label bytes. The zeros at even places are skipped, which leaves
  // 127 'z'.
  for (int i = 0; i < 255; ++i) f.Bits(i % 2 ? 'z' : 0, 8);
  for (int i = 4; i < 8; ++i) f.Bytes({0, 2, 0, static_cast<uint8_t>('0' + i)});
  f.Bits(0x42, 8);
  TMemoryStream s = f.Stream();
  TPatchChunk c;
  n.Read(s, c);
  EXPECT_EQ(n.ModuleCount, 3);
  EXPECT_EQ(n.ModuleIndex, 9);
  EXPECT_EQ(n.ByteCount, 77);
  EXPECT_EQ(settings.Morphs[0]->Name, "Aft.Tch");
  EXPECT_EQ(settings.Morphs[1]->Name, "");
  EXPECT_EQ(settings.Morphs[2]->Name, "ab");
  EXPECT_EQ(settings.Morphs[3]->Name, std::string(127, 'z'));
  EXPECT_EQ(settings.Morphs[7]->Name, "7");
  EXPECT_EQ(c.ReadBits(s, 8), 0x42u);
}

TEST(NamesAndKnobs, CutShortListsKeepTheirLength) {
  TFixture f;
  f.Bits(5, 16).Bits(1, 1).Bits(1, 2);  // second knob field missing bits
  TKnobList l;
  EXPECT_THROW(ReadSection(l, f), EG2Error);
  // The list gets its full length before its entries are read, so after a failure the later
  // entries are null and code walking the list has to check for that. Knob 0 is already in place
  // with the fields read before the data ran out.
  ASSERT_EQ(l.Knobs.size(), 5u);
  EXPECT_EQ(l.Knobs[0]->Value1, 1);
  EXPECT_EQ(l.Knobs[1], nullptr);
  l.Init();
  EXPECT_TRUE(l.Knobs.empty());

  TFixture g;
  // The 30 bits are padded to four bytes, so the name finds two more bits after 'x' and then runs
  // out.
  g.Bits(0, 6).Bits(3, 8).Bits(1, 8).Bits('x', 8);  // unterminated name at the end
  TModuleNames n;
  TMemoryStream s = g.Stream();
  TPatchChunk c;
  ExpectG2Error([&] { n.Read(s, c); }, "Read error.");
  ASSERT_EQ(n.Names.size(), 3u);
  EXPECT_EQ(n.Names[2], nullptr);
}

}  // namespace
