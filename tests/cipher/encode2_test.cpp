// The register-table cipher: exact round trip, key dependence, untouched tables, exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "encode2.h"
#include "platform/paths.h"

namespace {

// Table t holds 6 + t words, word i being 0x0100 * t + i; for example, table 2 holds 0x200 through
// 0x207. Every table except `skip` is entered in the record with id 1000 + t, its size and a
// pointer into its vector. The default `skip` equals the table count, so no table is left out. The
// record points into the vectors, so the object must not be copied and the vectors must not grow
// once it is built.
struct Tables {
  std::vector<uint32_t> words[ENCODE2_TABLE_COUNT];
  Encode2Record record{};
  explicit Tables(size_t skip = ENCODE2_TABLE_COUNT) {
    for (size_t t = 0; t < ENCODE2_TABLE_COUNT; ++t) {
      for (uint32_t i = 0; i < 6 + t; ++i) words[t].push_back(0x0100 * t + i);
      if (t == skip) continue;
      record.tables[t] = {uint32_t(1000 + t), uint32_t(words[t].size()), words[t].data()};
    }
  }
};

TEST(Encode2Test, RoundTripIsExact) {
  Tables plain, work;
  ASSERT_EQ(Encryption2(&work.record, "Quorvatex2", "notice"), 1);
  // Each table must change, so a round trip that passed any table through untouched would fail
  // here rather than pass.
  for (size_t t = 0; t < ENCODE2_TABLE_COUNT; ++t) EXPECT_NE(work.words[t], plain.words[t]) << t;
  ASSERT_EQ(Decryption2(&work.record, "Quorvatex2", "notice"), 1);
  for (size_t t = 0; t < ENCODE2_TABLE_COUNT; ++t) EXPECT_EQ(work.words[t], plain.words[t]) << t;
}

TEST(Encode2Test, KeyDependsOnMagicNoticeAndTableIndex) {
  Tables a, b, c;
  // a and b differ only in the notice, and a and c differ only in the magic string.
  Encryption2(&a.record, "Quorvatex2", "notice A");
  Encryption2(&b.record, "Quorvatex2", "notice B");
  Encryption2(&c.record, "Quorvatex3", "notice A");
  EXPECT_NE(a.words[0], b.words[0]);
  EXPECT_NE(a.words[0], c.words[0]);

  // Equal plain words in two tables encipher differently.
  Tables same;
  // Every word of every table is set to the same value. Only the first 6 words are compared,
  // because table 0 holds just 6.
  for (auto& w : same.words) std::fill(w.begin(), w.end(), 0x1234u);
  Encryption2(&same.record, "Quorvatex2", "notice A");
  EXPECT_NE(std::vector<uint32_t>(same.words[0].begin(), same.words[0].begin() + 6),
            std::vector<uint32_t>(same.words[1].begin(), same.words[1].begin() + 6));

  // Deciphering with the wrong notice does not give the plain words back.
  Tables plain;
  Decryption2(&b.record, "Quorvatex2", "notice A");
  EXPECT_NE(b.words[0], plain.words[0]);
}

TEST(Encode2Test, UnreadTablesAndNullArgumentsAreSafe) {
  // Table 3 is left out of the record and table 5 gets size 0, while table 4 is a normal table
  // that must still change. The call is made with null magic and notice.
  Tables plain, work(/*skip=*/3);
  work.record.tables[5].size = 0;  // a table with no words
  Decryption2(&work.record, nullptr, nullptr);
  EXPECT_EQ(work.words[3], plain.words[3]);
  EXPECT_EQ(work.words[5], plain.words[5]);
  EXPECT_NE(work.words[4], plain.words[4]);
  EXPECT_EQ(Decryption2(nullptr, "m", "n"), 0);
  EXPECT_EQ(Encryption2(nullptr, "m", "n"), 0);
}

TEST(Encode2Test, LibraryExportsBothCallsByName) {
  const std::string path = platform::JoinPath(platform::ProgramFolder(), "libencode2.so");
  // RTLD_NOW binds every symbol at load, so an unresolved dependency fails at this call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "Decryption2"), nullptr);
  EXPECT_NE(dlsym(handle, "Encryption2"), nullptr);
  dlclose(handle);
}

}  // namespace
