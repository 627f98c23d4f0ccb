// Every encoder against its reader: random content, encode, decode into a fresh patch, compare.
#include "PatchDataTestSupport.h"

namespace {

// Fill puts random content into one section and Write encodes that section alone. Both are plain
// function pointers, so the lambdas in the table cannot capture anything.
struct TSectionCase {
  const char* Name;
  void (*Fill)(TRandomPatch&, TPatch&);
  void (*Write)(TBitWriter&, const TPatch&);
};

class SectionRoundTrip : public testing::TestWithParam<TSectionCase> {};

// The whole patch is compared, not just the section under test, so a reader that also disturbs
// another section fails. Both patches come from NewPatch, which makes the untouched sections
// agree.
TEST_P(SectionRoundTrip, DecodesToTheSameValues) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    // A failure names its seed, and the same seed produces the same content again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    TRandomPatch random(seed);
    auto source = NewPatch();
    GetParam().Fill(random, *source);
    TBitWriter w;
    GetParam().Write(w, *source);
    auto decoded = NewPatch();
    DecodeBody(*decoded, w.Bytes());
    std::string difference;
    EXPECT_TRUE(SamePatch(*source, *decoded, &difference)) << difference;
  }
}

// The number passed to a writer is the location sent in the chunk and must match the index of the
// list that was filled. If they differ, the content decodes into the other list and the comparison
// fails.
INSTANTIATE_TEST_SUITE_P(
    , SectionRoundTrip,
    testing::Values(
        TSectionCase{
            "Description", [](TRandomPatch& r, TPatch& p) { r.Description(*p.PatchDescription); },
            [](TBitWriter& w, const TPatch& p) { WritePatchDescription(w, *p.PatchDescription); }},
        TSectionCase{
            "ModuleList", [](TRandomPatch& r, TPatch& p) { r.Modules(*p.ModuleList[1]); },
            [](TBitWriter& w, const TPatch& p) { WriteModuleList(w, *p.ModuleList[1], 1); }},
        TSectionCase{"CableList", [](TRandomPatch& r, TPatch& p) { r.Cables(*p.CableList[0]); },
                     [](TBitWriter& w, const TPatch& p) { WriteCableList(w, *p.CableList[0], 0); }},
        TSectionCase{"ModuleParameters",
                     [](TRandomPatch& r, TPatch& p) { r.Parameters(*p.ModuleParameters[1]); },
                     [](TBitWriter& w, const TPatch& p) {
                       WriteModuleParameters(w, *p.ModuleParameters[1], 1);
                     }},
        TSectionCase{
            "PatchSettings", [](TRandomPatch& r, TPatch& p) { r.Settings(*p.PatchSettings); },
            [](TBitWriter& w, const TPatch& p) { WritePatchSettings(w, *p.PatchSettings); }},
        TSectionCase{
            "MorphParameters", [](TRandomPatch& r, TPatch& p) { r.Morphs(*p.MorphParameters); },
            [](TBitWriter& w, const TPatch& p) { WriteMorphParameters(w, *p.MorphParameters); }},
        TSectionCase{"KnobList", [](TRandomPatch& r, TPatch& p) { r.Knobs(*p.KnobList); },
                     [](TBitWriter& w, const TPatch& p) { WriteKnobList(w, *p.KnobList); }},
        TSectionCase{
            "ControllerList", [](TRandomPatch& r, TPatch& p) { r.Controllers(*p.ControllerList); },
            [](TBitWriter& w, const TPatch& p) { WriteControllerList(w, *p.ControllerList); }},
        TSectionCase{
            "ModuleNames", [](TRandomPatch& r, TPatch& p) { r.ModuleNames(*p.ModuleNames[0]); },
            [](TBitWriter& w, const TPatch& p) { WriteModuleNames(w, *p.ModuleNames[0], 0); }},
        TSectionCase{
            "ParamNames", [](TRandomPatch& r, TPatch& p) { r.ParamNames(*p.ParamNames[1]); },
            [](TBitWriter& w, const TPatch& p) { WriteParamNames(w, *p.ParamNames[1], 1); }},
        TSectionCase{"MorphNames", [](TRandomPatch& r, TPatch& p) { r.MorphLabels(*p.MorphNames); },
                     [](TBitWriter& w, const TPatch& p) { WriteMorphNames(w, *p.MorphNames); }},
        TSectionCase{"RawChunks",
                     [](TRandomPatch& r, TPatch& p) {
                       // Each chunk is filled with its own id, so a swap of the two shows up, and
                       // content mistaken for a header would look like a valid chunk.
                       p.UnknownChunk1.assign(r.Range(0, 5), 0x69);
                       p.PatchNotes.assign(r.Range(0, 300), 0x6F);
                     },
                     [](TBitWriter& w, const TPatch& p) {
                       // Written directly, so an empty chunk is sent as well, which
                       // EncodePatchBody would leave out.
                       WriteRawChunk(w, 0x69, p.UnknownChunk1);
                       WriteRawChunk(w, 0x6F, p.PatchNotes);
                     }}),
    [](const auto& test) { return std::string(test.param.Name); });

// Covers what the single sections cannot: many chunks in one body, where a wrong size or bad
// padding in one disturbs those behind it.
TEST(PatchRoundTrip, WholePatchDecodesToTheSamePatch) {
  for (uint32_t seed = 100; seed < 130; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TRandomPatch random(seed);
    auto source = NewPatch();
    random.Whole(*source);
    const TByteBuffer body = EncodePatchBody(*source);
    ASSERT_EQ(body[0], 0x21);
    auto decoded = NewPatch();
    DecodeBody(*decoded, body);
    std::string difference;
    EXPECT_TRUE(SamePatch(*source, *decoded, &difference)) << difference;

    // Decoding over an earlier patch gives the same result: every carried-over part is sent.
    TRandomPatch other(seed + 1000);
    auto reused = NewPatch();
    other.Whole(*reused);
    // Init is needed because empty raw chunks are not sent. Without it the earlier patch's notes
    // would remain wherever the new patch has none.
    reused->Init();
    DecodeBody(*reused, body);
    EXPECT_TRUE(SamePatch(*source, *reused, &difference)) << difference;
  }
}

TEST(PatchRoundTrip, EmptyRawChunksAreLeftOutAndNothingTrails) {
  auto source = NewPatch();
  const TByteBuffer body = EncodePatchBody(*source);
  TMemoryStream s(body);
  TPatchChunk c;
  std::vector<uint8_t> ids;
  // Walks the body by the declared sizes alone, without decoding. A size that is off by one would
  // make the next id come from the middle of a body.
  while (s.GetPosition() < s.GetSize()) {
    c.ReadChunk(s);
    ids.push_back(c.Id);
    s.Seek(c.Size);
  }
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  // Neither 0x69 nor 0x6F appears, since both raw chunks are empty. The other sections are sent
  // even when they hold nothing, and a repeated id stands for different locations.
  EXPECT_EQ(ids, (std::vector<uint8_t>{0x21, 0x4A, 0x4A, 0x52, 0x52, 0x4D, 0x4D, 0x4D, 0x65, 0x62,
                                       0x60, 0x5B, 0x5A, 0x5A, 0x5B, 0x5B}));
}

TEST(PatchRoundTrip, ComparisonNamesTheFirstDifference) {
  TRandomPatch random(5);
  auto a = NewPatch();
  random.Whole(*a);
  auto b = NewPatch();
  DecodeBody(*b, EncodePatchBody(*a));
  std::string difference;
  ASSERT_TRUE(SamePatch(*a, *b, &difference));

  // Flipping the lowest bit makes a certain difference whatever the random value was, and flipping
  // it again below restores it, so that each step has a single difference to find.
  b->PatchSettings->Variations[7]->ArpOctaves ^= 1;
  EXPECT_FALSE(SamePatch(*a, *b, &difference));
  // Finding the text at position 0 tests only the start of the message, because the values behind
  // it are random.
  EXPECT_EQ(difference.rfind("PatchSettings.Variations[7].ArpOctaves: ", 0), 0u) << difference;
  b->PatchSettings->Variations[7]->ArpOctaves ^= 1;

  // The lengths already differ, and the message has to name them and not the null entry.
  b->ModuleList[0]->Modules.push_back(nullptr);
  EXPECT_FALSE(SamePatch(*a, *b, &difference));
  EXPECT_EQ(difference.rfind("ModuleList[0].Modules.size()", 0), 0u) << difference;
  b->ModuleList[0]->Modules.pop_back();

  b->PatchNotes.push_back(1);
  // The text is optional, and a null pointer asks for the result alone.
  EXPECT_FALSE(SamePatch(*a, *b, nullptr));
}

TEST(PerformanceRoundTrip, RecordDecodesToTheSameValues) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    TRandomPatch random(seed);
    TPerformanceSettings source;
    random.Performance(source);
    const TByteBuffer bytes = EncodePerformanceRecord(source);
    TMemoryStream s(bytes);
    TPatchChunk c;
    TPerformanceSettings decoded;
    decoded.Read(s, c);
    // Ending exactly at the end shows that names of varying length were written and read by the
    // same rule about the closing zero.
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    std::string difference;
    EXPECT_TRUE(SamePerformance(source, decoded, &difference)) << difference;
  }
  TPerformanceSettings a, b;
  // One changed field fixes the whole message: the path, then the first argument's value, then the
  // second's.
  b.Slots[3]->SlotValue7 = 1;
  std::string difference;
  EXPECT_FALSE(SamePerformance(a, b, &difference));
  EXPECT_EQ(difference, "Slots[3].SlotValue7: 0 != 1");
}

TEST(EncoderConventions, CountsFollowTheListsAndNullEntriesGoOutAsDefaults) {
  auto source = NewPatch();
  source->ModuleList[0]->ModuleCount = 9;  // disagrees with the list: the list decides
  source->ModuleList[0]->Modules.push_back(std::make_unique<TModule>());
  source->ModuleList[0]->Modules.push_back(nullptr);
  source->ModuleList[0]->Modules[0]->Value1 = 4;
  auto decoded = NewPatch();
  DecodeBody(*decoded, EncodePatchBody(*source));
  ASSERT_EQ(decoded->ModuleList[0]->ModuleCount, 2);
  EXPECT_EQ(decoded->ModuleList[0]->Modules[0]->Value1, 4);
  // A null entry still counts in the list, so it is sent as a module with default values and comes
  // back as a real object. Dropping it would give a count of 1 and shift whatever follows.
  ASSERT_NE(decoded->ModuleList[0]->Modules[1], nullptr);
  EXPECT_EQ(decoded->ModuleList[0]->Modules[1]->Value1, 0);
}

}  // namespace

namespace {

// Bodies from a device or a file may be damaged anywhere: decoding one either succeeds or raises
// EG2Error, never anything else (the sanitizer build also checks every access on the way).
TEST(CorruptBodies, FailWithADecodeErrorOrDecode) {
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  TRandomPatch random(77);
  auto source = NewPatch();
  random.Whole(*source);
  const TByteBuffer body = EncodePatchBody(*source);
  int decoded = 0, failed = 0;
  for (int round = 0; round < 400; ++round) {
    TByteBuffer bytes = body;
    // One to four positions are overwritten with random bytes. A new byte can equal the old one or
    // fall on a plain value, so a damaged body may still decode.
    const int flips = random.Range(1, 4);
    for (int i = 0; i < flips; ++i)
      bytes[random.Range(0, static_cast<int>(bytes.size()) - 1)] =
          static_cast<uint8_t>(random.Bits(8));
    // Every third round, starting with round 0, also cuts the body short. Three bytes is the least
    // kept, enough for one chunk header.
    if (round % 3 == 0) bytes.resize(random.Range(3, static_cast<int>(bytes.size())));
    auto patch = NewPatch();
    try {
      DecodeBody(*patch, bytes);
      ++decoded;
    } catch (const EG2Error&) {
      ++failed;
    }
    // A patch left half decoded by an error must still be fit to be initialised again.
    patch->Init();
  }
  // Both outcomes have to occur, or the damage would be too slight or too heavy to exercise one of
  // the two paths.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
