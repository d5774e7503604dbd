// Readers on several threads read documents at once and give what each
// gives alone: each thread loads into its own record scratch, the element
// pools lock themselves, and the render-cache registry and the Graphic class
// counts are changed under the geometry lock.
#include <string>
#include <thread>

#include "tests/server/facet_fixture.h"

namespace vnf_facet_test {
namespace {

DocumentSpec Document(int seed, int bodies) {
  DocumentSpec spec;
  for (int b = 0; b < bodies; ++b) {
    BodySpec body;
    body.id = ULONG(10 * seed + b);
    for (int f = 0; f < 3; ++f) {
      std::vector<StripDescription> strips;
      for (int s = 0; s <= f; ++s) strips.push_back(MakeStrip(seed * 100 + b * 10 + f * 3 + s, 20 + 7 * s + b));
      body.nodes.push_back(MakeNode(ULONG(f + 1), strips, ULONG(seed + f)));
    }
    spec.bodies.push_back(body);
  }
  return spec;
}

class FacetReaderThreadsTest : public FacetTest {};

TEST_F(FacetReaderThreadsTest, TwoReadersOnTwoThreadsGiveWhatEachGivesAlone) {
  const std::string paths[2] = {Write("first.vnd", Document(1, 4)), Write("second.vnd", Document(2, 5))};
  std::vector<BodyRead> alone[2];
  for (int d = 0; d < 2; ++d) {
    ASSERT_EQ(Open(paths[d]), S_OK);
    alone[d] = ReadDocument(reader_);
    ASSERT_EQ(reader_->Close(), S_OK);
  }
  ASSERT_EQ(alone[0].size(), 4u);
  ASSERT_EQ(alone[1].size(), 5u);

  constexpr int kRounds = 6;
  std::vector<BodyRead> together[2][kRounds];
  auto read = [&](int d) {
    FacetReader* reader = new ComObject<FacetReader>;
    reader->AddRef();
    for (int round = 0; round < kRounds; ++round) {
      if (reader->Open(Bstr(paths[d]).get()) != S_OK) break;
      together[d][round] = ReadDocument(reader);
      // Every other round the document stays open until the next Open
      // replaces it, so that releases overlap the other thread's loads.
      if (round % 2 == 0) reader->Close();
    }
    reader->Release();
  };
  std::thread first(read, 0), second(read, 1);
  first.join();
  second.join();
  for (int d = 0; d < 2; ++d)
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(together[d][round], alone[d]) << d << "/" << round;
}

// Four readers on four threads, each on a document of its own, then all four
// on one document: loads overlap with no lock held around them.
TEST_F(FacetReaderThreadsTest, ReadersOnManyThreadsGiveWhatEachGivesAlone) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  std::string paths[kThreads];
  std::vector<BodyRead> alone[kThreads];
  for (int d = 0; d < kThreads; ++d) {
    paths[d] = Write("many" + std::to_string(d) + ".vnd", Document(d + 3, 3 + d));
    ASSERT_EQ(Open(paths[d]), S_OK);
    alone[d] = ReadDocument(reader_);
    ASSERT_EQ(reader_->Close(), S_OK);
  }
  for (bool oneDocument : {false, true}) {
    SCOPED_TRACE(oneDocument ? "one document" : "a document each");
    std::vector<BodyRead> together[kThreads][kRounds];
    auto read = [&](int t) {
      const int d = oneDocument ? 0 : t;
      FacetReader* reader = new ComObject<FacetReader>;
      reader->AddRef();
      for (int round = 0; round < kRounds; ++round) {
        if (reader->Open(Bstr(paths[d]).get()) != S_OK) break;
        together[t][round] = ReadDocument(reader);
        reader->Close();
      }
      reader->Release();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(read, t);
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
      for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(together[t][round], alone[oneDocument ? 0 : t]) << t << "/" << round;
  }
}

}  // namespace
// Clients on several threads take and drop references to one reader: no
// count is lost, so the reader lives until the last Release and that Release
// is the one that reports 0.
TEST_F(FacetReaderThreadsTest, ReferencesTakenOnManyThreadsAreAllCounted) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  auto churn = [&] {
    for (int i = 0; i < kRounds; ++i) {
      reader_->AddRef();
      IUnknown* unknown = nullptr;
      if (reader_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)) == S_OK) unknown->Release();
      reader_->Release();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(churn);
  for (std::thread& thread : threads) thread.join();
  // The fixture holds one reference.
  EXPECT_EQ(reader_->AddRef(), 2u);
  EXPECT_EQ(reader_->Release(), 1u);
}

}  // namespace vnf_facet_test
