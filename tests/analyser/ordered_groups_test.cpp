#include "ordered_groups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace cliques {
namespace {

// A complete multipartite graph of `parts` parts of three points: 3^parts maximal cliques.
std::vector<CompactSet<1>> Multipartite(int parts) {
  std::vector<CompactSet<1>> rows(static_cast<std::size_t>(3 * parts), CompactSet<1>{});
  for (int a = 0; a < 3 * parts; ++a) {
    for (int b = 0; b < 3 * parts; ++b) {
      if (a / 3 != b / 3) Add(rows[static_cast<std::size_t>(a)], b);
    }
  }
  return rows;
}

// A level let go keeps none of its cliques, so that the walk that runs it instead writes each
// of them once; one wanted elsewhere only now and then is kept whole.
TEST(OrderedHold, LetsALevelGoOnlyWhileWorkIsWantedLookAfterLook) {
  const std::vector<CompactSet<1>> rows = Multipartite(8);
  CompactSet<1> all{};
  for (int point = 0; point < 24; ++point) Add(all, point);
  struct Case {
    const char* name;
    std::function<bool(int)> wanted;  // at the look of that number
    bool kept;
  };
  const Case cases[] = {
      {"never wanted", [](int) { return false; }, true},
      {"always wanted", [](int) { return true; }, false},
      {"wanted at every other look", [](int look) { return look % 2 == 0; }, true},
      {"wanted from the sixth look on", [](int look) { return look >= 5; }, false},
  };
  for (const Case& c : cases) {
    ReportWriter report(-1);
    OrderedGroups<1> groups(rows.data(), report);
    OrderedHold hold;
    hold.Begin(nullptr, std::size_t{1} << 20);
    int looks = 0;
    hold.LetGoWhen([&] { return c.wanted(looks++); });
    EXPECT_EQ(groups.Collect(all, CompactSet<1>{}, hold), c.kept) << c.name;
    EXPECT_GE(looks, 2) << c.name;  // asked while the cliques were found
    std::size_t written = 0;
    groups.Write(all, [&](const CompactSet<1>&, std::uint32_t) { ++written; });
    EXPECT_EQ(written, c.kept ? 6561u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace cliques
