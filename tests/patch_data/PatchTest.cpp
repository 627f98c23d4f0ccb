/*
 * Builds patch bodies bit by bit and checks what decoding makes of them. A test frames chunks
 * between Begin and End, then passes the buffer to DecodeBody, or reads the first chunk header
 * itself and calls Read, which continues through the chunks behind it. All chunks land in one
 * TPatch, so a later one can replace an earlier one, and what was decoded before an error stays.
 * In several chunks the first two bits of the body are a location that picks the section to fill.
 */
#include "PatchDataTestSupport.h"

namespace {

// The 0x21 chunk: 7 head bytes, 5, 5, 14, 3 bits, 7 flags, 2, 8, 8, 12 bits.
TFixture& Description(TFixture& f, std::array<uint8_t, 7> flags, uint8_t active = 3) {
  // The fields add up to 120 bits, exactly 15 bytes, so no padding is needed at the end.
  f.Begin(0x21).Bytes({1, 2, 3, 4, 5, 6, 7}).Bits(17, 5).Bits(9, 5).Bits(12345, 14).Bits(6, 3);
  for (uint8_t b : flags) f.Bits(b, 1);
  // The last field is 12 bits wide but its value is kept in 8, so 0xABC is read back as 0xBC.
  return f.Bits(2, 2).Bits(active, 8).Bits(200, 8).Bits(0xABC, 12).End();
}

// A newly built patch is all zero here, and the default description, such as 600 in Value3, comes
// only with Init. The patch is first filled by decoding so that what Init resets can be told from
// what it leaves.
TEST(Patch, InitGivesTheDefaultDescriptionAndEmptySections) {
  auto p = std::make_unique<TPatch>();
  EXPECT_EQ(p->PatchDescription->Value3, 0);
  EXPECT_FALSE(p->PatchDescription->Flags[0]);
  EXPECT_EQ(p->PatchSettings->Variations.size(), 9u);
  // The morph sections point at the settings object that the patch owns, so they must share that
  // very object and not a copy.
  EXPECT_EQ(p->MorphParameters->PatchSettings, p->PatchSettings.get());
  EXPECT_EQ(p->MorphNames->PatchSettings, p->PatchSettings.get());

  TFixture f;
  Description(f, {1, 1, 1, 1, 1, 1, 1});
  DecodeBody(*p, f.Buffer());
  p->UnknownChunk1 = {1};
  p->PatchNotes = {2};
  p->Init();
  const TPatchDescription& d = *p->PatchDescription;
  EXPECT_EQ(d.HeadBytes, (std::array<uint8_t, 7>{}));
  EXPECT_EQ(d.Value1, 0);
  EXPECT_EQ(d.Value2, 1);
  EXPECT_EQ(d.Value3, 600);
  EXPECT_EQ(d.Value4, 2);
  EXPECT_EQ(d.Flags, (std::array<bool, 7>{true, true, true, true, true, true, true}));
  EXPECT_EQ(d.Value5, 1);
  EXPECT_EQ(d.ActiveVariation, 0);
  EXPECT_EQ(d.Value6, 0);
  EXPECT_EQ(d.Value7, 0xBC);  // Init leaves it
  EXPECT_TRUE(p->UnknownChunk1.empty());
  EXPECT_TRUE(p->PatchNotes.empty());
}

TEST(Patch, DescriptionFieldsAndStopBeforeTheLastTwoBytes) {
  TFixture f;
  Description(f, {1, 0, 1, 0, 1, 0, 1});
  // Three bytes of chunk header, the id and a two-byte size, come before the 15 of the body.
  ASSERT_EQ(f.Buffer().size(), 3u + 15u);
  TByteBuffer bytes = f.Buffer();
  bytes.push_back(0xFF);  // would be an unknown chunk id if the loop went on
  bytes.push_back(0xFF);
  TMemoryStream s(bytes);
  TPatchChunk c;
  // Read expects the first chunk header to have been read already and starts with that chunk's
  // body.
  c.ReadChunk(s);
  auto p = NewPatch();
  p->Read(s, c);
  EXPECT_EQ(s.GetPosition(), s.GetSize() - 2);
  const TPatchDescription& d = *p->PatchDescription;
  EXPECT_EQ(d.HeadBytes, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(d.Value1, 17);
  EXPECT_EQ(d.Value2, 9);
  EXPECT_EQ(d.Value3, 12345);
  EXPECT_EQ(d.Value4, 6);
  EXPECT_EQ(d.Flags, (std::array<bool, 7>{true, false, true, false, true, false, true}));
  EXPECT_EQ(d.Value5, 2);
  EXPECT_EQ(d.ActiveVariation, 3);
  EXPECT_EQ(d.Value6, 200);
  EXPECT_EQ(d.Value7, 0xBC);
}

TEST(Patch, SecondDescriptionWins) {
  TFixture f;
  Description(f, {0, 0, 0, 0, 0, 0, 0}, 1);
  Description(f, {0, 0, 0, 0, 0, 0, 0}, 5);
  auto p = NewPatch();
  DecodeBody(*p, f.Buffer());
  EXPECT_EQ(p->PatchDescription->ActiveVariation, 5);
}

TEST(Patch, LocationSelectsTheSection) {
  TFixture f;
  // Location 1 and one module, whose second byte, 20, is the Value2 checked below.
  f.Begin(0x4A)
      .Bits(1, 2)
      .Bits(1, 8)
      .Bytes({10, 20})
      .Bits(3, 7)
      .Bits(4, 7)
      .Bytes({5, 6})
      .Bits(0, 4)
      .End();
  f.Begin(0x4A).Bits(3, 2).End();  // selects nothing: only the body's first byte is fetched
  // Location 0, so the value goes to the first cable list. Here all 12 bits of 0xABC are kept,
  // unlike in the description.
  f.Begin(0x52).Bits(0, 2).Bits(0xABC, 12).Bits(0, 10).End();
  f.Begin(0x5A).Bits(1, 2).Bits(7, 6).Bits(1, 8).Bits(4, 8).Name("Env").End();
  f.Begin(0x4D).Bits(1, 2).Bits(0, 8).Bits(4, 8).End();
  auto p = NewPatch();
  DecodeBody(*p, f.Buffer());
  EXPECT_EQ(p->ModuleList[0]->ModuleCount, 0);
  ASSERT_EQ(p->ModuleList[1]->Modules.size(), 1u);
  EXPECT_EQ(p->ModuleList[1]->Modules[0]->Value2, 20);
  EXPECT_EQ(p->CableList[0]->Value1, 0xABC);
  ASSERT_EQ(p->ModuleNames[1]->Names.size(), 1u);
  EXPECT_EQ(p->ModuleNames[1]->Names[0]->Name, "Env");
  EXPECT_EQ(p->ModuleParameters[1]->VariationCount, 4);
  // The other list staying at 0 shows that location 1 did not write to both.
  EXPECT_EQ(p->ModuleParameters[0]->VariationCount, 0);
}

TEST(Patch, LocationThreeConsumesOnlyTheFirstBodyByte) {
  // 4A 00 05 C0 | 62 00 02 00 00: the byte after 0xC0 is the next id, whatever Size says.
  TMemoryStream s(TByteBuffer{0x4A, 0x00, 0x05, 0xC0, 0x62, 0x00, 0x02, 0x00, 0x01, 0x00, 0, 0});
  TPatchChunk c;
  c.ReadChunk(s);
  auto p = NewPatch();
  p->Read(s, c);
  // Read reuses the caller's chunk, so it ends up holding the last header read. Skipping by the
  // declared size of 5 would have run over C0 62 00 02 00 and lost the knob list.
  EXPECT_EQ(c.Id, 0x62);
  ASSERT_EQ(p->KnobList->Knobs.size(), 1u);
  EXPECT_EQ(p->KnobList->Knobs[0]->Assigned, 0);
}

TEST(Patch, LocationTwoReachesSettingsAndMorphLabels) {
  TFixture f;
  // Seven groups and no variations, so each group carries its 8-bit value and 7 more bits, with no
  // variation data behind them.
  f.Begin(0x4D).Bits(2, 2).Bits(7, 8).Bits(0, 8);
  for (int g = 0; g < 7; ++g) f.Bits(g + 1, 8).Bits(0, 7);
  f.End();
  f.Begin(0x5B).Bits(2, 2).Bytes({1, 1, 80});
  for (int i = 0; i < 8; ++i) f.Bytes({0, 2, 0, static_cast<uint8_t>('A' + i)});
  f.End();
  auto p = NewPatch();
  DecodeBody(*p, f.Buffer());
  EXPECT_EQ(p->PatchSettings->GroupCount, 7);
  EXPECT_TRUE(p->PatchSettings->Variations.empty());
  // The eighth label is 'A' + 7.
  EXPECT_EQ(p->PatchSettings->Morphs[7]->Name, "H");
}

TEST(Patch, DashEntryTakesTwoBytes) {
  // 2D 00 | 62 00 03 <knob list body>
  TFixture f;
  // This entry has neither size nor body. Treating it as an ordinary chunk would take the 0x62
  // behind it as part of a size.
  f.Bytes({0x2D, 0x00});
  f.Begin(0x62).Bits(2, 16).Bits(0, 1).Bits(0, 1).End();
  auto p = NewPatch();
  DecodeBody(*p, f.Buffer());
  EXPECT_EQ(p->KnobList->KnobCount, 2);
}

TEST(Patch, RawChunksAreCopiedByteForByte) {
  TFixture f;
  f.Begin(0x69).End();
  const uint8_t notes[] = {'H', 'i', 0, 0xFF};
  f.Begin(0x6F);
  // The notes include a zero and 0xFF to show that the bytes are not treated as text and do not
  // end early.
  f.W.WriteBytes(notes, 4);
  f.End();
  auto p = NewPatch();
  DecodeBody(*p, f.Buffer());
  EXPECT_TRUE(p->UnknownChunk1.empty());
  EXPECT_EQ(p->PatchNotes, (std::vector<uint8_t>{'H', 'i', 0, 0xFF}));
}

TEST(Patch, DecodeErrors) {
  struct TCase {
    const char* What;
    TByteBuffer Bytes;
    const char* Message;
  };
  // The two raw chunks declare 9 bytes and hold 3. The last case has one byte where a 16-bit count
  // is due. Read is called directly so that the stream ends exactly where the case says.
  for (const TCase& t : {
           TCase{"unknown id", {0x41, 0x00, 0x00, 0x00, 0x00}, "Error parsing patch data."},
           TCase{"short 0x69", {0x69, 0x00, 0x09, 1, 2, 3}, "Read error patch unknown chunk 1."},
           TCase{"short 0x6F", {0x6F, 0x00, 0x09, 1, 2, 3}, "Read error patch notes."},
           TCase{"section runs out", {0x62, 0x00, 0x02, 0x00}, "Read error."},
       }) {
    SCOPED_TRACE(t.What);
    TMemoryStream s(t.Bytes);
    TPatchChunk c;
    c.ReadChunk(s);
    auto p = NewPatch();
    ExpectG2Error([&] { p->Read(s, c); }, t.Message);
  }
}

// Decoding does not roll back. A caller that must keep its old patch on failure has to decode into
// a fresh one.
TEST(Patch, SectionsDecodedBeforeAnErrorStay) {
  TFixture f;
  Description(f, {0, 0, 0, 0, 0, 0, 0}, 6);
  f.Bytes({0x41, 0, 0});
  auto p = NewPatch();
  EXPECT_THROW(DecodeBody(*p, f.Buffer()), EG2Error);
  EXPECT_EQ(p->PatchDescription->ActiveVariation, 6);
}

}  // namespace
